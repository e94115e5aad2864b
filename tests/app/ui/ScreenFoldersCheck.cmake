# cmake -DSOURCE=<repository> -P ScreenFoldersCheck.cmake
# Fails when a screen folder of app/ui reaches into another: a C++ include
# of another screen's folder, a QML import of another screen's module, or a
# CMake link to another screen's targets. What several screens share lives
# in app/ui/common (Kestrand.Common) or app/ui/kit (Kestrand.Kit), beneath
# them all; the shell above them finds the screens by file name. The common
# and kit folders reach into no screen at all.
set(screens blocks lists schedules settings tray shell)
set(modules Blocks Lists Schedules Settings Tray Shell)
set(faults "")

foreach(folder blocks lists schedules settings tray common kit)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${SOURCE}/app/ui/${folder}/*.h ${SOURCE}/app/ui/${folder}/*.cpp
    ${SOURCE}/app/ui/${folder}/*.qml ${SOURCE}/app/ui/${folder}/*.js
    ${SOURCE}/app/ui/${folder}/CMakeLists.txt)
  foreach(file ${files})
    file(RELATIVE_PATH shown ${SOURCE} ${file})
    file(STRINGS ${file} lines)
    foreach(other ${screens})
      if(other STREQUAL folder)
        continue()
      endif()
      list(FIND screens ${other} index)
      list(GET modules ${index} module)
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]app/ui/${other}/"
           OR line MATCHES "^[ \t]*import[ \t]+Kestrand\\.${module}([ \t;]|$)"
           OR (file MATCHES "CMakeLists\\.txt$" AND line MATCHES "kestrand_ui_${other}([_ )\t]|$)"))
          string(APPEND faults "  ${shown}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "A screen folder reaches into another; move what they share to app/ui/common:\n${faults}")
endif()
message(STATUS "No screen folder reaches into another.")
