# What an install puts where, and the Debian package made from the same rules.
#
#   cmake --install build/release --prefix ~/.local      (or /usr/local, ...)
#   cd build/release && cpack                            (orvex_<version>_amd64.deb)
#
# Beside the two programs: a desktop entry for each (orview handles .orv files),
# the application/x-orv MIME type, hicolor icons made from the window icon and
# the orvex(1) manual page made from its help. These are generated at build
# time by package_files, so each has one source: the translation tables, the
# icon's drawing and the help text.
include(GNUInstallDirs)

add_executable(package_files packaging/package_files.cpp)
target_link_libraries(package_files PRIVATE orvex_cli orvex_gui orvex_i18n orvex_shell orvex_platform orvex_util
                      orvex_flags)

set(ORVEX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(pkg ${PROJECT_BINARY_DIR}/package-files)
set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_outputs)

foreach(program orvex orview)
  add_custom_command(OUTPUT ${pkg}/${program}.desktop
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}
    COMMAND package_files desktop ${pkg_src}/${program}.desktop.in ${pkg}/${program}.desktop
    DEPENDS package_files ${pkg_src}/${program}.desktop.in VERBATIM)
  list(APPEND pkg_outputs ${pkg}/${program}.desktop)
endforeach()

add_custom_command(OUTPUT ${pkg}/orvex-archive.xml
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}
  COMMAND package_files mime ${pkg_src}/orvex-mime.xml.in ${pkg}/orvex-archive.xml
  DEPENDS package_files ${pkg_src}/orvex-mime.xml.in VERBATIM)
list(APPEND pkg_outputs ${pkg}/orvex-archive.xml)

# Manual pages are shipped compressed, without a time stamp in the gzip header.
add_custom_command(OUTPUT ${pkg}/orvex.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}
  COMMAND package_files man ${pkg}/orvex.1
  COMMAND gzip -9nf ${pkg}/orvex.1
  DEPENDS package_files VERBATIM)
list(APPEND pkg_outputs ${pkg}/orvex.1.gz)

foreach(size ${ORVEX_ICON_SIZES})
  set(icon ${pkg}/icons/${size}/orvex.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}/icons/${size}
    COMMAND package_files icon ${size} ${icon}
    DEPENDS package_files VERBATIM)
  list(APPEND pkg_outputs ${icon})
endforeach()

# Built with everything, and by scripts/orvex beside the two programs.
add_custom_target(desktop_files ALL DEPENDS ${pkg_outputs})

# Everything the package holds is in the component "orvex"; the refresh of the
# desktop's caches below is not part of it (dpkg's triggers do that).
set(c COMPONENT orvex)
install(TARGETS orvex orview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${c})
install(FILES ${pkg}/orvex.desktop ${pkg}/orview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications ${c})
install(FILES ${pkg}/orvex-archive.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages ${c})
install(FILES ${pkg}/orvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${c})
# The licences of the fonts built into both programs travel with them.
install(FILES fonts/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts ${c})
install(DIRECTORY fonts/licenses/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts/licenses ${c})
foreach(size ${ORVEX_ICON_SIZES})
  set(theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size})
  install(FILES ${pkg}/icons/${size}/orvex.png DESTINATION ${theme}/apps ${c})
  install(FILES ${pkg}/icons/${size}/orvex.png DESTINATION ${theme}/apps RENAME orview.png ${c})
  install(FILES ${pkg}/icons/${size}/orvex.png DESTINATION ${theme}/mimetypes RENAME application-x-orv.png ${c})
endforeach()

# A direct install (no DESTDIR staging) refreshes the desktop's caches of the
# prefix with the tools that are present, so the menus and the .orv type show
# at once; without the tools it still succeeds.
set(refresh_caches [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(share "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@")
    foreach(step "update-desktop-database;-q;${share}/applications" "update-mime-database;${share}/mime")
      list(POP_FRONT step tool)
      find_program(orvex_found_${tool} ${tool})
      if(orvex_found_${tool})
        message(STATUS "Running: ${tool} ${step}")
        execute_process(COMMAND ${orvex_found_${tool}} ${step} RESULT_VARIABLE failed)
        if(failed)
          message(WARNING "${tool} failed (${failed}); the desktop picks the new files up later")
        endif()
      endif()
    endforeach()
  endif()
]])
string(CONFIGURE "${refresh_caches}" refresh_caches @ONLY)
install(CODE "${refresh_caches}" COMPONENT desktop_caches)

# The Debian package, from the install rules above (component "orvex" only).
set(ORVEX_PACKAGE_CONTACT "Orvex developers <orvex@localhost>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VENDOR Orvex)
set(CPACK_PACKAGE_CONTACT "${ORVEX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast archiver for the .orv format, with a drop window and an archive browser")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvex compresses files and folders into solid .orv archives: Zstandard, or at its\n"
    "default level LZMA2 and PPMd per block, with lossless filters for audio and\n"
    "bitmaps and bit-exact recompression of the Deflate streams inside office\n"
    "files, ZIP, PDF and gzip. Archives can be encrypted (Argon2id and\n"
    "XChaCha20-Poly1305, names included).\n"
    "\n"
    "The package holds the console archiver orvex, which also opens a drop window,\n"
    "and the archive browser orview, which opens .orv files from the desktop.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};orvex;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the programs' links. The windows also need a CJK font
# for their fallback, a file chooser, the desktop's opener, and libgl1: SDL
# loads GLX at run time to make their OpenGL contexts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, zenity | kdialog, xdg-utils, libgl1")
include(CPack)
