# QML modules of the app: one per folder under app/ui, linked statically into
# the app and into the UI test programs.
#
# kestrand_qml_module(<target> URI <Kestrand.Name>
#                     [QML_FILES ...] [SOURCES ...] [RESOURCES ...] [LIBS ...])
# Makes a static QML module whose plugin is imported by every program that
# links kestrand_ui_modules and includes "KestrandQmlImports.h".
function(kestrand_qml_module target)
  cmake_parse_arguments(M "" "URI" "QML_FILES;SOURCES;RESOURCES;LIBS" ${ARGN})
  string(REPLACE "." "/" uri_path ${M_URI})
  string(REPLACE "." "_" plugin_class ${M_URI})
  qt_add_library(${target} STATIC)
  # Qt 6.4 puts static modules under qrc:/ by default; /qt/qml is the path
  # every engine is told about (kestrand::ui::addImportPaths).
  qt_add_qml_module(${target}
    URI ${M_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    # The QML is compiled when it loads, not into C++ at build time: a
    # hundred generated files would double the app's build for a start-up
    # gain of a few milliseconds.
    NO_CACHEGEN
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
    QML_FILES ${M_QML_FILES}
    SOURCES ${M_SOURCES}
    RESOURCES ${M_RESOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  kestrand_warnings(${target})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Qt6::Quick Qt6::Qml ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY KESTRAND_QML_PLUGINS ${target}plugin)
  set_property(GLOBAL APPEND PROPERTY KESTRAND_QML_PLUGIN_CLASSES ${plugin_class}Plugin)
endfunction()

# After every module folder was added: one interface target that links all
# module plugins and offers the header that imports them.
function(kestrand_qml_collect)
  get_property(plugins GLOBAL PROPERTY KESTRAND_QML_PLUGINS)
  get_property(classes GLOBAL PROPERTY KESTRAND_QML_PLUGIN_CLASSES)
  set(header "// Generated: imports the app's static QML modules. Include in one file per program.\n")
  string(APPEND header "#pragma once\n#include <QtQml/qqmlengine.h>\n#include <QtQml/qqmlextensionplugin.h>\n")
  foreach(c ${classes})
    string(APPEND header "Q_IMPORT_QML_PLUGIN(${c})\n")
  endforeach()
  string(APPEND header "namespace kestrand::ui {\ninline void addImportPaths(QQmlEngine& engine) { engine.addImportPath(QStringLiteral(\"qrc:/qt/qml\")); }\n}\n")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/KestrandQmlImports.h CONTENT "${header}")
  add_library(kestrand_ui_modules INTERFACE)
  target_include_directories(kestrand_ui_modules INTERFACE ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(kestrand_ui_modules INTERFACE ${plugins} Qt6::Quick Qt6::Qml)
endfunction()

# kestrand_screen_logic(<screen> LOGIC_LIBS ... MODEL_LIBS ...)
# The texts and decisions of a screen's logic folder (no Qt, table-tested)
# as kestrand_ui_<screen>_logic, and its view models (*Model.cpp: local
# state and flows over QtCore) as kestrand_ui_<screen>_viewmodels; the
# tests in tests/app/ui/<screen>/logic make kestrand_ui_<screen>_logic_tests.
function(kestrand_screen_logic screen)
  cmake_parse_arguments(S "" "" "LOGIC_LIBS;MODEL_LIBS" ${ARGN})
  set(logic kestrand_ui_${screen}_logic)
  set(viewmodels kestrand_ui_${screen}_viewmodels)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(models ${sources})
  list(FILTER sources EXCLUDE REGEX "Model\\.cpp$")
  list(FILTER models INCLUDE REGEX "Model\\.cpp$")
  add_library(${logic} STATIC ${sources})
  kestrand_warnings(${logic})
  kestrand_unity(${logic})
  target_include_directories(${logic} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${logic} PUBLIC ${S_LOGIC_LIBS})
  # Defined as itself, the name `forever` keeps Qt from making it a keyword
  # macro that would eat BlockDuration::forever().
  if(models)
    add_library(${viewmodels} STATIC ${models})
    set_target_properties(${viewmodels} PROPERTIES AUTOMOC ON)
    kestrand_warnings(${viewmodels})
    kestrand_unity(${viewmodels})
    target_link_libraries(${viewmodels} PUBLIC ${logic} ${S_MODEL_LIBS} Qt6::Core)
    target_compile_definitions(${viewmodels} PUBLIC "forever=forever")
  else()
    add_library(${viewmodels} INTERFACE)
    target_link_libraries(${viewmodels} INTERFACE ${logic} Qt6::Core)
    target_compile_definitions(${viewmodels} INTERFACE "forever=forever")
  endif()
  if(KESTRAND_TESTS)
    kestrand_test_folder(${CMAKE_SOURCE_DIR}/tests/app/ui/${screen}/logic ${logic}_tests unit ${viewmodels} Qt6::Test)
    kestrand_qt_test_application(${logic}_tests)
  endif()
endfunction()
