// The replay driver: links a fuzz target's entry into a plain program (g++,
// no libFuzzer) that runs it on every file of the given files and folders, in
// name order. CTest runs it over each target's generated corpus and its
// committed reproducers, so every normal test run (and the sanitizer build)
// replays them. A finding aborts, which fails the test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool read_whole(const std::string& path, std::vector<std::uint8_t>& out) {
  auto f = orvex::platform::open_read(path);
  if (!f) return false;
  out.clear();
  std::uint8_t buf[65536];
  for (;;) {
    auto r = f->read(buf);
    if (!r) return false;
    if (*r == 0) return true;
    out.insert(out.end(), buf, buf + *r);
  }
}

void collect(const std::string& path, std::vector<std::string>& files) {
  auto st = orvex::platform::stat_path(path);
  if (st && st->type == orvex::platform::FileType::Directory) {
    auto list = orvex::platform::list_dir(path);
    if (!list) return;
    std::vector<std::string> names;
    for (const auto& e : *list) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) collect(path + "/" + n, files);
  } else if (st) {
    files.push_back(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool missing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--optional=")) {
      // A folder that may not exist (no reproducers committed yet).
      if (orvex::platform::path_exists(arg.substr(11))) collect(arg.substr(11), files);
      continue;
    }
    if (!orvex::platform::path_exists(arg)) {
      std::fprintf(stderr, "replay: no such corpus: %s\n", arg.c_str());
      missing = true;
      continue;
    }
    collect(arg, files);
  }
  if (missing) return 2;
  std::vector<std::uint8_t> data;
  for (const auto& f : files) {
    if (!read_whole(f, data)) {
      std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
      return 2;
    }
    // A copy of exactly the input's size, so the sanitizers see every overread.
    std::vector<std::uint8_t> exact(data);
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return files.empty() ? 3 : 0;
}
