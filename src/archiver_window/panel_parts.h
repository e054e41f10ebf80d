// Inside the archiver window: the pieces the main panel and the frame draw,
// and the helpers they share. Only this library's files include it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archiver_window/archiver.h"

namespace orvex::gui::archiver {

// The display's size in points (the window's inner size).
Vec2 ov_display();
// Lossy text of native path bytes, for painting only.
std::string utf8_display(const std::string& bytes);
// White space cut from both ends (the destination as it is used and saved).
std::string trim_blanks(std::string_view s);
// An existing folder, links followed.
bool is_existing_folder(const std::string& path);

void draw_main_panel(PanelInputs& in, Ui& ui);
void draw_drop_zone(PanelInputs& in, Ui& ui, Rect w);
void draw_progress_screen(PanelInputs& in, Ui& ui, Rect w);
void draw_result_screen(PanelInputs& in, Ui& ui, Rect w);
void draw_destination_row(PanelInputs& in, Ui& ui, Rect w);
void draw_social_links(Ui& ui, Rect w);
void language_chip(PanelInputs& in, Ui& ui, Rect w);
// The language menu above the panel; Escape closes it when `escape` is set.
void draw_language_popup(ArchiverApp& app, Ui& ui, WindowPort& port, Rect w, bool escape);
void draw_modal_layer(ArchiverApp& app, Ui& ui, WindowPort& port, Rect w, bool escape);

// The publisher's pages; shipped configuration, not design.
struct ChannelLink {
  const char* label;
  const char* address;
};
extern const ChannelLink CHANNEL_LINKS[3];
extern const char* const ABOUT_ADDRESS;

}  // namespace orvex::gui::archiver
