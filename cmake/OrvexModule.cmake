# Modules: one static library per folder, with an include root of its own.
#
# The include root of module <name> is a generated folder that holds nothing
# but the link <name> -> the module's source folder. Sources keep writing
# #include "<name>/header.h", and that include compiles only in a target that
# links orvex_<name> (directly, or through another module's PUBLIC
# dependency): the build itself rejects a dependency that was not declared.
#
#   orvex_module(<name>
#     SOURCES <file>...              # relative to the calling folder
#     [PUBLIC <target>...]           # dependencies its public headers need
#     [PRIVATE <target>...]          # dependencies of its sources only
#     [FOLDER <dir>]                 # the source folder, default: the calling one
#     [INCLUDE_AS <folder name>])    # a second library of a folder: the name its
#                                    # headers are included under
#
# Third-party libraries (fmt::fmt, PkgConfig::ZSTD, ...) are listed by each
# module that includes them; no module passes one on to another.

# The include root of target: a folder of its own holding the link
# <name> -> folder.
function(orvex_include_root target name folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(orvex_module name)
  cmake_parse_arguments(M "" "FOLDER;INCLUDE_AS" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvex_module(${name}): unknown arguments ${M_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT M_FOLDER)
    set(M_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT M_INCLUDE_AS)
    set(M_INCLUDE_AS ${name})
  endif()
  add_library(orvex_${name} STATIC ${M_SOURCES})
  orvex_include_root(orvex_${name} ${M_INCLUDE_AS} ${M_FOLDER})
  target_link_libraries(orvex_${name} PUBLIC ${M_PUBLIC} PRIVATE orvex_flags ${M_PRIVATE})
endfunction()
