# Shared build settings and small helpers for every folder.

function(kestrand_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KESTRAND_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

macro(kestrand_find_dependencies)
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  pkg_check_modules(NFQ REQUIRED IMPORTED_TARGET libnetfilter_queue libmnl)
  # date/tz from Debian's libhowardhinnant-date-dev: the header is in
  # /usr/include/date and the tz library is libdate-tz.
  find_path(DATE_INCLUDE_DIR date/tz.h REQUIRED)
  find_library(DATE_TZ_LIBRARY NAMES date-tz REQUIRED)
  add_library(kestrand_date INTERFACE)
  target_include_directories(kestrand_date INTERFACE ${DATE_INCLUDE_DIR})
  target_link_libraries(kestrand_date INTERFACE ${DATE_TZ_LIBRARY})
  target_compile_definitions(kestrand_date INTERFACE USE_OS_TZDB=1 HAS_REMOTE_API=0)
  # Standalone Asio.
  find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
  add_library(kestrand_asio INTERFACE)
  target_include_directories(kestrand_asio INTERFACE ${ASIO_INCLUDE_DIR})
  target_compile_definitions(kestrand_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(kestrand_asio INTERFACE Threads::Threads)
  # The app: the core needs only QtCore, QtDBus and QtWebSockets; the window
  # and screens add Qt Quick.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core DBus WebSockets Test)
  if(KESTRAND_UI)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Widgets Svg Qml Quick QuickTest)
  endif()
  if(KESTRAND_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
  endif()
  if(KESTRAND_BENCH)
    find_package(benchmark REQUIRED)
  endif()
  if(KESTRAND_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endmacro()

# kestrand_unity(<target> [BATCH <n>])
# Compiles the target's sources in batches of <n> (default 16) per compiler
# run: most of a file's compile time goes to the same heavy headers (Asio,
# JSON, dates, gtest), which a batch parses once. A source that cannot share
# a batch (its file-local names clash with another's) is left out with the
# source property SKIP_UNITY_BUILD_INCLUSION. Not for QML module targets.
function(kestrand_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 16)
  endif()
  if(KESTRAND_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
    # A batch includes its sources like headers, and GCC then warns of every
    # test fixture in an anonymous namespace as if a header declared it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# kestrand_unity_alone(<target> <sources...>)
# Compiles these sources of the target on their own, outside the batches:
# they define file-local names (anonymous namespace, static) that another
# source of the target defines too. Relative paths are from the calling
# folder.
function(kestrand_unity_alone target)
  if(TARGET ${target})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# kestrand_gtest(NAME <name> LABEL <label> SOURCES <...> LIBS <...>)
# One test executable; every test case becomes a ctest test with the label.
function(kestrand_gtest)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  kestrand_warnings(${T_NAME})
  kestrand_unity(${T_NAME})
  # Collected per label, so a build can make just the programs of one label
  # (the sanitizer build makes kestrand_unit_tests).
  set_property(GLOBAL APPEND PROPERTY KESTRAND_TEST_PROGRAMS_${T_LABEL} ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
