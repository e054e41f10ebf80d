// Container recognition and the start search.
#include <gtest/gtest.h>

#include "recomp/recomp.h"
#include "test_codecs.h"
#include "util/bytes.h"

namespace orvex {
namespace {

using test::bytes_of;

// Feeds small hand-made byte strings to the container recognition and to the search for Deflate
// starts, and compares the answers with offsets worked out by hand. Recognition sees just the
// leading bytes and the file length. The search takes a container type and gives starts, each with
// an offset where the compressed data begins and a limit where an analysis has to stop reading.
// The last test checks how far the optional gzip header fields push the data back.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> head, std::size_t size) {
  head.resize(size, 0x20);
  return head;
}

TEST(DeflateProbe, SignaturesAndSizeRange) {
  struct Case {
    std::vector<std::uint8_t> head;
    std::uint64_t length;
    DeflateContainer want;
  };
  // Both ends of the size range are inclusive: 1024 and 0x20000000 bytes pass, while 1023 and
  // 0x20000001 give None despite a right signature. "%PDF" without its dash is not enough, and
  // gzip needs method byte 8 after the two magic bytes.
  const std::vector<Case> cases = {
      {{'P', 'K', 3, 4}, 1024, DeflateContainer::Zip},
      {{'P', 'K', 3, 4}, 1023, DeflateContainer::None},
      {{'P', 'K', 3, 4}, 0x20000000, DeflateContainer::Zip},
      {{'P', 'K', 3, 4}, 0x20000001, DeflateContainer::None},
      {bytes_of("%PDF-1.7"), 5000, DeflateContainer::Pdf},
      {bytes_of("%PDF"), 5000, DeflateContainer::None},
      {{0x1f, 0x8b, 0x08, 0}, 5000, DeflateContainer::Gzip},
      {{0x1f, 0x8b, 0x07, 0}, 5000, DeflateContainer::None},
      {{'P', 'K', 5, 6}, 5000, DeflateContainer::None},
      {{}, 5000, DeflateContainer::None},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_deflate_container(c.head, c.length), c.want) << c.length;
  EXPECT_STREQ(deflate_container_name(DeflateContainer::Zip), "ZIP");
  EXPECT_STREQ(deflate_container_name(DeflateContainer::Pdf), "PDF");
  EXPECT_STREQ(deflate_container_name(DeflateContainer::Gzip), "GZIP");
}

TEST(DeflateStarts, ZipStoredMemberGivesNoStartDeflatedMembersDo) {
  const auto text = test::sample_text(5000);
  const auto zip = test::make_zip({{"a.txt", text, true}, {"b.bin", text, false}, {"c.txt", text, true}});
  const auto starts = find_deflate_starts(zip, DeflateContainer::Zip);
  ASSERT_EQ(starts.size(), 2u);
  // The fixed part of a ZIP local header is 30 bytes and the name "a.txt" adds 5, so the data
  // starts at 35.
  EXPECT_EQ(starts[0].offset, 30u + 5u);
  // The declared compressed size bounds what the analysis may read.
  EXPECT_EQ(starts[0].limit, starts[0].offset + load_le32(zip.data() + 18));
}

TEST(DeflateStarts, ZipWithoutDeclaredSizeEndsAtTheNextSignature) {
  auto zip = test::make_zip({{"a.txt", test::sample_text(4000), true}, {"b.txt", test::sample_text(4000, 2), true}});
  zip[6] |= 0x08;                     // sizes in a data descriptor
  store_le32(zip.data() + 18, 0);     // and none in the local header
  const auto starts = find_deflate_starts(zip, DeflateContainer::Zip);
  ASSERT_EQ(starts.size(), 2u);
  // Without a size the limit falls back to the next local header, which lies 30 header bytes and 5
  // name bytes ("b.txt") before the second start.
  EXPECT_EQ(starts[0].limit, starts[1].offset - 30 - 5);
}

TEST(DeflateStarts, PdfZlibHeaders) {
  struct Case {
    std::string text;
    std::vector<std::uint64_t> want;
  };
  // An offset points past the two-byte zlib header. The two text lines take 9 + 8 bytes and
  // "stream" 6, which makes 23; CR LF and the header lead to 27, a single line end to 26.
  const std::vector<Case> cases = {
      {"%PDF-1.4\n1 0 obj\nstream\r\n\x78\x9c" "abcdef", {27}},
      {"%PDF-1.4\n1 0 obj\nstream\n\x78\xda" "abcdef", {26}},
      {"%PDF-1.4\n1 0 obj\nstream\r\x78\x01" "abcdef", {26}},
      {"%PDF-1.4\n1 0 obj\nstream\n\x78\xbb" "abcdef", {}},   // FDICT set
      {"%PDF-1.4\n1 0 obj\nstream\n\x78\x9d" "abcdef", {}},   // not a multiple of 31
      {"%PDF-1.4\n1 0 obj\nstream\n\x79\x9c" "abcdef", {}},   // not Deflate
      {"%PDF-1.4\nstream\n\x78\x9c", {}},                     // too close to the end
  };
  for (const Case& c : cases) {
    const auto starts = find_deflate_starts(bytes_of(c.text), DeflateContainer::Pdf);
    std::vector<std::uint64_t> got;
    for (const auto& s : starts) got.push_back(s.offset);
    EXPECT_EQ(got, c.want) << c.text;
  }
  // The literals are split because "\x9c" would otherwise swallow the hex digits "da". The first
  // start is 5 + 7 + 2 = 14, and "data\n" ends at 19. The "stream\n" within "endstream\n" is
  // followed by "st", which is no zlib header, so it adds no start.
  const auto two = bytes_of("%PDF\nstream\n\x78\x9c" "data\nendstream\nstream\n\x78\x9c" "more");
  const auto starts = find_deflate_starts(two, DeflateContainer::Pdf);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].limit, 19u);  // at "endstream"
  EXPECT_EQ(starts[1].limit, two.size());
}

TEST(DeflateStarts, GzipHeaderFlags) {
  struct Case {
    std::vector<std::uint8_t> header;
    std::optional<std::uint64_t> want;
  };
  std::vector<std::uint8_t> base = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  auto with = [&](std::uint8_t flags, std::vector<std::uint8_t> tail) {
    auto h = base;
    h[3] = flags;
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
  };
  // Optional fields follow the 10 fixed bytes in the order extra, name, comment, header CRC. With
  // all four flags set that is 10 + (2 + 1) + 2 + 2 + 2 = 19.
  const std::vector<Case> cases = {
      {base, 10},
      {with(8, {'n', 'a', 'm', 'e', 0}), 15},
      {with(4, {3, 0, 1, 2, 3}), 15},
      {with(8 | 16, {'n', 0, 'c', 'c', 0}), 15},
      {with(2, {0xAA, 0xBB}), 12},
      {with(4 | 8 | 16 | 2, {1, 0, 9, 'n', 0, 'c', 0, 0xAA, 0xBB}), 19},
  };
  for (const Case& c : cases) {
    auto file = padded(c.header, 64);
    EXPECT_EQ(gzip_member_data_start(file, 0), c.want);
  }
  EXPECT_EQ(gzip_member_data_start(padded(with(8, {}), 17), 0), std::nullopt);  // 17 bytes are too few
  auto unterminated = with(8, {});
  unterminated.resize(40, 'x');
  EXPECT_EQ(gzip_member_data_start(unterminated, 0), std::nullopt);
  // The extra field claims 65535 bytes in a file of 40, so the header has no end inside the file.
  auto huge_extra = with(4, {0xFF, 0xFF});
  EXPECT_EQ(gzip_member_data_start(padded(huge_extra, 40), 0), std::nullopt);
}

}  // namespace
}  // namespace orvex
