// Helpers for the media tests: hand-built WAV/AIFF/BMP/module images, temp
// folders, Debian tools run in the test, and a whole-entry round trip.
#pragma once

// GCC 12 reports false stringop-overflow warnings on the byte-vector building
// of these helpers once they are inlined.
#pragma GCC diagnostic ignored "-Wstringop-overflow"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/media.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex::test {

using Bytes = std::vector<std::uint8_t>;

// Reads exactly four characters, so a shorter id must be padded with blanks, as in "fmt ".
inline void put_id(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(id[i]));
}
// AIFF stores numbers high byte first, unlike WAV and BMP.
inline void put_be16(Bytes& b, std::uint16_t v) { b.push_back(std::uint8_t(v >> 8)); b.push_back(std::uint8_t(v)); }
inline void put_be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Deterministic audio-like bytes: a slowly changing signal with a little noise.
inline Bytes signal_bytes(std::size_t n, std::uint32_t seed = 1) {
  Bytes b(n);
  std::mt19937 rng(seed);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    phase += 0.01;
    // The factor changes with i % 7, so seven sines are interleaved. Converting to int first lets
    // negative values wrap into a byte: -100 becomes 156.
    b[i] = std::uint8_t(int(100 * __builtin_sin(phase * (1 + (i % 7)))) + int(rng() % 5));
  }
  return b;
}

inline Bytes random_bytes(std::size_t n, std::uint32_t seed = 7) {
  Bytes b(n);
  // The default seed is fixed, so two calls with the same length return the same bytes.
  std::mt19937 rng(seed);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// The defaults describe 16-bit stereo PCM with a 44-byte header. Single fields are changed to get
// unusual or contradictory files.
struct WavSpec {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint16_t bits = 16;
  std::uint32_t fmt_size = 16;
  bool extensible = false;
  std::uint16_t sub_tag = 1;
  bool data_first = false;
  std::uint32_t data_size_field = 0xFFFFFFFF;  // 0xFFFFFFFF: the real size
  std::size_t data_bytes = 16000;
  Bytes before_data;  // extra chunks between fmt and data (already framed)
  Bytes trailer;      // bytes after the data chunk
};

inline Bytes make_wav(const WavSpec& s, const Bytes& pcm) {
  Bytes fmt;
  // Bytes per frame: 2 channels * 16 bits / 8 = 4.
  std::uint16_t align = std::uint16_t(s.channels * s.bits / 8);
  // 0xFFFE marks the extensible format, whose real tag sits in the extension as sub_tag.
  append_le16(fmt, s.extensible ? 0xFFFE : s.tag);
  append_le16(fmt, s.channels);
  append_le32(fmt, 44100);
  append_le32(fmt, 44100u * align);
  append_le16(fmt, align);
  append_le16(fmt, s.bits);
  if (s.extensible) {
    // The extension's own length: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format
    // id, which begins with sub_tag.
    append_le16(fmt, 22);
    append_le16(fmt, s.bits);
    append_le32(fmt, 3);
    append_le16(fmt, s.sub_tag);
    for (int i = 0; i < 14; ++i) fmt.push_back(std::uint8_t(i));
  }
  // Cuts or pads to the requested size. The extensible form is 40 bytes long, so fmt_size has to
  // be 40 for the extension to survive whole.
  fmt.resize(s.fmt_size, 0);
  Bytes fmt_chunk;
  put_id(fmt_chunk, "fmt ");
  append_le32(fmt_chunk, std::uint32_t(fmt.size()));
  fmt_chunk.insert(fmt_chunk.end(), fmt.begin(), fmt.end());
  // RIFF chunks start at even offsets; the pad byte is not counted in the length written above.
  if (fmt.size() & 1) fmt_chunk.push_back(0);
  Bytes data_chunk;
  put_id(data_chunk, "data");
  // The field may contradict the bytes that follow, which is how a test gets a data length that
  // lies.
  append_le32(data_chunk, s.data_size_field == 0xFFFFFFFF ? std::uint32_t(pcm.size()) : s.data_size_field);
  data_chunk.insert(data_chunk.end(), pcm.begin(), pcm.end());
  Bytes body;
  put_id(body, "WAVE");
  // before_data is used only in the usual order below.
  if (s.data_first) {
    body.insert(body.end(), data_chunk.begin(), data_chunk.end());
    body.insert(body.end(), fmt_chunk.begin(), fmt_chunk.end());
  } else {
    body.insert(body.end(), fmt_chunk.begin(), fmt_chunk.end());
    body.insert(body.end(), s.before_data.begin(), s.before_data.end());
    body.insert(body.end(), data_chunk.begin(), data_chunk.end());
  }
  body.insert(body.end(), s.trailer.begin(), s.trailer.end());
  Bytes out;
  put_id(out, "RIFF");
  // Counts from the "WAVE" id on, so it is the size of the file less 8.
  append_le32(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// AIFF or AIFC (compression "NONE", "twos", "sowt", ...).
inline Bytes make_aiff(std::uint16_t channels, std::uint16_t bits, const Bytes& pcm, const char* compression = nullptr,
                       std::uint32_t ssnd_offset = 0) {
  // Serves as a divisor below, so channels * bits must be at least 8.
  std::uint32_t frame = channels * bits / 8u;
  Bytes comm;
  put_be16(comm, channels);
  put_be32(comm, std::uint32_t(pcm.size() / frame));
  put_be16(comm, bits);
  static const std::uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  comm.insert(comm.end(), rate, rate + 10);
  if (compression) {
    put_id(comm, compression);
    // Two zero bytes stand for an empty compression name: its length byte and one byte to keep the
    // size even.
    comm.push_back(0);
    comm.push_back(0);
  }
  Bytes body;
  put_id(body, compression ? "AIFC" : "AIFF");
  put_id(body, "COMM");
  put_be32(body, std::uint32_t(comm.size()));
  body.insert(body.end(), comm.begin(), comm.end());
  put_id(body, "SSND");
  // The length includes the offset and block size fields, 8 bytes together, and the gap: 9000
  // bytes of samples behind a gap of 4 give 9012.
  put_be32(body, std::uint32_t(8 + ssnd_offset + pcm.size()));
  put_be32(body, ssnd_offset);
  put_be32(body, 0);
  // Filled with a value other than zero, so a reader that ignores the offset takes visible garbage
  // for samples.
  body.insert(body.end(), ssnd_offset, 0xAA);
  body.insert(body.end(), pcm.begin(), pcm.end());
  // The pad byte counts in the FORM length but not in that of the SSND chunk.
  if (body.size() & 1) body.push_back(0);
  Bytes out;
  put_id(out, "FORM");
  put_be32(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A negative height means rows stored top down. header_size changes only the field in the file;
// make_bmp writes a 40-byte header whatever it says.
struct BmpSpec {
  std::int32_t width = 64;
  std::int32_t height = 64;
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::uint32_t header_size = 40;
};

inline std::uint32_t bmp_stride(std::int32_t width, std::uint16_t bpp) {
  // Rows are rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which takes 3
  // words or 12 bytes. The width must not be negative.
  return std::uint32_t(((std::uint64_t(width) * bpp + 31) / 32) * 4);
}

// A BMP with a palette for 8 bits; pixels are a gradient with noise.
inline Bytes make_bmp(const BmpSpec& s, std::size_t trailing = 0) {
  std::uint32_t stride = bmp_stride(s.width, s.bpp);
  std::uint32_t rows = std::uint32_t(s.height < 0 ? -s.height : s.height);
  std::uint32_t palette = s.bpp == 8 ? 1024 : 0;
  // 54 without a palette, 1078 with the 1024 bytes of an 8-bit one.
  std::uint32_t offset = 14 + 40 + palette;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  append_le32(b, offset + stride * rows);
  append_le32(b, 0);
  append_le32(b, offset);
  append_le32(b, s.header_size);
  append_le32(b, std::uint32_t(s.width));
  // Keeps the sign as two's complement, while the sizes are worked out from the absolute row
  // count.
  append_le32(b, std::uint32_t(s.height));
  append_le16(b, 1);
  append_le16(b, s.bpp);
  append_le32(b, s.compression);
  append_le32(b, stride * rows);
  append_le32(b, 2835);
  append_le32(b, 2835);
  append_le32(b, 0);
  append_le32(b, 0);
  for (std::uint32_t i = 0; i < palette; ++i) b.push_back(std::uint8_t(i * 7));
  std::mt19937 rng(3);
  // Runs over the whole stride, so the padding bytes are not zero and a filter that drops or
  // clears them fails the round trip.
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < stride; ++x) b.push_back(std::uint8_t(x / 3 + y * 2 + (x % 3) * 40 + rng() % 3));
  // These bytes are not included in the file size stored in the header.
  for (std::size_t i = 0; i < trailing; ++i) b.push_back(std::uint8_t(i));
  return b;
}

// A ProTracker module: 31 sample headers, order table, patterns, sample data.
inline Bytes make_module(const char* tag, std::uint16_t sample_words, unsigned patterns, std::size_t data_bytes) {
  // 20 bytes of title, 31 sample headers of 30, 2 single bytes, 128 order entries and the 4-byte
  // tag make 1084.
  Bytes b(1084, 0);
  for (int i = 0; i < 20; ++i) b[i] = 'a';
  // Length of the first sample, high byte first and in 16-bit words, so 3000 stands for 6000
  // bytes.
  b[42] = std::uint8_t(sample_words >> 8);
  b[43] = std::uint8_t(sample_words);
  b[950] = 1;
  // The highest pattern number in the order table tells a reader how many patterns are stored, so
  // patterns must be at least 1.
  b[952] = std::uint8_t(patterns - 1);
  std::memcpy(&b[1080], tag, 4);
  unsigned channels = std::string(tag) == "8CHN" ? 8 : std::string(tag) == "6CHN" ? 6 : 4;
  // A pattern has 64 rows of 4 bytes per channel. Three patterns of 4 channels take 3072 bytes,
  // which puts the samples at offset 4156.
  b.resize(1084 + patterns * 256 * channels, 0x11);
  // data_bytes is independent of sample_words: 7000 bytes for 3000 words leave 1000 behind the
  // samples.
  Bytes data = signal_bytes(data_bytes, 9);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A path in this process's scratch folder, which goes when the process ends.
inline std::string temp_path(const std::string& name) {
  // Created on the first call and shared by later ones. The process id keeps test programs that
  // run side by side apart.
  static const struct Scratch {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvex-media-test-" + std::to_string(::getpid()));
    ~Scratch() {
      std::error_code ec;
      // The form with an error code reports failure without throwing, which a destructor running
      // at exit must not do.
      std::filesystem::remove_all(dir, ec);
    }
  } scratch;
  std::filesystem::create_directories(scratch.dir);
  return (scratch.dir / name).string();
}

inline Bytes read_file(const std::string& path) {
  // A file that cannot be opened comes back as an empty vector.
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline bool tool_exists(const std::string& path) { return std::filesystem::exists(path); }

// The value is what std::system returns: 0 for success, otherwise a status that is not simply the
// exit code. The command's output is thrown away.
inline int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline MediaInfo sniff_bytes(const Bytes& b) {
  MemoryRandomReader r(b);
  return sniff_media(r, b.size());
}

// Writes a filtered body into a vector: header, chunked data, zero length.
inline FilteredWriteResult write_body(const Bytes& file, const MediaInfo& info, std::uint8_t method, Bytes& body,
                                      int effort = 1, unsigned threads = 1) {
  // The sink appends, so body should be empty on entry.
  VectorSink sink(body);
  SpanSource src(file);
  auto r = write_filtered_body(sink, src, file.size(), info, method, effort, threads);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  // A failure is recorded in the running test, which then goes on with an empty result.
  return r ? *r : FilteredWriteResult{};
}

// Decodes a body written by write_body into the restored bytes.
inline Result<FilteredDecodeResult> read_body(const Bytes& body, std::uint64_t size, Bytes& restored) {
  SpanSource src(body);
  auto header = read_filter_header(src);
  // Errors are handed back and not asserted, so callers can decide what they expect.
  if (!header) return std::move(header).error();
  VectorSink out(restored);
  return decode_filtered_entry(src, *header, size, out);
}

// Full round trip: the restored bytes equal the file, the CRCs match.
inline void expect_round_trip(const Bytes& file, const MediaInfo& info, std::uint8_t method, int effort = 1) {
  Bytes body;
  FilteredWriteResult w = write_body(file, info, method, body, effort);
  EXPECT_EQ(w.bytes_left, 0u);
  // The checksum is worked out anew from the file, so that writer and reader cannot merely agree
  // on the same wrong value.
  EXPECT_EQ(w.crc, crc32_update(0, file));
  Bytes restored;
  auto r = read_body(body, file.size(), restored);
  // A failed ASSERT leaves only this helper; the calling test carries on with its next method.
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->outcome, FilteredOutcome::Ok);
  EXPECT_EQ(r->crc, w.crc);
  EXPECT_EQ(r->produced, file.size());
  // Compared as a bool, so that a mismatch does not print two whole files.
  EXPECT_TRUE(restored == file) << "restored bytes differ (method " << int(method) << ")";
}

}  // namespace orvex::test
