// The process entry of orview: the browser's model, with its window handed in.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "orview/entry.h"
#include "orview_screens/window.h"
#include "platform/command_line.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  orvex::platform::return_large_blocks_to_system();
  // On Windows from the wide command line (Explorer's items are Unicode).
  std::vector<std::string> args = orvex::platform::process_arguments(argc, argv);
  try {
    const orvex::orview::BrowserWindow window{orvex::orview::window_available, orvex::orview::run_browser_window};
    return orvex::orview::browser_main(args, window);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orview: internal error: %s\n", e.what());
    return 2;
  }
}
