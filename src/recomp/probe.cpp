// Container recognition and the search for places where Deflate streams start.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/positional.h"
#include "recomp/recomp.h"
#include "util/bytes.h"

namespace orvex {

const char* deflate_container_name(DeflateContainer container) {
  switch (container) {
    case DeflateContainer::Zip: return "ZIP";
    case DeflateContainer::Pdf: return "PDF";
    case DeflateContainer::Gzip: return "GZIP";
    case DeflateContainer::None: break;
  }
  return "";
}

// The length is the whole file's size while head is only its first bytes. Both size bounds are
// inclusive, and a head shorter than a signature does not match it.
DeflateContainer looks_like_deflate_container(ByteSpan head, std::uint64_t length) {
  if (length < RECOMP_MIN_FILE_BYTES || length > RECOMP_MAX_FILE_BYTES) return DeflateContainer::None;
  auto starts = [&](std::string_view sig) {
    return head.size() >= sig.size() && std::memcmp(head.data(), sig.data(), sig.size()) == 0;
  };
  if (starts(std::string_view("PK\x03\x04", 4))) return DeflateContainer::Zip;
  if (starts("%PDF-")) return DeflateContainer::Pdf;
  if (starts(std::string_view("\x1f\x8b\x08", 3))) return DeflateContainer::Gzip;
  return DeflateContainer::None;
}

DeflateContainer probe_deflate_container(platform::File& file, std::uint64_t length) {
  // Checked before reading, so a file of the wrong size costs no I/O.
  if (length < RECOMP_MIN_FILE_BYTES || length > RECOMP_MAX_FILE_BYTES) return DeflateContainer::None;
  std::array<std::uint8_t, 8> head{};
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the head is full or a read of 0
  // marks the end of the file.
  while (got < head.size()) {
    auto n = platform::read_at(file, got, std::span(head).subspan(got));
    if (!n) return DeflateContainer::None;
    if (*n == 0) break;
    got += *n;
  }
  // Callers go on with read_whole_file, which starts at the current position.
  if (!platform::seek_to(file, 0)) return DeflateContainer::None;
  return looks_like_deflate_container(ByteSpan(head.data(), got), length);
}

Result<std::vector<std::uint8_t>> read_whole_file(platform::File& file, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = file.read(std::span(bytes).subspan(got));
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    got += *n;
  }
  // A file that shrank gives a shorter vector, not an error; the caller sees it by comparing the
  // size with length.
  bytes.resize(got);
  return bytes;
}

namespace {

bool has_at(ByteSpan bytes, std::uint64_t pos, std::string_view what) {
  // The first test keeps the subtraction from wrapping when pos lies past the end.
  return pos <= bytes.size() && bytes.size() - pos >= what.size() &&
         std::memcmp(bytes.data() + pos, what.data(), what.size()) == 0;
}

// Every position where a ZIP structure signature ("PK" 01 02, 03 04, 05 06 or
// 07 08) starts, in one pass.
std::vector<std::uint64_t> zip_signatures(ByteSpan bytes) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
    const std::uint8_t a = bytes[i + 2], b = bytes[i + 3];
    if ((a == 1 && b == 2) || (a == 3 && b == 4) || (a == 5 && b == 6) || (a == 7 && b == 8)) out.push_back(i);
  }
  return out;
}

// The vector must be ascending, which both callers get by scanning forward. With {10, 50}, pos 50
// gives 50 and pos 51 gives none.
std::uint64_t next_at_or_after(const std::vector<std::uint64_t>& sorted, std::uint64_t pos, std::uint64_t none) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), pos);
  return it == sorted.end() ? none : *it;
}

std::vector<DeflateCandidate> zip_starts(ByteSpan bytes) {
  std::vector<DeflateCandidate> out;
  const std::uint64_t length = bytes.size();
  // Collected once, so a header of unknown size costs a binary search instead of another scan.
  const std::vector<std::uint64_t> signatures = zip_signatures(bytes);
  std::uint64_t i = 0;
  // 30 bytes is the fixed part of a local header, so every field load below stays in bounds.
  while (i + 30 <= length) {
    const std::uint8_t* p = bytes.data() + i;
    if (!(p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x03 && p[3] == 0x04)) {
      ++i;
      continue;
    }
    if (load_le16(p + 8) == 8) {
      // The data follows the name and the extra field: a header at 100 with a 9-byte name and no
      // extra field gives 139.
      const std::uint64_t s = i + 30 + load_le16(p + 26) + load_le16(p + 28);
      if (s < length) {
        const std::uint16_t flags = load_le16(p + 6);
        const std::uint32_t declared = load_le32(p + 18);
        std::uint64_t limit;
        if ((flags & 0x0008) == 0 && declared != 0 && declared != 0xFFFFFFFF) {
          limit = std::min<std::uint64_t>(length, s + declared);
        } else {
          // Size unknown here (written while streaming, or ZIP64): the data
          // ends at the next structure, normally its data descriptor.
          limit = next_at_or_after(signatures, s, length);
        }
        out.push_back({s, limit});
      }
    }
    // Steps over the signature only, so headers inside this member's data are found too; the
    // commit loop drops candidates that fall inside an accepted stream.
    i += 4;
  }
  return out;
}

std::vector<DeflateCandidate> pdf_starts(ByteSpan bytes) {
  const std::uint64_t length = bytes.size();
  // First pass: every "stream" keyword, and which are the "endstream" that close a stream.
  std::vector<std::uint64_t> keywords;
  std::vector<std::uint64_t> endstreams;
  static constexpr std::string_view KEYWORD = "stream";
  const auto* begin = bytes.data();
  const auto* end = bytes.data() + bytes.size();
  const auto* p = begin;
  while (true) {
    p = std::search(p, end, KEYWORD.begin(), KEYWORD.end());
    if (p == end) break;
    const std::uint64_t at = static_cast<std::uint64_t>(p - begin);
    keywords.push_back(at);
    // "endstream" at 200 is found as "stream" at 203, and 200 is stored so that the limit excludes
    // the whole word.
    if (at >= 3 && has_at(bytes, at - 3, "end")) endstreams.push_back(at - 3);
    p += KEYWORD.size();
  }
  // A second pass, because a stream's limit is an "endstream" that lies after its keyword.
  std::vector<DeflateCandidate> out;
  for (std::uint64_t at : keywords) {
    std::uint64_t j = at + KEYWORD.size();
    if (j < length && bytes[j] == 0x0D) ++j;
    if (j < length && bytes[j] == 0x0A) ++j;
    if (j + 2 >= length) continue;
    const std::uint8_t cmf = bytes[j], flg = bytes[j + 1];
    // Accepts a zlib header only: method 8, window at most 32 KiB, no preset dictionary, and a
    // multiple of 31. For 78 9C, 0x789C is 30876 = 31 * 996.
    if ((cmf & 0x8F) != 8 || (flg & 0x20) != 0 || (cmf * 256u + flg) % 31 != 0) continue;
    // The analysis takes bare Deflate data, so the zlib header stays in the raw bytes before it.
    const std::uint64_t s = j + 2;
    out.push_back({s, next_at_or_after(endstreams, s, length)});
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> gzip_member_data_start(ByteSpan bytes, std::uint64_t from) {
  if (from > bytes.size()) return std::nullopt;
  const ByteSpan m = bytes.subspan(static_cast<std::size_t>(from));
  const std::uint64_t length = m.size();
  // A header of 10 bytes and a trailer of 8 need at least 18, which also covers the load at offset
  // 10.
  if (length <= 17 || m[0] != 0x1F || m[1] != 0x8B || m[2] != 0x08) return std::nullopt;
  const std::uint8_t flags = m[3];
  std::uint64_t end = 10;
  // The extra field has a 2-byte length before it: length 6 gives 18. The result may pass the end,
  // which the later checks catch.
  if (flags & 4) end = 12 + std::uint64_t{load_le16(m.data() + 10)};
  auto after_zero = [&](std::uint64_t pos) -> std::optional<std::uint64_t> {
    for (std::uint64_t k = pos; k < length; ++k)
      if (m[k] == 0) return k + 1;
    return std::nullopt;
  };
  // Name, comment and header CRC follow in this order, so each step must start where the previous
  // one ended.
  if (flags & 8) {
    auto e = after_zero(end);
    if (!e) return std::nullopt;
    end = *e;
  }
  if (flags & 16) {
    auto e = after_zero(end);
    if (!e) return std::nullopt;
    end = *e;
  }
  if (flags & 2) end += 2;
  if (end >= length) return std::nullopt;
  return from + end;
}

std::vector<DeflateCandidate> find_deflate_starts(ByteSpan bytes, DeflateContainer container) {
  switch (container) {
    case DeflateContainer::Zip: return zip_starts(bytes);
    case DeflateContainer::Pdf: return pdf_starts(bytes);
    case DeflateContainer::Gzip: {
      // Only the first member is listed: where the next one starts is known once this one is
      // decoded, and the commit loop then appends it.
      if (auto s = gzip_member_data_start(bytes, 0)) return {{*s, bytes.size()}};
      return {};
    }
    case DeflateContainer::None: break;
  }
  return {};
}

}  // namespace orvex
