/*
 * Loads the test streams named in a manifest as raw Deflate data, and builds hand-made ones bit by
 * bit. The manifest is read on the first lookup and the resulting list is shared by later callers;
 * a file that cannot be read or an empty list throws. The builder gathers bits in a partial byte,
 * so the last bits reach the output only through align() or finish().
 */
#include "test_streams.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"

namespace orvex::deftrace::test {

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  auto f = platform::open_read(path);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    auto n = f->read(buf);
    if (!n) throw std::runtime_error("cannot read " + path);
    if (*n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out;
}

std::vector<std::uint8_t> strip_gzip_header(const std::vector<std::uint8_t>& gz) {
  // Eighteen bytes is the least that holds the ten-byte fixed header and the eight-byte trailer.
  if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[2] != 8) throw std::runtime_error("not a gzip file");
  const std::uint8_t flags = gz[3];
  std::size_t pos = 10;
  // The optional fields are skipped in the order gzip stores them. The extra field starts with a
  // little-endian length: bytes 05 01 mean 261, so pos goes from 10 to 273.
  if (flags & 4) pos += 2 + (gz[pos] | (gz[pos + 1] << 8));  // FEXTRA
  if (flags & 8) while (gz.at(pos++) != 0) {}                 // FNAME
  if (flags & 16) while (gz.at(pos++) != 0) {}                // FCOMMENT
  if (flags & 2) pos += 2;                                    // FHCRC
  return std::vector<std::uint8_t>(gz.begin() + static_cast<std::ptrdiff_t>(pos), gz.end());
}

const std::vector<TestStream>& test_streams() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const std::vector<TestStream> streams = [] {
    const std::string dir = DEFTRACE_STREAMS_DIR;
    const auto manifest = read_file_bytes(dir + "/manifest.txt");
    std::istringstream in(std::string(manifest.begin(), manifest.end()));
    std::vector<TestStream> list;
    std::string name;
    int level = 0;
    while (in >> name >> level) {
      TestStream s;
      s.name = name;
      s.zlib_level = level;
      s.deflate = read_file_bytes(dir + "/" + name);
      if (name.size() > 3 && name.substr(name.size() - 3) == ".gz") s.deflate = strip_gzip_header(s.deflate);
      list.push_back(std::move(s));
    }
    if (list.empty()) throw std::runtime_error("no test streams");
    return list;
  }();
  return streams;
}

const TestStream& test_stream(const std::string& name) {
  for (const auto& s : test_streams()) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no test stream " + name);
}

void BitBuilder::bits(std::uint32_t value, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    buf_ |= std::uint64_t((value >> i) & 1) << n_;
    if (++n_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(buf_));
      buf_ = 0;
      n_ = 0;
    }
  }
}

void BitBuilder::code(std::uint32_t code, std::uint32_t length) {
  // bits() sends the low bit first, so a code goes in bit by bit from its top: 110 with length 3
  // is sent as 1, 1, 0.
  for (std::uint32_t i = length; i-- > 0;) bits((code >> i) & 1, 1);
}

void BitBuilder::align() {
  if (n_ != 0) bits(0, 8 - n_);
}

void BitBuilder::byte(std::uint8_t b) { bits(b, 8); }

std::vector<std::uint8_t> BitBuilder::finish() {
  align();
  return out_;
}

void fixed_symbol(BitBuilder& b, std::uint32_t sym) {
  // Symbol 144 becomes 0x190 in nine bits, and the end-of-block symbol 256 becomes seven zero
  // bits.
  if (sym < 144) b.code(0x30 + sym, 8);
  else if (sym < 256) b.code(0x190 + (sym - 144), 9);
  else if (sym < 280) b.code(sym - 256, 7);
  else b.code(0xC0 + (sym - 280), 8);
}

void fixed_distance(BitBuilder& b, std::uint32_t code) { b.code(code, 5); }

}  // namespace orvex::deftrace::test
