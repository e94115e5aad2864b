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
