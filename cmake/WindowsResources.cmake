# The Windows programs' resources: the window icon as orvex.ico (made at build
# time by packaging/windows_icon.cpp) and a version block, compiled by windres
# into orvex.exe and orview.exe.
#
# The generator is built with the build machine's compiler in a small project
# of its own: a cross build cannot run what it builds except under wine, and
# the programs' build should need no wine (only their tests do).
include(ExternalProject)
enable_language(RC)

set(ORVEX_HOST_CXX c++ CACHE STRING "The build machine's C++ compiler, for the tools the build runs")
set(_icon_tool_dir ${PROJECT_BINARY_DIR}/windows-icon-tool)
set(_icon_tool ${_icon_tool_dir}/windows_icon)
ExternalProject_Add(windows_icon_tool
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/windows
  BINARY_DIR ${_icon_tool_dir}
  CMAKE_ARGS -DORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_CXX_COMPILER=${ORVEX_HOST_CXX} -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DORVEX_WERROR=${ORVEX_WERROR}
  # Rebuilt when the drawing or the encoder changes.
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${_icon_tool}
  INSTALL_COMMAND "")

set(ORVEX_ICON_FILE ${PROJECT_BINARY_DIR}/windows-resources/orvex.ico)
add_custom_command(OUTPUT ${ORVEX_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/windows-resources
  COMMAND ${_icon_tool} ${ORVEX_ICON_FILE}
  DEPENDS windows_icon_tool ${_icon_tool} VERBATIM)
add_custom_target(windows_icon DEPENDS ${ORVEX_ICON_FILE})

set(_programs orvex)
if(ORVEX_BUILD_GUI)
  list(APPEND _programs orview)
endif()
foreach(PROGRAM ${_programs})
  string(SUBSTRING ${PROGRAM} 0 1 _first)
  string(TOUPPER ${_first} _first)
  string(SUBSTRING ${PROGRAM} 1 -1 _rest)
  set(ORVEX_PRODUCT "${_first}${_rest}")
  set(_rc ${PROJECT_BINARY_DIR}/windows-resources/${PROGRAM}.rc)
  configure_file(packaging/windows/program.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} TARGET_DIRECTORY ${PROGRAM} PROPERTIES OBJECT_DEPENDS ${ORVEX_ICON_FILE})
  target_sources(${PROGRAM} PRIVATE ${_rc})
  add_dependencies(${PROGRAM} windows_icon)
endforeach()
