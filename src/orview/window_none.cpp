/*
 * Answers that no window can open, and gives the reason as error text.
 */
#include "orview/window.h"

namespace orvex::orview {

bool window_available() { return false; }

std::optional<std::string> run_browser_window(std::optional<std::string>, std::optional<ShellRequest>) {
  return std::string("this build has no window toolkit");
}

}  // namespace orvex::orview
