// Running the built orvex for the shell module's end-to-end tests.
#pragma once

#include <sys/stat.h>

#include <algorithm>

#include "platform/process.h"
#include "shell_test_support.h"

namespace orvex::shell::test {

// Starts programs for the end-to-end tests and turns what they leave behind into values a test can
// compare. run reports a missing result as a gtest failure that does not end the test, and
// archive_names builds on it, parsing whatever output came back even after a bad exit code. The
// other helpers touch only the file system.
inline platform::ProcessOutcome run(const std::vector<std::string>& argv,
                                    std::vector<std::pair<std::string, std::string>> env = {},
                                    std::vector<std::string> unset = {}) {
  platform::ProcessOptions options;
  options.env_set = std::move(env);
  options.env_unset = std::move(unset);
  options.kill_after_ms = 120000;
  auto r = platform::run_process(argv, options);
  EXPECT_TRUE(r) << argv.front();
  return r ? *r : platform::ProcessOutcome{};
}

// The bare names of an archive, one per line, in archive order.
inline std::vector<std::string> archive_names(const std::string& archive) {
  auto r = run({ORVEX_BINARY, "lb", archive});
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < r.stdout_text.size()) {
    std::size_t end = r.stdout_text.find('\n', pos);
    if (end == std::string::npos) end = r.stdout_text.size();
    // An empty line gives no name: "a\n\nb" yields a and b, the last one without a line end.
    if (end > pos) names.push_back(r.stdout_text.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

inline std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // A root that cannot be opened gives an empty list, because the constructor then sets ec and
  // yields the end iterator.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

inline void make_executable(const fs::path& p, const std::string& content) {
  write_file(p, content);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
}

}  // namespace orvex::shell::test
