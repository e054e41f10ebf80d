# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), against the static
# libraries that scripts/windows-deps builds from Debian's source packages.
#
# The libraries' folder comes from ORVEX_WINDOWS_SYSROOT (cache variable or environment), or else
# the folder scripts/windows-deps leaves its last complete build in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_orvex_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_orvex_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_orvex_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_orvex_host}-windres)
set(CMAKE_AR ${_orvex_host}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_orvex_host}-ranlib CACHE FILEPATH "")

if(NOT ORVEX_WINDOWS_SYSROOT)
  if(DEFINED ENV{ORVEX_WINDOWS_SYSROOT})
    set(ORVEX_WINDOWS_SYSROOT "$ENV{ORVEX_WINDOWS_SYSROOT}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(ORVEX_WINDOWS_SYSROOT "$ENV{XDG_CACHE_HOME}/orvex-windows/current/sysroot")
  else()
    set(ORVEX_WINDOWS_SYSROOT "$ENV{HOME}/.cache/orvex-windows/current/sysroot")
  endif()
endif()
set(ORVEX_WINDOWS_SYSROOT "${ORVEX_WINDOWS_SYSROOT}" CACHE PATH "Static Windows libraries (scripts/windows-deps)")
# try_compile projects see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVEX_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH ${ORVEX_WINDOWS_SYSROOT} /usr/${_orvex_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: zlib's import library would otherwise make the program need zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# pkg-config looks only at the cross-built libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVEX_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests run under wine on the build machine.
find_program(ORVEX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVEX_WINE})
endif()

# Static C and C++ runtimes: the programs need no libstdc++, libgcc or winpthread DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The static libimgui.a (its FreeType font builder) needs FreeType after it, and FreeType zlib;
# CMake puts each library once, and FreeType before libimgui.a (HarfBuzz needs it earlier).
# Appended at the end of every link; a static library only adds what is still missing.
if(EXISTS "${ORVEX_WINDOWS_SYSROOT}/lib/libfreetype.a")
  set(CMAKE_CXX_STANDARD_LIBRARIES "\"${ORVEX_WINDOWS_SYSROOT}/lib/libfreetype.a\" \"${ORVEX_WINDOWS_SYSROOT}/lib/libz.a\"")
endif()
