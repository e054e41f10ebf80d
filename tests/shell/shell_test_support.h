// Scratch folders and environment overrides for the shell module's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/system.h"

namespace orvex::shell::test {

namespace fs = std::filesystem;

// Each instance owns one folder, which is removed with its content at the end of the scope.
// Copying is deleted because two owners would remove the same folder.
class Scratch {
 public:
  Scratch() {
    std::uint8_t raw[8];
    EXPECT_TRUE(platform::random_bytes(raw));
    std::string tag;
    // Only the low four bits of each byte are used, so 0xA7 adds a 7 and the tag has eight hex
    // digits.
    for (auto b : raw) tag += "0123456789abcdef"[b & 15];
    root_ = fs::path(platform::temp_dir()) / ("orvex-shell-test-" + tag);
    fs::create_directories(root_);
  }
  ~Scratch() {
    // Given an error code, remove_all reports file system errors there instead of throwing, which
    // in a destructor would end the program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& root() const { return root_; }
  std::string operator/(const std::string& rel) const { return (root_ / rel).string(); }

 private:
  fs::path root_;
};

// Sets (or with none, removes) an environment variable for one scope.
class EnvOverride {
 public:
  EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is read before the change. Nested overrides of one variable unwind in reverse
    // order, each restoring what it found.
    old_ = platform::env_get(name_);
    if (value) platform::env_set(name_, *value);
    else platform::env_unset(name_);
  }
  ~EnvOverride() {
    if (old_) platform::env_set(name_, *old_);
    else platform::env_unset(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes missing parent folders first, and replaces the content of an existing file.
inline void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orvex::shell::test
