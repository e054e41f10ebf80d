// Helpers of the robustness tests: running the built orvex binary with a
// deadline, making input trees from real data, and comparing folders.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "../temp_tree.h"

namespace orvex::robustness {

inline constexpr const char* TEST_PASSWORD = "robust-password-1";

struct OrvexRun {
  int code = -1;
  std::string out;
  std::string err;
  bool hung = false;
  std::uint64_t peak_rss_kib = 0;
};

// Runs orvex with args in the folder cwd (through "cd" by the caller: the
// binary takes relative paths against its own working folder, so callers pass
// absolute paths). ORVEX_PASSWORD is set to TEST_PASSWORD, no display.
OrvexRun run_orvex(std::vector<std::string> args, std::uint32_t deadline_ms = 60000, const std::string& stdin_text = {});

// True when the run crashed, hung, reported an internal fault or a sanitizer
// finding; what is filled with the reason.
bool abnormal(const OrvexRun& r, std::string& what);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// Every regular file under root, by relative path, with its content.
std::map<std::string, std::string> files_under(const std::string& root);
// Every path (files, folders, links) under root, relative.
std::vector<std::string> paths_under(const std::string& root);

// Removes a file or a whole folder (missing is fine).
void remove_tree(const std::string& path);

// A stored, unencrypted archive made here byte by byte (for names that
// `orvex a` cannot take from a disk): one file record per (name, content).
std::string stored_archive(const std::vector<std::pair<std::string, std::string>>& files);
// A name of exactly n bytes with a '/' every 200 bytes.
std::string long_name(std::size_t n);

// A small real input tree: text, a binary piece, a folder, an empty file and,
// when sox and ImageMagick are installed, a WAV and a BMP (filtered entries).
void make_input_tree(const std::string& root);

}  // namespace orvex::robustness
