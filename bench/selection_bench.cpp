// Choosing entries by a long list of names: the console's plain names (looked
// up), the same names with a wildcard each (matched one by one), and the
// windows' exact-name set, over the names of a large archive.
//   selection_bench [entries] [names]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/selection.h"

using namespace orvex;

namespace {

double seconds_for(const EntrySelection& selection, const std::vector<std::string>& entries, std::size_t& chosen) {
  const auto start = std::chrono::steady_clock::now();
  chosen = 0;
  for (const auto& e : entries) chosen += selection.selects(e) ? 1 : 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  const std::size_t name_count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  std::vector<std::string> entries;
  entries.reserve(count);
  char buf[64];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, "d%03zu/sub%02zu/file%06zu.txt", i % 1000, (i / 1000) % 100, i);
    entries.emplace_back(buf);
  }
  const std::size_t step = name_count == 0 ? 1 : std::max<std::size_t>(1, count / name_count);
  std::vector<std::string> plain, wild;
  EntryNameSet exact;
  for (std::size_t i = 0; i < count && plain.size() < name_count; i += step) {
    plain.push_back(entries[i]);
    wild.push_back(entries[i].substr(0, entries[i].size() - 3) + "t?t");
    exact.names.insert(entries[i]);
  }
  std::size_t chosen = 0;
  double t = seconds_for(EntrySelection::patterns(plain, {}), entries, chosen);
  std::printf("plain names   %zu names x %zu entries: %.3f s, %zu chosen\n", plain.size(), count, t, chosen);
  t = seconds_for(EntrySelection::exact(exact, false), entries, chosen);
  std::printf("exact names   %zu names x %zu entries: %.3f s, %zu chosen\n", plain.size(), count, t, chosen);
  // Matched one by one: a smaller slice keeps the run short.
  const std::size_t slice = std::min<std::size_t>(entries.size(), 200);
  std::vector<std::string> few(entries.begin(), entries.begin() + std::ptrdiff_t(slice));
  t = seconds_for(EntrySelection::patterns(wild, {}), few, chosen);
  std::printf("wildcards     %zu names x %zu entries: %.3f s, %zu chosen\n", wild.size(), slice, t, chosen);
  return 0;
}
