# Every dependency is a Debian package; scripts/setup installs them. A missing one
# stops the configure step with the package to install.
find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "pkg-config is missing: run scripts/setup (Debian package pkg-config)")
endif()

function(orvex_require_pkg target module debian_pkg)
  pkg_check_modules(${target} QUIET IMPORTED_TARGET ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} is missing: run scripts/setup (Debian package ${debian_pkg})")
  endif()
endfunction()

orvex_require_pkg(ZSTD libzstd libzstd-dev)
orvex_require_pkg(LZMA liblzma liblzma-dev)
orvex_require_pkg(SODIUM libsodium libsodium-dev)
orvex_require_pkg(ARGON2 libargon2 libargon2-dev)
orvex_require_pkg(ZLIB zlib zlib1g-dev)

find_package(fmt QUIET)
if(NOT fmt_FOUND)
  message(FATAL_ERROR "fmt is missing: run scripts/setup (Debian package libfmt-dev)")
endif()

find_package(Threads REQUIRED)

if(ORVEX_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest is missing: run scripts/setup (Debian package libgtest-dev)")
  endif()
  include(GoogleTest)
endif()

if(ORVEX_BUILD_GUI)
  # Shaped text for the windows: HarfBuzz shapes, FriBidi orders, ICU knows the properties.
  find_package(harfbuzz CONFIG QUIET)
  if(NOT harfbuzz_FOUND)
    message(FATAL_ERROR "HarfBuzz is missing: run scripts/setup (Debian package libharfbuzz-dev)")
  endif()
  orvex_require_pkg(FRIBIDI fribidi libfribidi-dev)
  orvex_require_pkg(ICU_UC icu-uc libicu-dev)

  # Window programs only: audio output (and later the window) through SDL2.
  find_package(SDL2 CONFIG QUIET)
  # The static library alone (the Windows build): one name for both.
  if(NOT TARGET SDL2::SDL2 AND TARGET SDL2::SDL2-static)
    set_target_properties(SDL2::SDL2-static PROPERTIES IMPORTED_GLOBAL TRUE)
    add_library(SDL2::SDL2 ALIAS SDL2::SDL2-static)
  endif()
  if(NOT TARGET SDL2::SDL2)
    message(FATAL_ERROR "SDL2 is missing: run scripts/setup (Debian package libsdl2-dev)")
  endif()

  # Window support: Dear ImGui (static, with its SDL2, OpenGL3 and FreeType parts
  # compiled in) on SDL2 and OpenGL 3.
  orvex_require_pkg(IMGUI imgui libimgui-dev)
  orvex_require_pkg(FREETYPE freetype2 libfreetype-dev)
  find_package(SDL2 CONFIG QUIET)
  if(NOT SDL2_FOUND)
    message(FATAL_ERROR "SDL2 is missing: run scripts/setup (Debian package libsdl2-dev)")
  endif()
  find_package(OpenGL QUIET COMPONENTS OpenGL)
  if(NOT OpenGL_FOUND)
    message(FATAL_ERROR "OpenGL is missing: run scripts/setup (Debian package libgl-dev)")
  endif()

  # Window programs only: the system's own fonts for characters the embedded faces
  # lack, found the way the desktop finds them (Windows: its fonts folders).
  if(NOT WIN32)
    orvex_require_pkg(FONTCONFIG fontconfig libfontconfig-dev)
  endif()
endif()
