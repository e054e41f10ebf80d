// Helpers shared by the engine tests: building block streams by hand and
// reading a whole block stream back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace orvex::test {

using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(std::size_t n, std::uint32_t seed);
Bytes text_bytes(std::size_t n, std::uint32_t seed);
Bytes read_file(const std::string& path);

// A whole method-2 stream written through EngineWriter: one block per (spec, data).
Bytes write_blocks(const std::vector<std::pair<EngineSpec, Bytes>>& blocks, std::uint64_t threads = 1);

// Appends a frame (u32 length and payload) or the zero frame (empty payload).
void append_frame(Bytes& out, const Bytes& payload);

// Raw codec streams as one block would hold them.
Bytes raw_lzma2(const Bytes& data, std::uint32_t dict = 1 << 20, int lc = 3, int lp = 0, int pb = 2);
Bytes zstd_frame(const Bytes& data, int level = 3);

struct ReadAll {
  Bytes data;
  bool ok = true;
  IoError error;
};
// Reads a block stream to its end with reads of piece bytes.
ReadAll read_all(const Bytes& stream, std::size_t piece = 65536,
                 BlockReader::ReadMode mode = BlockReader::ReadMode::DecodeAhead);

}  // namespace orvex::test

namespace orvex::test {

// A fresh folder under the system's temporary folder, removed with its files
// (one level deep) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file in the folder and returns its path.
  std::string write(const std::string& name, const Bytes& data);
  std::string write(const std::string& name, const std::string& text);

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace orvex::test
