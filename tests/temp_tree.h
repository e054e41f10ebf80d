// A folder of test files under the system's temporary folder, made and removed
// through the platform layer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/system.h"

namespace orvex::testing_support {

class TempTree {
 public:
  TempTree() {
    std::uint8_t raw[8];
    EXPECT_TRUE(platform::random_bytes(raw));
    std::string tag;
    // Each random byte gives one hex digit from its low four bits, so 0xA7 adds "7" and the tag
    // has eight digits.
    for (auto b : raw) tag += "0123456789abcdef"[b & 15];
    root_ = platform::temp_dir() + "/orvex-test-" + tag;
    EXPECT_TRUE(platform::make_dirs(root_));
  }
  ~TempTree() { remove_all(root_); }
  // The destructor deletes the folder, so a copy would remove it while the other object still uses
  // it.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void dir(const std::string& rel) const { EXPECT_TRUE(platform::make_dirs(path(rel))); }
  void file(const std::string& rel, const std::string& content = "x") const {
    // Makes the parent folders first: "a/b/c.txt" creates "a/b", while "c.txt" goes straight into
    // the root.
    auto slash = rel.rfind('/');
    if (slash != std::string::npos) dir(rel.substr(0, slash));
    auto f = platform::create_truncate_nofollow(path(rel));
    ASSERT_TRUE(f) << rel;
    ASSERT_TRUE(f->write_all({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
  }
  void link(const std::string& target, const std::string& rel) const {
    // Only the link's own place is put under the root; target is passed on as given.
    EXPECT_TRUE(platform::make_symlink(target, path(rel)));
  }

 private:
  static void remove_all(const std::string& p) {
    // Looks at the entry itself and not through a link, so a symlink to a folder is removed as a
    // link and its target is left alone.
    auto st = platform::lstat_path(p);
    if (!st) return;
    if (st->type == platform::FileType::Directory) {
      (void)platform::set_mode(p, 0755);
      if (auto list = platform::list_dir(p)) {
        for (const auto& e : *list) remove_all(p + "/" + e.name);
      }
      (void)platform::remove_empty_dir(p);
    } else if (st->type != platform::FileType::None) {
      (void)platform::remove_file(p);
    }
  }
  std::string root_;
};

}  // namespace orvex::testing_support
