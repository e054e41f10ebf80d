// Shared by the window-drawing tests: a private settings file and skins folder
// per test process, skins with a chosen glow, and a headless frame host.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "gui/gui.h"
#include "gui/harness.h"
#include "settings/settings.h"

namespace orvex::gui::testing {

// The folder of this process's settings file; made on first use, removed at exit.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("orvex-gui-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    ::setenv("ORVEX_GUI_SETTINGS", (d / "settings.txt").c_str(), 1);
    ::unsetenv("ORVEX_GUI_SKIN");
    ::setenv("ORVEX_GUI_MUTE", "1", 1);
    configure_skins_from_settings();
    return d;
  }();
  // The folder goes when the test process ends.
  static const struct Remover {
    std::filesystem::path path;
    ~Remover() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } remover{dir};
  return dir;
}

inline std::filesystem::path skins_dir() { return scratch_dir() / "skins"; }

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds and selects a skin whose glow strength is 0 or 1.
inline void select_glow_skin(bool glow) {
  scratch_dir();
  skin::SkinVars vars{{"glow", glow ? "rgba(255,255,255,0.8)" : "transparent"}};
  std::string id = glow ? "test-glow-1" : "test-glow-0";
  skin::add_skin(skin::skin_from_vars(id, id, true, false, vars));
  skin::select_skin(id);
  ASSERT_EQ(skin::current_skin_colors().glow, glow ? 1.0f : 0.0f);
}

// Counts the sounds the widgets play.
struct SoundCounter {
  std::vector<int> played;
  SoundCounter() {
    set_sound_hook([this](int id) { played.push_back(id); });
  }
  ~SoundCounter() { set_sound_hook({}); }
};

inline std::unique_ptr<HeadlessFrames> headless(Vec2 size = {800, 600}, float ppp = 1.0f) {
  scratch_dir();
  return std::make_unique<HeadlessFrames>(size, ppp, archiver_font_families());
}

}  // namespace orvex::gui::testing
