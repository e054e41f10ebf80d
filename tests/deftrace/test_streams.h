// Helpers of the deftrace tests: the Deflate streams made at build time by
// make_streams.py, and a bit builder for hand-made streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvex::deftrace::test {

struct TestStream {
  std::string name;
  int zlib_level = -1;  // the zlib level that made it, -1 for other makers
  std::vector<std::uint8_t> deflate;  // the raw Deflate stream
};

std::vector<std::uint8_t> read_file_bytes(const std::string& path);
// Every stream of the manifest, gzip files already stripped of their wrapper.
const std::vector<TestStream>& test_streams();
const TestStream& test_stream(const std::string& name);
// The raw Deflate data of a gzip member (header parsed, 8-byte trailer left after it).
std::vector<std::uint8_t> strip_gzip_header(const std::vector<std::uint8_t>& gz);

// Least-significant-bit-first bit builder for hand-made Deflate streams.
class BitBuilder {
 public:
  void bits(std::uint32_t value, std::uint32_t n);
  // A Huffman code given most-significant bit first, as Deflate sends codes.
  void code(std::uint32_t code, std::uint32_t length);
  void align();
  void byte(std::uint8_t b);
  std::vector<std::uint8_t> finish();

 private:
  std::vector<std::uint8_t> out_;
  std::uint64_t buf_ = 0;
  std::uint32_t n_ = 0;
};

// Fixed-code helpers: the codes of literal/length symbols and distance codes.
void fixed_symbol(BitBuilder& b, std::uint32_t sym);
void fixed_distance(BitBuilder& b, std::uint32_t code);

}  // namespace orvex::deftrace::test
