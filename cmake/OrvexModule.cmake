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

# Targets that must know no window: the console library, the browser's model,
# the fuzz targets and the console's tests. A window library in such a
# target's link closure (directly or through any library it links) stops the
# configuration, so a window include there cannot even be attempted: without
# the link its include root is not on the target's path.
#
#   orvex_window_free(<target> [ALLOW <library>...])   # ALLOW: a window-support
#                                                      # library the target tests
set(ORVEX_WINDOW_LIBRARIES orvex_gui orvex_archiver_window orvex_orview_screens orvex_platform_sound
    orvex_platform_fonts orvex_platform_drag orvex_sfx orvex_skin orvex_textshape SDL2::SDL2 SDL2::SDL2-static
    PkgConfig::IMGUI OpenGL::GL PkgConfig::FREETYPE PkgConfig::FONTCONFIG X11::X11)

function(orvex_window_free target)
  cmake_parse_arguments(W "" "" "ALLOW" ${ARGN})
  # Checked once every target exists: at the end of the top-level folder. A
  # deferred call reads its arguments when it runs, so they are written out now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL orvex_check_window_free ${target} ${W_ALLOW})")
endfunction()

function(orvex_check_window_free target)
  set(allowed ${ARGN})
  # path_<id>: how the target reaches <id>, for the message.
  set(seen "")
  set(queue ${target})
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(path_${id} ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    string(MAKE_C_IDENTIFIER "${current}" current_id)
    get_target_property(aliased ${current} ALIASED_TARGET)
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(links "")
    if(aliased)
      set(links ${aliased})
    else()
      if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${current} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
      if(iface)
        list(APPEND links ${iface})
      endif()
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST ORVEX_WINDOW_LIBRARIES AND NOT link IN_LIST allowed)
        message(FATAL_ERROR "${target} must know no window, but links ${link} (${path_${current_id}} -> ${link})")
      endif()
      string(MAKE_C_IDENTIFIER "${link}" link_id)
      if(NOT DEFINED path_${link_id})
        set(path_${link_id} "${path_${current_id}} -> ${link}")
      endif()
      list(APPEND queue ${link})
    endforeach()
  endwhile()
endfunction()
