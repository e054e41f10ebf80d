// A scratch folder of its own per test, removed afterwards.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/system.h"

namespace orvex::skin {

class TestFolder {
 public:
  TestFolder() {
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the counter keeps folders within one
    // process apart. The counter is a plain int, so build these on one thread at a time.
    path_ = platform::temp_dir() + "/orvex-skin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    (void)platform::make_dirs(path_);
  }
  ~TestFolder() { remove_tree(path_); }
  const std::string& path() const { return path_; }
  void write(const std::string& name, std::string_view text) const {
    // Views the text's bytes without copying them, so text must stay alive through the call.
    auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    (void)platform::replace_file_contents(path_ + "/" + name, bytes);
  }

 private:
  static void remove_tree(const std::string& p) {
    // Children go first, because remove_empty_dir needs an empty folder.
    auto entries = platform::list_dir(p);
    if (entries)
      for (const auto& e : *entries) {
        std::string child = p + "/" + e.name;
        if (e.type == platform::FileType::Directory) remove_tree(child);
        else (void)platform::remove_file(child);
      }
    (void)platform::remove_empty_dir(p);
  }
  std::string path_;
};

}  // namespace orvex::skin
