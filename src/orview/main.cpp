#include <string>
#include <vector>

#include "orview/browser.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return orvex::orview::browser_main(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orview: internal error: %s\n", e.what());
    return 2;
  }
}
