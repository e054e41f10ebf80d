// The single-line text field on headless frames, used as a person uses it:
// clicks, typed text (as the window system delivers it), the editing keys,
// the clipboard, Tab and Enter; and what it paints, recorded: Latin through
// the layout, Arabic and Hindi shaped, right-to-left text at the right edge.
#include <algorithm>
#include <cstring>

#include "gui_test_support.h"
#include "util/utf8.h"

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

// The frame's Ui with every paint call recorded.
class PaintRecordingUi : public ForwardingUi {
 public:
  PaintRecordingUi(Ui& real, Painter& base)
      : ForwardingUi(real), rec_(&base.fonts(), &base.textures(), base.pixels_per_point()) {}
  Painter& painter() override { return rec_; }
  RecordingPainter& rec() { return rec_; }

 private:
  RecordingPainter rec_;
};

const char* const ARABIC = "ملف التقرير";       // "the report file"
const char* const HINDI = "फ़ाइल रिपोर्ट";      // "file report"

struct FieldFixture : ::testing::Test {
  std::unique_ptr<HeadlessFrames> host = headless({600, 200});
  Rect a{{100, 40}, {400, 76}};
  Rect b{{100, 120}, {400, 156}};
  std::string text, other;
  TextFieldResult ra, rb;
  std::optional<RecordingPainter> painted;  // the last frame's paint calls of field a
  TextFieldOptions options;

  void frame() {
    host->frame([&](Ui& ui) {
      PaintRecordingUi rec(ui, ui.painter());
      ra = text_field(rec, a, text, "Search", "a", options);
      rb = text_field(ui, b, other, "Other", "b");
      painted.emplace(rec.rec());
    });
  }
  void click(Vec2 p, bool twice = false) {
    host->set_mouse(p);
    host->set_mouse_down(true);
    frame();
    host->set_mouse_down(false);
    frame();
    if (twice) {
      host->set_mouse_down(true);
      frame();
      host->set_mouse_down(false);
      frame();
    }
  }
  void key(Key k, bool ctrl = false, bool shift = false) {
    host->set_modifiers(ctrl, shift);
    host->press_key(k);
    frame();
    host->set_modifiers(false, false);
    frame();
  }
  void type(std::string_view s) {
    host->type_text(s);
    frame();
  }
};

TEST_F(FieldFixture, EditingKeysAsInTheToolkit) {
  frame();
  EXPECT_FALSE(ra.active);
  click(a.center());
  ASSERT_TRUE(ra.active);
  type("hello world");
  EXPECT_EQ(text, "hello world");
  key(Key::Left);
  key(Key::Left);
  key(Key::Backspace);
  EXPECT_EQ(text, "hello wold");
  key(Key::Home);
  key(Key::Delete);
  EXPECT_EQ(text, "ello wold");
  key(Key::Right, true);  // Ctrl+Right: past the word and the space
  type("big ");
  EXPECT_EQ(text, "ello big wold");
  key(Key::End);
  key(Key::Left, true, true);  // Ctrl+Shift+Left selects the last word
  type("world");
  EXPECT_EQ(text, "ello big world");
  key(Key::Backspace, true);  // Ctrl+Backspace: the word before the caret
  EXPECT_EQ(text, "ello big ");
  key(Key::Z, true);  // undo, twice
  EXPECT_EQ(text, "ello big world");
  key(Key::Z, true);
  EXPECT_EQ(text, "ello big wold");
  key(Key::Y, true);  // redo
  EXPECT_EQ(text, "ello big world");

  // Select all, copy, paste at the end: a pasted line break is dropped.
  key(Key::A, true);
  key(Key::C, true);
  EXPECT_EQ(host->clipboard(), "ello big world");
  key(Key::End);
  host->set_clipboard("!\n?");
  key(Key::V, true);
  EXPECT_EQ(text, "ello big world!?");
  key(Key::Home, false, true);
  key(Key::X, true);  // cut everything
  EXPECT_EQ(text, "");
  EXPECT_EQ(host->clipboard(), "ello big world!?");
  // Escape ends the editing and restores the text it began with (empty here).
  type("abc");
  key(Key::Escape);
  EXPECT_FALSE(ra.active);
  EXPECT_EQ(text, "");
}

TEST_F(FieldFixture, FocusMovesWithTabEnterAndClicks) {
  frame();
  click(a.center());
  type("first");
  // Tab: the next field takes the keyboard (with its text selected, as in ImGui).
  key(Key::Tab);
  EXPECT_FALSE(ra.active);
  EXPECT_TRUE(rb.active);
  type("second");
  EXPECT_EQ(other, "second");
  // Enter ends the editing and says so in that frame.
  host->press_key(Key::Enter);
  frame();
  EXPECT_FALSE(rb.active);
  EXPECT_FALSE(text_field_active());
  // A click outside every field ends it too; the text stays.
  click(a.center());
  EXPECT_TRUE(text_field_active("a"));
  click({550, 190});
  EXPECT_FALSE(text_field_active());
  EXPECT_EQ(text, "first");
  // A request gives the keyboard to the named field when it is next drawn.
  request_text_field_focus("b");
  frame();
  EXPECT_TRUE(text_field_active("b"));
  // A disabled field neither takes clicks nor typing.
  options.enabled = false;
  click(a.center());
  type("x");
  EXPECT_FALSE(ra.active);
  EXPECT_EQ(text, "first");
}

TEST_F(FieldFixture, ClicksAndDoubleClicksPlaceTheCaret) {
  frame();
  text = "alpha beta gamma";
  click({a.min.x + 40, a.center().y});
  // The click put the caret inside the text; typed text lands there, not at the end.
  type("|");
  EXPECT_NE(text.find('|'), std::string::npos);
  EXPECT_NE(text.back(), '|');
  text = "alpha beta gamma";
  // Double click on a word selects it: typing replaces it.
  click({a.min.x + 12 + 2, a.center().y}, true);
  type("ALPHA");
  EXPECT_EQ(text, "ALPHA beta gamma");
}

// Arabic typed into a field is shaped (joined letters, one texture), stands at
// the field's right edge, and its caret moves as the reading goes: Left goes
// forward in the text.
TEST_F(FieldFixture, ArabicIsShapedAndRightToLeft) {
  frame();
  click(a.center());
  type(ARABIC);
  EXPECT_EQ(text, ARABIC);
  ASSERT_TRUE(painted);
  ASSERT_EQ(painted->images.size(), 1u);  // the shaped texture, not glyph quads
  EXPECT_TRUE(painted->texts.empty());
  const Rect img = painted->images[0].rect;
  EXPECT_NEAR(img.max.x, a.max.x - 12 + 2, 3.0f);  // its right edge at the field's (less the margin)
  // The caret after the last letter typed is at the text's left end.
  ASSERT_FALSE(painted->paths.empty());
  const float caret_end = painted->paths.back().points[0].x;
  EXPECT_NEAR(caret_end, img.min.x + 2, 3.0f);
  // Home puts it at the right end (the text's start); Left moves it forward in the text.
  key(Key::Home);
  const float caret_home = painted->paths.back().points[0].x;
  EXPECT_NEAR(caret_home, img.max.x - 2, 3.0f);
  key(Key::Left);
  const float caret_next = painted->paths.back().points[0].x;
  EXPECT_LT(caret_next, caret_home);
  type("x");
  EXPECT_EQ(text.substr(0, 2), "\xD9\x85");  // the first letter stayed first
  EXPECT_EQ(text.substr(2, 1), "x");
}

// Hindi is shaped: the nukta and the vowel signs join their consonants, so a
// caret stops once per cluster and the glyphs are fewer than the characters.
TEST_F(FieldFixture, HindiIsShapedIntoClusters) {
  frame();
  click(a.center());
  type(HINDI);
  EXPECT_EQ(text, HINDI);
  ASSERT_EQ(painted->images.size(), 1u);
  EXPECT_LT(shape_runs(HINDI, 0, 13).glyphs.size(), decode_utf8(HINDI).size());
  // Left edge at the margin, as any left-to-right text.
  EXPECT_NEAR(painted->images[0].rect.min.x, a.min.x + 12 - 2, 1.0f);
  // From the end, Left steps over whole clusters: "र्ट" (three characters) is one step back
  // from the end, so one Backspace after one Left removes the last character of the
  // cluster before it.
  std::vector<float> xs;
  for (int i = 0; i < 4; ++i) {
    key(Key::Left);
    xs.push_back(painted->paths.back().points[0].x);
  }
  EXPECT_TRUE(std::is_sorted(xs.rbegin(), xs.rend()));
  const std::size_t clusters_seen = std::size_t(std::unique(xs.begin(), xs.end()) - xs.begin());
  EXPECT_EQ(clusters_seen, 4u);
}

// A masked field edits the caller's fixed buffer in place: dots on screen,
// nothing copied (no clipboard, no undo), a full buffer takes no more, and the
// bytes a deletion frees are cleared.
TEST(SecretField, EditsTheBufferInPlace) {
  auto host = headless({600, 200});
  char buf[8] = {};
  std::size_t len = 0;
  TextFieldResult r;
  std::optional<RecordingPainter> painted;
  const Rect rect{{100, 40}, {400, 76}};
  auto frame = [&] {
    host->frame([&](Ui& ui) {
      PaintRecordingUi rec(ui, ui.painter());
      r = secret_text_field(rec, rect, buf, len, "Password", "pw");
      painted.emplace(rec.rec());
    });
  };
  frame();
  host->set_mouse(rect.center());
  host->set_mouse_down(true);
  frame();
  host->set_mouse_down(false);
  frame();
  ASSERT_TRUE(r.active);
  host->type_text("pässwörd");  // 10 bytes: only what fits is taken
  frame();
  EXPECT_EQ(std::string_view(buf, len), "pässwö");
  // On screen: one text of dots, as wide as five dots.
  ASSERT_EQ(painted->texts.size(), 1u);
  host->set_clipboard("clip");
  host->set_modifiers(true, false);
  host->press_key(Key::A);
  frame();
  host->press_key(Key::C);
  frame();
  host->set_modifiers(false, false);
  frame();
  EXPECT_EQ(host->clipboard(), "clip");  // never copied out
  host->press_key(Key::End);
  frame();
  host->press_key(Key::Backspace);
  frame();
  frame();  // the key up, as between two presses
  host->press_key(Key::Backspace);
  frame();
  EXPECT_EQ(std::string_view(buf, len), "päss");
  EXPECT_EQ(std::count(buf + len, buf + sizeof buf, '\0'), std::ptrdiff_t(sizeof buf - len));
  // Escape leaves the field and keeps the text (there is no copy to restore from).
  host->press_key(Key::Escape);
  frame();
  EXPECT_FALSE(r.active);
  EXPECT_EQ(std::string_view(buf, len), "päss");
}

}  // namespace
}  // namespace orvex::gui
