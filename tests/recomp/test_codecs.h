// Doubles of the reconstruction seam and helpers that make Deflate data with zlib.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "recomp/recomp.h"

namespace orvex::test {

// Raw Deflate (no zlib or gzip wrapper) of data at a level and strategy.
std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data, int level = 6, int strategy = 0);
// The zlib-wrapped form (2-byte header, Deflate, Adler-32).
std::vector<std::uint8_t> zlib_wrap(const std::vector<std::uint8_t>& data, int level = 6);
// Text-like bytes that compress well, made from a seed.
std::vector<std::uint8_t> sample_text(std::size_t size, unsigned seed = 1);
// Bytes that do not compress.
std::vector<std::uint8_t> noise(std::size_t size, unsigned seed = 1);
std::vector<std::uint8_t> bytes_of(const std::string& s);
std::vector<std::uint8_t> read_file_bytes(const std::string& path);
// A ZIP file (local headers, data, central directory, end record) of the members.
struct ZipMember {
  std::string name;
  std::vector<std::uint8_t> data;
  bool deflate = true;
};
std::vector<std::uint8_t> make_zip(const std::vector<ZipMember>& members);
// A gzip member of data.
std::vector<std::uint8_t> make_gzip(const std::vector<std::uint8_t>& data, int level = 6);

// The stand-in reconstruction: finds the stream's end with zlib and keeps the
// compressed bytes themselves as the "plain text" with an empty record.
class RawCodec : public DeflateCodec {
 public:
  void analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
               AnalysisAttempt& out) const override;
  RebuildOutcome rebuild(ByteSpan plain, ByteSpan record) const override;
  mutable std::atomic<std::uint64_t> analyses{0};
  mutable std::atomic<std::uint64_t> input_given{0};
};

// Every call ends in an internal fault.
class FaultCodec final : public RawCodec {
 public:
  bool fault_analyze = true;
  bool fault_rebuild = true;
  void analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
               AnalysisAttempt& out) const override;
  RebuildOutcome rebuild(ByteSpan plain, ByteSpan record) const override;
  mutable bool muted_during_call = false;
};

// Records of a chosen size relative to the compressed length.
class RecordSizeCodec final : public RawCodec {
 public:
  explicit RecordSizeCodec(std::int64_t extra) : extra_(extra) {}
  void analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
               AnalysisAttempt& out) const override;
  RebuildOutcome rebuild(ByteSpan plain, ByteSpan record) const override;

 private:
  std::int64_t extra_;  // record = compressed length / 2 + extra
};

// Rebuilds bytes that differ from the stream but have its length and CRC-32.
class ForgedCodec final : public RawCodec {
 public:
  RebuildOutcome rebuild(ByteSpan plain, ByteSpan record) const override;
};

// This thread's FAULT_REPORT_MUTED, read outside the test bodies.
bool fault_report_muted_now();

// Changes the last 4 bytes of data so that its CRC-32 becomes target.
void forge_crc(std::vector<std::uint8_t>& data, std::uint32_t target);

}  // namespace orvex::test
