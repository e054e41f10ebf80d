// Helpers of the operation tests: a scratch folder per test, real input
// files, and archives made by the add operation itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ops/ops.h"

namespace orvex::ops_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Bytes that no compressor shrinks, the same for a seed on every run.
inline std::string noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  return s;
}

class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names hold '/': one folder level, not a folder inside another.
    std::string name = std::string("orvex-ops-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(std::random_device{}());
    std::replace(name.begin(), name.end(), '/', '-');
    root_ = fs::temp_directory_path() / name;
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Scratch() {
    // A folder that is the current one cannot be removed on Windows: step out first.
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec && cwd.string().starts_with(root_.string())) fs::current_path(root_.parent_path(), ec);
    // Read-only files (extracted ones) must be writable to go on Windows.
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it)
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path operator/(const std::string& rel) const { return root_ / rel; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// The add operation with method (0 store, 1 Zstandard, 2 block engine) over
// the inputs; fails the test when it fails.
inline void make_archive(const fs::path& archive, const std::vector<std::string>& inputs, std::uint32_t method = 1,
                         const std::string& password = {}, PathMode path_mode = PathMode::Full) {
  AddRequest add;
  add.options.archive = archive.string();
  add.options.names = inputs;
  add.options.method = method;
  add.options.level = 3;
  add.options.threads = 2;
  add.options.path_mode = path_mode;
  add.options.overwrite = OverwriteMode::Overwrite;
  if (!password.empty()) {
    add.new_password = [password]() -> std::variant<NewPassword, CommandError> {
      return NewPassword{Password::from_text(password), false};
    };
  }
  ProgressState progress;
  JobContext job;
  job.progress = &progress;
  auto r = add_archive(add, job);
  ASSERT_TRUE(std::holds_alternative<AddReport>(r)) << std::get<CommandError>(r).message;
}

inline JobContext job_with(ProgressState& progress, const std::string& password = {}) {
  JobContext job;
  job.progress = &progress;
  if (!password.empty()) job.password = known_password(password);
  return job;
}

inline EntrySelection exact_names(std::vector<std::string> names, bool below_folders = false,
                                  std::string prefix = {}) {
  EntryNameSet set;
  set.prefix = std::move(prefix);
  for (auto& n : names) set.names.insert(std::move(n));
  return EntrySelection::exact(std::move(set), below_folders);
}

template <class T>
const CommandError& error_of(const CommandResult<T>& r) {
  return std::get<CommandError>(r);
}

}  // namespace orvex::ops_test
