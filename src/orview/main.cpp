/*
 * Passes the command line without the program name to browser_main; a std::exception that escapes
 * it is printed and gives exit code 2.
 */
#include <string>
#include <vector>

#include "orview/browser.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  orvex::platform::return_large_blocks_to_system();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return orvex::orview::browser_main(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orview: internal error: %s\n", e.what());
    return 2;
  }
}
