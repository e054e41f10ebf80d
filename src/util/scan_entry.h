// ScanEntry: one file or folder that an add will store, as the input scan found
// it. Built by the scan, read by the block planner and the add command.
#pragma once

#include <cstdint>
#include <string>

namespace orvex {

struct ScanEntry {
  std::string source_path;   // where to read it on disk
  std::string stored_name;   // '/' separators, at most 4096 bytes
  std::int64_t mtime = 0;    // Unix seconds, 0 for times before 1970
  std::uint64_t size = 0;    // 0 for folders
  std::uint32_t mode = 0644; // a file's permission bits (within 0777), 0755 for folders
  bool is_dir = false;
};

}  // namespace orvex
