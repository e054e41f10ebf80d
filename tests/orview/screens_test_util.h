// Helpers of the screens' tests: an application with an archive already
// listed (the listing job run to its end), and a scripted frame driver over
// headless frames.
#pragma once

#include <imgui.h>

#include "gui/harness.h"
#include "orview_screens/screens.h"
#include "orview_test_util.h"

namespace orvex::orview::test {

// Opens the archive through the model's own listing job.
inline void open_listed(BrowserApp& app, const std::string& archive, std::shared_ptr<const Password> pw = nullptr) {
  open_archive(app, archive, std::move(pw));
  finish_job(app);
}

// The node of an entry path, or npos.
inline NodeIndex node_of(const ArchiveView& v, std::string_view path) {
  for (NodeIndex i = 0; i < v.nodes.size(); ++i)
    if (v.nodes[i].path == path) return i;
  return NodeIndex(-1);
}

// A sample tree of files: docs/ (three notes and a long file), src/main.c,
// top.txt, numbers.txt.
inline std::vector<std::string> sample_inputs(const Scratch& s) {
  s.file("in/docs/alpha.txt", "alpha line\nsecond line\n");
  s.file("in/docs/beta.txt", "beta\n");
  s.file("in/docs/gamma.md", "# gamma\n");
  std::string many;
  for (int i = 1; i <= 400; ++i) many += "line " + std::to_string(i) + " of the numbers\n";
  s.file("in/docs/numbers.txt", many);
  s.file("in/src/main.c", "int main(void) { return 0; }\n");
  s.file("in/top.txt", "Top level text. Find me. find ME again.\n");
  return {s.path("in/docs"), s.path("in/src"), s.path("in/top.txt")};
}

// Drives update_browser in headless frames with scripted input.
class Driver {
 public:
  explicit Driver(BrowserApp& app, gui::Vec2 size = {1120, 720})
      : app_(app), frames_(size, 1.0f, gui::browser_font_families()) {
    gui::set_sound_hook([this](int id) { sounds.push_back(id); });
    state.start_chooser = [this](ChooserKind kind, const std::string&) {
      chooser_asked.push_back(kind);
      auto r = std::make_shared<ChooserResult>();
      r->path = chooser_answer;
      r->done.store(true);
      return r;
    };
  }
  ~Driver() { gui::set_sound_hook({}); }

  void frame() {
    frames_.frame([&](gui::Ui& ui) { update_browser(ui, app_, state, input); });
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[1] = false;
    io.MouseWheel = 0;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void move(gui::Vec2 p) { frames_.set_mouse(p); }
  // The pointer rests on the point for a frame first, as a hand would move
  // it there: areas under other widgets take a press only once hovered.
  void click(gui::Vec2 p) {
    frames_.set_mouse(p);
    // Longer than the double-click time: two clicks are two single clicks.
    frames_.set_time_step(0.5);
    frame();
    frames_.set_time_step(1.0 / 60);
    frames_.set_mouse_down(true);
    frame();
    frames_.set_mouse_down(false);
    frame();
  }
  void double_click(gui::Vec2 p) {
    click(p);
    frames_.set_mouse_down(true);
    frame();
    frames_.set_mouse_down(false);
    frame();
  }
  void right_click(gui::Vec2 p) {
    frames_.set_mouse(p);
    frame();
    ImGui::GetIO().MouseDown[1] = true;
    frame();
    frame();
  }
  // A key by its ImGui name (arrows, Enter, Escape, Delete ...).
  void key(ImGuiKey k, bool ctrl = false, bool shift = false, bool alt = false) { raw_key(ImGui::GetIO().KeyMap[k], ctrl, shift, alt); }
  // A key by its keyboard position (letters and function keys).
  void raw_key(int index, bool ctrl = false, bool shift = false, bool alt = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    io.KeysDown[index] = true;
    frame();
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
    frame();
  }
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame();
  }
  void wheel(gui::Vec2 p, float steps) {
    frames_.set_mouse(p);
    ImGui::GetIO().MouseWheel = steps;
    frame();
  }
  gui::HeadlessFrames& host() { return frames_; }

  ScreensState state;
  FrameInput input;
  std::vector<int> sounds;
  std::vector<ChooserKind> chooser_asked;
  std::optional<std::string> chooser_answer;

 private:
  BrowserApp& app_;
  gui::HeadlessFrames frames_;
};

inline constexpr int KEY_E = 8, KEY_F = 9, KEY_F3 = 60;

}  // namespace orvex::orview::test
