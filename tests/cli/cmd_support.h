// Shared helpers of the command tests: running the built orvex, a scratch
// folder per test, and comparing folder trees.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace orvex::test {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

struct RunEnv {
  std::string stdin_text;
  std::vector<std::pair<std::string, std::string>> set;
};

// Runs orvex in the current folder. ORVEX_PASSWORD is removed unless the test sets it.
inline Outcome orvex(std::vector<std::string> args, const RunEnv& env = {}) {
  args.insert(args.begin(), ORVEX_BINARY);
  platform::ProcessOptions options;
  options.stdin_text = env.stdin_text;
  options.env_set = env.set;
  bool sets_password = false;
  for (const auto& kv : env.set) sets_password |= kv.first == "ORVEX_PASSWORD";
  if (!sets_password) options.env_unset.push_back("ORVEX_PASSWORD");
  options.env_unset.push_back("DISPLAY");
  options.env_unset.push_back("WAYLAND_DISPLAY");
  auto r = platform::run_process(args, options);
  if (!r) {
    ADD_FAILURE() << "cannot run orvex: " << r.error().text();
    return {};
  }
  return {r->exit_code, r->stdout_text, r->stderr_text};
}

// A relative path in the system's own separators, as the commands print the
// paths they make ('\\' on Windows).
inline std::string native(std::string path) {
#ifdef _WIN32
  for (auto& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  if (!p.parent_path().empty()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every file and folder under root, relative, with its bytes ("<dir>" for folders).
inline std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    out[rel] = it->is_directory() ? std::string("<dir>") : read_file(it->path());
  }
  return out;
}

// Files under root whose name marks them as temporary.
inline std::vector<std::string> temp_leftovers(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string n = it->path().filename().string();
    if (n.ends_with(".tmp") || n.ends_with(".orvex-part")) out.push_back(it->path().string());
  }
  return out;
}

// A scratch folder that is also the current folder while the test runs.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("orvex-cmd-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // Files made here keep their permission bits through an archive, and the
    // listings show them: every test sees the usual 0644 for a new file.
    saved_mask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_mask_);
    fs::current_path(saved_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::recursive_directory_iterator(); ++it)
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  fs::path saved_;
  mode_t saved_mask_ = 022;
};

}  // namespace orvex::test
