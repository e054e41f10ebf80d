// The skin's colours in ImGui's style. ImGui has no counterpart for the
// stroke widths of non-interactive widgets and of the selection, nor for a
// separate text-cursor colour (its cursor takes the text colour): those
// settings are left out.
#include <algorithm>
#include <cmath>

#include "gui/context.h"

namespace orvex::gui {

namespace {
ImVec4 to_float(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(to_imgui_colour(c)); }
}  // namespace

void apply_skin_to_style() {
  if (!ImGui::GetCurrentContext()) return;
  const SkinColors c = skin::current_skin_colors();
  ImGuiStyle style = ImGui::GetStyle();
  ImGuiStyle defaults;
  if (c.dark) ImGui::StyleColorsDark(&defaults);
  else ImGui::StyleColorsLight(&defaults);
  std::copy(std::begin(defaults.Colors), std::end(defaults.Colors), std::begin(style.Colors));
  style.Colors[ImGuiCol_Text] = to_float(c.fg);
  style.Colors[ImGuiCol_Separator] = to_float(c.fg);
  style.Colors[ImGuiCol_TextSelectedBg] = to_float(with_alpha(c.accent, 140));
  style.Colors[ImGuiCol_Border] = to_float(with_alpha(c.accent_soft, 90));
  style.WindowBorderSize = 1.0f;
  style.Colors[ImGuiCol_WindowBg] = to_float(c.dialog_start);
  style.Colors[ImGuiCol_PopupBg] = to_float(c.dialog_start);
  style.Colors[ImGuiCol_ChildBg] = to_float(c.panel_start);
  style.Colors[ImGuiCol_FrameBg] = to_float(c.shade_1);
  style.WindowRounding = std::clamp(std::round(8.0f * c.radius_scale), 0.0f, 255.0f);
  ImGui::GetStyle() = style;
}

}  // namespace orvex::gui
