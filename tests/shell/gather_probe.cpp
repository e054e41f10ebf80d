// One process of a multi-selection: prints its process id, and when it is the
// one that gathered, every path of the selection on its own line.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/session.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> items(argv + 2, argv + argc);
  auto gathered = orvex::shell::gather_shell_instances(argv[1], items);
  std::string out = std::to_string(orvex::platform::process_id()) + "\n";
  if (gathered)
    for (const auto& p : *gathered) out += p + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
