/*
 * Turns a reconstruction record into bytes and back, one field after another in a fixed order. The
 * encoder and the decoder mirror each other: as nothing in the bytes names a field, each must
 * visit the same fields in the same order and under the same conditions. Small numbers get a width
 * code in front, and the corrections are packed several to a byte when their values are small.
 * Decoding goes through a reader that remembers its first failure, so the fields are read straight
 * through and the outcome is checked once at the end.
 */
#include "deftrace/reconstruction_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace orvex::deftrace {

// The doubled braces print as single literal braces, enum values are cast to int to print as
// numbers, and the hash mask is shown in hex with its 0x prefix.
std::string deftrace_params_debug(const DeftraceParams& p) {
  return fmt::format(
      "DeftraceParams {{ matches_to_start: {}, beyond_max_dist: {}, window_bits: {}, strategy: {}, nice_length: {}, "
      "add_policy: ({}, {}), max_token_count: {}, zlib_compatible: {}, max_dist_3_matches: {}, matching_type: ({}, "
      "{}, {}), max_chain: {}, min_len: {}, hash_algorithm: ({}, {:#x}, {}), huffman_kind: {} }}",
      p.matches_to_start, p.beyond_max_dist, p.window_bits, static_cast<int>(p.strategy), p.nice_length,
      static_cast<int>(p.add_policy.tag), p.add_policy.limit, p.max_token_count, p.zlib_compatible,
      p.max_dist_3_matches, static_cast<int>(p.matching_type.tag), p.matching_type.good_length,
      p.matching_type.max_lazy, p.max_chain, p.min_len, static_cast<int>(p.hash_algorithm.tag),
      p.hash_algorithm.hash_mask, p.hash_algorithm.hash_shift, p.huffman_kind);
}

namespace {

// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 gives 0x34, 0x12. Higher bytes are
// dropped without notice, so the caller must pick n large enough.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes a width code and then the value in the fewest of 1, 2 or 4 bytes; 300 becomes 2, 0x2C,
// 0x01. Only even codes are written, while the reader also takes odd ones, which carry an offset.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  if (v < 256) {
    out.push_back(4);
    put_le(out, v, 1);
  } else if (v < 65536) {
    out.push_back(2);
    put_le(out, v, 2);
  } else {
    out.push_back(0);
    put_le(out, v, 4);
  }
}

// The codes differ from those of put_u32: 4 means one byte there and two bytes here. A field
// written with one function must be read with the matching reader method.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  if (v < 256) {
    out.push_back(6);
    put_le(out, v, 1);
  } else if (v < 65536) {
    out.push_back(4);
    put_le(out, v, 2);
  } else if (v < (1ull << 32)) {
    out.push_back(2);
    put_le(out, v, 4);
  } else {
    out.push_back(0);
    put_le(out, v, 8);
  }
}

// Packing for a largest value: m = 5 (bits) .. 1 (nibbles), 0 for raw bytes.
int packing_for(std::uint32_t largest) {
  if (largest <= 1) return 5;
  if (largest == 2) return 4;
  if (largest == 3) return 3;
  if (largest <= 5) return 2;
  if (largest <= 15) return 1;
  return 0;
}

// Both tables are indexed by the packing m. The base raised to the number of values per byte never
// passes 256 (3^5 = 243, 6^3 = 216), so a full group of digits always fits one byte.
constexpr std::uint32_t VALUES_PER_BYTE[6] = {1, 2, 3, 4, 5, 8};
constexpr std::uint32_t DIGIT_BASE[6] = {256, 16, 6, 4, 3, 2};

}  // namespace

// Writes a header byte, an optional offset and then the values as digits of a small base. The
// header is 2m without an offset and 2m - 1 with one. For 7, 8, 7, 8, 8, 7 the largest value gives
// m = 1 but the range of 1 gives m = 5, so the output is 9, 7 and 26, where 26 holds the bits 0,
// 1, 0, 1, 1, 0 from the lowest up.
void write_packed_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  // Runs this short carry no header. The reader makes the same choice from the count alone, so the
  // two limits must stay equal.
  if (n <= 2) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return;
  }
  const std::uint8_t largest = *std::max_element(bytes.begin(), bytes.end());
  const std::uint8_t smallest = *std::min_element(bytes.begin(), bytes.end());
  int m = packing_for(largest);
  std::uint8_t offset = 0;
  // The offset costs a byte, so it is used only for six or more values and only when it gives a
  // denser packing. That also means m is at least 1 inside the branch, so 2m - 1 cannot go below
  // zero.
  if (n >= 6 && packing_for(largest - smallest) > m) {
    m = packing_for(largest - smallest);
    offset = smallest;
    out.push_back(static_cast<std::uint8_t>(2 * m - 1));
    out.push_back(offset);
  } else {
    out.push_back(static_cast<std::uint8_t>(2 * m));
  }
  if (m == 0) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return;
  }
  const std::uint32_t per = VALUES_PER_BYTE[m];
  const std::uint32_t base = DIGIT_BASE[m];
  // The first value of a group becomes the lowest digit. The last group may be short; its missing
  // digits count as zero, and the reader drops them because it knows n.
  for (std::size_t i = 0; i < n; i += per) {
    std::uint32_t v = 0;
    std::uint32_t scale = 1;
    for (std::uint32_t k = 0; k < per && i + k < n; ++k) {
      v += (bytes[i + k] - offset) * scale;
      scale *= base;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
}

std::vector<std::uint8_t> encode_reconstruction_data(const ReconstructionData& data) {
  const DeftraceParams& p = data.params;
  std::vector<std::uint8_t> out;
  // The fields, the length and the packing header take at most 60 bytes together, and packing
  // never enlarges the values, so this one allocation is enough.
  out.reserve(64 + data.corrections.size());
  out.push_back(p.matches_to_start ? 1 : 0);
  out.push_back(p.beyond_max_dist ? 1 : 0);
  put_u32(out, p.window_bits);
  out.push_back(static_cast<std::uint8_t>(p.strategy));
  put_u32(out, p.nice_length);
  out.push_back(static_cast<std::uint8_t>(p.add_policy.tag));
  // The limit is present only for the two policies that use it. The decoder repeats this
  // condition, and a change on one side alone would shift all fields after it.
  if (p.add_policy.tag == AddPolicyTag::AddFirst || p.add_policy.tag == AddPolicyTag::AddFirstAndLast) {
    put_le(out, p.add_policy.limit, 2);
  }
  put_le(out, p.max_token_count, 2);
  out.push_back(p.zlib_compatible ? 1 : 0);
  put_u32(out, p.max_dist_3_matches);
  out.push_back(static_cast<std::uint8_t>(p.matching_type.tag));
  if (p.matching_type.tag == MatchingTypeTag::Lazy) {
    put_le(out, p.matching_type.good_length, 2);
    put_le(out, p.matching_type.max_lazy, 2);
  }
  put_u32(out, p.max_chain);
  put_u32(out, p.min_len);
  out.push_back(static_cast<std::uint8_t>(p.hash_algorithm.tag));
  if (p.hash_algorithm.tag == HashAlgorithmTag::Zlib) {
    put_le(out, p.hash_algorithm.hash_mask, 2);
    put_u32(out, p.hash_algorithm.hash_shift);
  }
  out.push_back(p.huffman_kind);
  const std::uint64_t len = data.corrections.size();
  // The value 255 is the escape to the long form, so a length of exactly 255 must take it too and
  // is written as 255, 6, 255.
  if (len < 255) {
    out.push_back(static_cast<std::uint8_t>(len));
  } else {
    out.push_back(255);
    put_u64(out, len);
  }
  write_packed_bytes(out, data.corrections);
  return out;
}

namespace {

// Once a read fails, ok_ stays false, the position stops moving and later reads give zero or an
// empty vector. Callers can therefore read on and test ok() at the end.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  std::uint64_t le(int n) {
    if (!ok_ || remaining() < static_cast<std::size_t>(n)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += static_cast<std::size_t>(n);
    return v;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(le(1)); }
  // Only the lowest bit counts, so 3 reads as true although the encoder writes just 0 or 1.
  bool boolean() { return (byte() & 1) != 0; }

  std::uint32_t u32() {
    const std::uint8_t width = byte();
    switch (width) {
      case 0: return static_cast<std::uint32_t>(le(4));
      case 1: {
        // The offset is read in its own statement because the order in which the operands of + are
        // evaluated is not fixed, and the bytes must be taken in sequence.
        const std::uint32_t offset = static_cast<std::uint32_t>(le(4));
        return offset + static_cast<std::uint32_t>(le(2));
      }
      case 2: return static_cast<std::uint32_t>(le(2));
      case 3: {
        const std::uint32_t offset = static_cast<std::uint32_t>(le(4));
        return offset + static_cast<std::uint32_t>(le(1));
      }
      case 4: return static_cast<std::uint32_t>(le(1));
      default: ok_ = false; return 0;
    }
  }

  std::uint64_t u64() {
    const std::uint8_t width = byte();
    switch (width) {
      case 0: return le(8);
      case 1: { const std::uint64_t o = le(8); return o + le(4); }
      case 2: return le(4);
      case 3: { const std::uint64_t o = le(8); return o + le(2); }
      case 4: return le(2);
      case 5: { const std::uint64_t o = le(8); return o + le(1); }
      case 6: return le(1);
      default: ok_ = false; return 0;
    }
  }

  void fail() { ok_ = false; }

  // Undoes write_packed_bytes. The count n comes from the caller since the run does not store it.
  std::vector<std::uint8_t> packed(std::uint64_t n) {
    std::vector<std::uint8_t> out;
    if (!ok_) return out;
    if (n <= 2) {
      if (remaining() < n) {
        ok_ = false;
        return out;
      }
      out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
      pos_ += n;
      return out;
    }
    const std::uint8_t h = byte();
    if (!ok_ || h > 10) {
      ok_ = false;
      return out;
    }
    std::uint8_t offset = 0;
    if (h & 1) offset = byte();
    // Maps both header forms to the packing: 9 and 10 give 5, 1 and 2 give 1, and 0 gives 0.
    const int m = (h + 1) / 2;
    const std::uint64_t per = VALUES_PER_BYTE[m];
    // Rounds up to whole bytes: 10 values at 8 per byte need 2. The cap on the length in
    // decode_reconstruction_data keeps this sum from wrapping.
    const std::uint64_t packed_bytes = (n + per - 1) / per;
    // Checked before anything is allocated: the count comes from the record.
    if (!ok_ || remaining() < packed_bytes) {
      ok_ = false;
      return out;
    }
    out.reserve(n);
    if (m == 0) {
      for (std::uint64_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(bytes_[pos_ + i] + offset));
      pos_ += n;
      return out;
    }
    const std::uint32_t base = DIGIT_BASE[m];
    for (std::uint64_t i = 0; i < packed_bytes; ++i) {
      std::uint32_t v = bytes_[pos_ + i];
      // Takes digits from the lowest up and stops at n values, so the padding digits of the last
      // byte are not returned.
      for (std::uint64_t k = 0; k < per && out.size() < n; ++k) {
        out.push_back(static_cast<std::uint8_t>(v % base + offset));
        v /= base;
      }
    }
    pos_ += packed_bytes;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

DeftraceError invalid_record() {
  return make_error_with_context(ExitCode::InvalidCompressedWrapper, "invalid reconstruction data");
}

}  // namespace

DtResult<ReconstructionData> decode_reconstruction_data(std::span<const std::uint8_t> bytes) {
  RecordReader r(bytes);
  ReconstructionData d;
  DeftraceParams& p = d.params;
  p.matches_to_start = r.boolean();
  p.beyond_max_dist = r.boolean();
  p.window_bits = r.u32();
  p.strategy = static_cast<Strategy>(r.byte() & 3);
  p.nice_length = r.u32();
  // Larger values wrap around, so 6 reads as 0, while 5 and 11 both give 5, which is no policy and
  // fails the record.
  const std::uint8_t policy = static_cast<std::uint8_t>(r.byte() % 6);
  if (policy == 5) r.fail();
  p.add_policy.tag = static_cast<AddPolicyTag>(policy);
  p.add_policy.limit = 0;
  if (p.add_policy.tag == AddPolicyTag::AddFirst || p.add_policy.tag == AddPolicyTag::AddFirstAndLast) {
    p.add_policy.limit = static_cast<std::uint16_t>(r.le(2));
  }
  p.max_token_count = static_cast<std::uint16_t>(r.le(2));
  p.zlib_compatible = r.boolean();
  p.max_dist_3_matches = r.u32();
  p.matching_type = MatchingType{};
  if (r.byte() & 1) {
    p.matching_type.tag = MatchingTypeTag::Lazy;
    p.matching_type.good_length = static_cast<std::uint16_t>(r.le(2));
    p.matching_type.max_lazy = static_cast<std::uint16_t>(r.le(2));
  }
  p.max_chain = r.u32();
  p.min_len = r.u32();
  const std::uint8_t hash = static_cast<std::uint8_t>(r.byte() & 15);
  if (hash > 7) r.fail();
  p.hash_algorithm = HashAlgorithm{};
  // A rejected hash still gets a tag inside the accepted range, so the code below never works with
  // an unlisted value before the failure is reported.
  p.hash_algorithm.tag = static_cast<HashAlgorithmTag>(hash > 7 ? 0 : hash);
  if (p.hash_algorithm.tag == HashAlgorithmTag::Zlib) {
    p.hash_algorithm.hash_mask = static_cast<std::uint16_t>(r.le(2));
    p.hash_algorithm.hash_shift = r.u32();
  }
  p.huffman_kind = static_cast<std::uint8_t>(r.byte() & 3);
  std::uint64_t len = r.byte();
  if (len == 255) len = r.u64();
  if (len > 0x7FFFFFFFFFFFEull) r.fail();
  d.corrections = r.packed(len);
  // This single test covers short reads, rejected values and bytes left over.
  if (!r.ok() || !r.at_end()) return invalid_record();
  return d;
}

}  // namespace orvex::deftrace
