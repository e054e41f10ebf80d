/*
 * Makes compressed test data with zlib and supplies codecs with simple, predictable behaviour. The
 * generators build on one another: raw_deflate gives the bodies that make_zip and make_gzip put
 * among headers and checksums written field by field. RawCodec measures a stream by inflating it,
 * then keeps the compressed bytes as its plain text, so rebuilding is a copy. The other codecs
 * build on it and add a fault, a record of chosen size, or a rebuild that is wrong yet keeps its
 * CRC, which forge_crc arranges. Text and noise depend only on size and seed, so a test can make
 * the same input again.
 */
#include "test_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "util/bytes.h"
#include "util/crc32.h"
#include "util/fault.h"

namespace orvex::test {

std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data, int level, int strategy) {
  z_stream z{};
  // Window bits of -15 give bare Deflate with no zlib header or Adler-32, as ZIP and gzip bodies
  // need.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  std::vector<std::uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // With room for deflateBound bytes, one Z_FINISH call completes the stream, so anything but
  // Z_STREAM_END is an error.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::uint8_t> zlib_wrap(const std::vector<std::uint8_t>& data, int level) {
  // n goes in as the capacity and comes back from compress2 as the length written, so out is cut
  // to it.
  uLongf n = compressBound(data.size());
  std::vector<std::uint8_t> out(n);
  if (compress2(out.data(), &n, data.data(), data.size(), level) != Z_OK) throw std::runtime_error("compress2");
  out.resize(n);
  return out;
}

std::vector<std::uint8_t> sample_text(std::size_t size, unsigned seed) {
  static const char* const WORDS[] = {"archive", "stream", "deflate", "block", "the", "of", "record", "plain",
                                      "text", "window", "match", "literal", "length", "distance", "tree", "\n"};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    const char* w = WORDS[rng() % 16];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    out.push_back(' ');
  }
  // The last word may overshoot; the cut gives exactly size bytes, even in mid-word.
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> make_zip(const std::vector<ZipMember>& members) {
  std::vector<std::uint8_t> out, central;
  for (const ZipMember& m : members) {
    const std::vector<std::uint8_t> body = m.deflate ? raw_deflate(m.data) : m.data;
    const std::uint32_t crc = crc32_update(0, m.data);
    // Taken before the local header is appended, since the central entry must point at that
    // header. With a 6-byte name and a 100-byte body in the first member, the second starts at 30
    // + 6 + 100 = 136.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    auto header = [&](std::vector<std::uint8_t>& v, bool central_entry) {
      append_le32(v, central_entry ? 0x02014b50 : 0x04034b50);
      if (central_entry) append_le16(v, 20);
      append_le16(v, 20);
      append_le16(v, 0);
      append_le16(v, m.deflate ? 8 : 0);
      append_le16(v, 0);
      // A DOS date of month 1 and day 1: 1 << 5 | 1 = 0x21. Zero would name a month and day that
      // do not exist.
      append_le16(v, 0x21);
      append_le32(v, crc);
      append_le32(v, static_cast<std::uint32_t>(body.size()));
      append_le32(v, static_cast<std::uint32_t>(m.data.size()));
      append_le16(v, static_cast<std::uint16_t>(m.name.size()));
      append_le16(v, 0);
      if (central_entry) {
        append_le16(v, 0);
        append_le16(v, 0);
        append_le16(v, 0);
        append_le32(v, 0);
        append_le32(v, offset);
      }
      v.insert(v.end(), m.name.begin(), m.name.end());
    };
    header(out, false);
    out.insert(out.end(), body.begin(), body.end());
    header(central, true);
  }
  const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  append_le32(out, 0x06054b50);
  append_le16(out, 0);
  append_le16(out, 0);
  append_le16(out, static_cast<std::uint16_t>(members.size()));
  append_le16(out, static_cast<std::uint16_t>(members.size()));
  append_le32(out, static_cast<std::uint32_t>(central.size()));
  append_le32(out, cd_offset);
  append_le16(out, 0);
  return out;
}

std::vector<std::uint8_t> make_gzip(const std::vector<std::uint8_t>& data, int level) {
  // With the flag byte zero no optional field follows, so the Deflate body starts right at byte
  // 10.
  std::vector<std::uint8_t> out = {0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0, 0, 3};
  const auto body = raw_deflate(data, level);
  out.insert(out.end(), body.begin(), body.end());
  append_le32(out, crc32_update(0, data));
  append_le32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

void RawCodec::analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t, AnalysisAttempt& out) const {
  ++analyses;
  input_given += input.size();
  // Stands for attempts that fail; a finished stream narrows it to the bytes used.
  out.input_read = input.size();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return;
  std::vector<std::uint8_t> scratch(65536);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    // Checked once per scratch buffer, so output can pass the limit by up to 65536 bytes: a limit
    // of 100000 stops at 131072 at the latest.
    if (z.total_out > plain_limit) break;
  }
  out.plain_decoded = z.total_out;
  const std::uint64_t consumed = z.total_in;
  // The compressed bytes serve as the plain text here, so their count is held to the same limit as
  // the decoded size.
  out.plain_peak = std::max<std::uint64_t>(z.total_out, consumed);
  out.limit_reached = z.total_out > plain_limit || consumed > plain_limit;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || consumed > plain_limit) return;
  out.input_read = consumed;
  DeflateAnalysis a;
  a.plain.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(consumed));
  a.compressed_length = consumed;
  out.analysis = std::move(a);
}

RebuildOutcome RawCodec::rebuild(ByteSpan plain, ByteSpan record) const {
  RebuildOutcome out;
  if (!record.empty()) {
    out.error = "unexpected record";
    return out;
  }
  out.deflate.assign(plain.begin(), plain.end());
  return out;
}

void FaultCodec::analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
                         AnalysisAttempt& out) const {
  muted_during_call = FAULT_REPORT_MUTED;
  if (fault_analyze) {
    // Written before the fault, so the count is already in out when the call breaks off.
    out.plain_decoded = 100;
    internal_fault("index out of range in the test double");
  }
  RawCodec::analyze(input, plain_limit, chain_limit, out);
}

RebuildOutcome FaultCodec::rebuild(ByteSpan plain, ByteSpan record) const {
  muted_during_call = FAULT_REPORT_MUTED;
  if (fault_rebuild) internal_fault("index out of range in the test double");
  return RawCodec::rebuild(plain, record);
}

void RecordSizeCodec::analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
                              AnalysisAttempt& out) const {
  RawCodec::analyze(input, plain_limit, chain_limit, out);
  if (!out.analysis) return;
  // Signed, so a negative extra cannot wrap: length 1000 with extra -600 gives -100, held to 0,
  // and with extra 20 gives 520 bytes.
  const std::int64_t q = static_cast<std::int64_t>(out.analysis->compressed_length / 2) + extra_;
  out.analysis->record.assign(static_cast<std::size_t>(q < 0 ? 0 : q), 0xAB);
}

// Ignores the record, which RawCodec::rebuild would refuse for not being empty.
RebuildOutcome RecordSizeCodec::rebuild(ByteSpan plain, ByteSpan) const {
  RebuildOutcome out;
  out.deflate.assign(plain.begin(), plain.end());
  return out;
}

// data must have at least 4 bytes. Each of the 32 flips is tried on a copy to learn its effect on
// the CRC.
void forge_crc(std::vector<std::uint8_t>& data, std::uint32_t target) {
  // CRC-32 is affine over GF(2): flipping bit b of the last four bytes changes
  // the CRC by a fixed vector; solve for the flips that reach the target.
  const std::size_t n = data.size();
  std::uint32_t basis[32];
  const std::uint32_t base = crc32_update(0, data);
  for (int b = 0; b < 32; ++b) {
    std::vector<std::uint8_t> t = data;
    // Bit 13 lies in byte n - 3 (13 / 8 = 1) at position 5.
    t[n - 4 + b / 8] ^= static_cast<std::uint8_t>(1u << (b % 8));
    basis[b] = crc32_update(0, t) ^ base;
  }
  // Gaussian elimination: columns are the 32 flips, rows the CRC bits.
  std::uint64_t rows[32];  // low 32 bits: coefficients, bit 32: right-hand side
  const std::uint32_t want = base ^ target;
  for (int r = 0; r < 32; ++r) {
    std::uint64_t row = 0;
    for (int b = 0; b < 32; ++b)
      if ((basis[b] >> r) & 1) row |= std::uint64_t{1} << b;
    if ((want >> r) & 1) row |= std::uint64_t{1} << 32;
    rows[r] = row;
  }
  int rank = 0;
  int pivot_of[32];
  for (int col = 0; col < 32; ++col) {
    int p = -1;
    for (int r = rank; r < 32; ++r)
      if ((rows[r] >> col) & 1) { p = r; break; }
    if (p < 0) continue;
    std::swap(rows[p], rows[rank]);
    // Clearing above the pivot too leaves each row with its own pivot, so bit 32 is the flip's
    // value and no back substitution follows.
    for (int r = 0; r < 32; ++r)
      if (r != rank && ((rows[r] >> col) & 1)) rows[r] ^= rows[rank];
    pivot_of[rank] = col;
    ++rank;
  }
  for (int r = 0; r < rank; ++r)
    if ((rows[r] >> 32) & 1) data[n - 4 + pivot_of[r] / 8] ^= static_cast<std::uint8_t>(1u << (pivot_of[r] % 8));
  if (crc32_update(0, data) != target) throw std::runtime_error("forge_crc failed");
}

RebuildOutcome ForgedCodec::rebuild(ByteSpan plain, ByteSpan record) const {
  RebuildOutcome out = RawCodec::rebuild(plain, record);
  // Byte 0 must lie outside the last 4 bytes, which forge_crc rewrites. A refused record also ends
  // here, with no bytes.
  if (out.deflate.size() < 8) return out;
  const std::uint32_t crc = crc32_update(0, out.deflate);
  out.deflate[0] ^= 0x55;
  forge_crc(out.deflate, crc);
  return out;
}

}  // namespace orvex::test

namespace orvex::test {
bool fault_report_muted_now() { return FAULT_REPORT_MUTED; }
}  // namespace orvex::test
