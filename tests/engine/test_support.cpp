/*
 * Builds inputs for the engine tests and collects what the engine makes of them. Seeded generators
 * and the raw codec encoders produce byte vectors that a test can pack into frames by hand or send
 * through the writer, and the read loop gathers a block stream until its end or first error.
 * Helpers that prepare data throw on failure, while the read loop hands the error back as a
 * result, so a test can expect a broken stream.
 */
#include "test_support.h"

#include <lzma.h>
#include <zstd.h>

#include <random>
#include <stdexcept>

#include "platform/files.h"
#include "util/bytes.h"

namespace orvex::test {

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  // One draw per byte, keeping its low 8 bits; the standard fixes this generator's sequence, so a
  // seed gives the same bytes everywhere.
  for (auto& b : out) b = std::uint8_t(rng());
  return out;
}

Bytes text_bytes(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the", "block", "engine", "writes", "frames", "of", "data", "and",
                                "a", "reader", "checks", "every", "bound", "\n", "archive", "PPMd"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    // The modulus must equal the number of words in the table, or the index runs past it or leaves
    // words unused.
    const char* w = words[rng() % 16];
    while (*w) out.push_back(std::uint8_t(*w++));
    out.push_back(' ');
  }
  // The last word may overshoot n and is cut here: for n = 5, "engine " has 7 bytes and becomes
  // "engin".
  out.resize(n);
  return out;
}

Bytes read_file(const std::string& path) {
  auto f = platform::open_read(path);
  if (!f) throw std::runtime_error("cannot open " + path);
  Bytes out;
  std::uint8_t buf[65536];
  for (;;) {
    auto got = f->read(buf);
    if (!got) throw std::runtime_error("cannot read " + path);
    if (*got == 0) break;
    out.insert(out.end(), buf, buf + *got);
  }
  return out;
}

Bytes write_blocks(const std::vector<std::pair<EngineSpec, Bytes>>& blocks, std::uint64_t threads) {
  Bytes out;
  EngineWriter w(std::make_unique<VectorSink>(out));
  for (const auto& [spec, data] : blocks) {
    auto st = w.start_block(spec, threads);
    if (!st) throw std::runtime_error("start_block: " + st.error().text());
    st = w.write(data);
    if (!st) throw std::runtime_error("write: " + st.error().text());
  }
  auto st = w.finish();
  if (!st) throw std::runtime_error("finish: " + st.error().text());
  return out;
}

void append_frame(Bytes& out, const Bytes& payload) {
  append_le32(out, std::uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

Bytes raw_lzma2(const Bytes& data, std::uint32_t dict, int lc, int lp, int pb) {
  lzma_options_lzma opt;
  // The preset fills every option, so it must come before the overrides below.
  lzma_lzma_preset(&opt, 6);
  opt.dict_size = dict;
  opt.lc = std::uint32_t(lc);
  opt.lp = std::uint32_t(lp);
  opt.pb = std::uint32_t(pb);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The encoder cannot grow this buffer and fails when it is full; 1000 input bytes get 1000 + 500
  // + 1024 = 2524.
  Bytes out(data.size() + data.size() / 2 + 1024);
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &pos, out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_raw_buffer_encode");
  }
  out.resize(pos);
  return out;
}

Bytes zstd_frame(const Bytes& data, int level) {
  Bytes out(ZSTD_compressBound(data.size()));
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress");
  out.resize(n);
  return out;
}

ReadAll read_all(const Bytes& stream, std::size_t piece, BlockReader::ReadMode mode) {
  ReadAll r;
  BlockReader reader(std::make_unique<SpanSource>(ByteSpan(stream)), mode);
  Bytes buf(piece);
  for (;;) {
    auto got = reader.read(buf);
    if (!got) {
      // Bytes read before the error stay in the result.
      r.ok = false;
      r.error = got.error();
      return r;
    }
    if (*got == 0) return r;
    r.data.insert(r.data.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*got));
  }
}

}  // namespace orvex::test

#include <atomic>
#include <unistd.h>

#include "platform/system.h"

namespace orvex::test {

TempDir::TempDir() {
  // The process id separates test programs running at once, the counter the folders within one.
  static std::atomic<int> counter{0};
  path_ = platform::temp_dir() + "/orvex-engine-test-" + std::to_string(::getpid()) + "-" +
          std::to_string(counter++);
  if (!platform::make_dirs(path_)) throw std::runtime_error("cannot make " + path_);
}

TempDir::~TempDir() {
  // Files go first because the folder must be empty; failures are ignored, as when a name written
  // twice is listed twice.
  for (const auto& f : files_) (void)platform::remove_file(f);
  (void)platform::remove_empty_dir(path_);
}

std::string TempDir::write(const std::string& name, const Bytes& data) {
  std::string p = path_ + "/" + name;
  auto f = platform::create_truncate_nofollow(p);
  if (!f || !f->write_all(data)) throw std::runtime_error("cannot write " + p);
  files_.push_back(p);
  return p;
}

std::string TempDir::write(const std::string& name, const std::string& text) {
  return write(name, Bytes(text.begin(), text.end()));
}

}  // namespace orvex::test
