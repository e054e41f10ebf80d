// One process of a multi-selection: prints its process id, and when it is the
// one that gathered, every path of the selection on its own line.
//
// With GATHER_PROBE_GATE naming a folder, the probe first marks itself ready
// there and waits for a "go" file before it gathers: the test opens the gate
// once every process of the selection runs, so a slow process start (wine
// under load takes seconds) cannot make a late arrival miss the gathering.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/session.h"
#include "platform/system.h"
#include "shell/shell.h"

namespace {

bool pass_the_gate() {
  auto gate = orvex::platform::env_get("GATHER_PROBE_GATE");
  if (!gate) return true;
  const std::filesystem::path folder = std::filesystem::u8path(*gate);
  std::ofstream(folder / (std::to_string(orvex::platform::process_id()) + ".ready")).put('\n');
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(folder / "go")) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!pass_the_gate()) return 3;
  std::vector<std::string> items(argv + 2, argv + argc);
  auto gathered = orvex::shell::gather_shell_instances(argv[1], items);
  std::string out = std::to_string(orvex::platform::process_id()) + "\n";
  if (gathered)
    for (const auto& p : *gathered) out += p + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
