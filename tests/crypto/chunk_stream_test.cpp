/*
 * Runs an encrypting writer and the matching decrypting source over memory buffers. Data is cut
 * into chunks of up to 65536 bytes, each stored as a four-byte big-endian length, the ciphertext
 * and a 16-byte tag. The nonce holds a counter and a last-chunk flag, and the header is
 * authenticated with each chunk. The tests check this layout and the round trip, and that cut,
 * extended, reordered or altered streams are refused. A writer needs finish() at the end, since
 * that emits the last chunk.
 */
#include "crypto/chunk_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "util/bytes.h"

namespace orvex {
namespace {

// Sealing and opening need the same key, prefix and header. The fixed fill makes separate
// instances equal, so a test can change one bit in a second instance and know that nothing else
// differs.
struct Fixture {
  Key key;
  std::array<std::uint8_t, NONCE_PREFIX_LEN> prefix{};
  std::array<std::uint8_t, HEADER_AD_LEN> header{};
  Fixture() {
    for (std::size_t i = 0; i < KEY_LEN; ++i) key.data()[i] = std::uint8_t(7 * i + 1);
    for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = std::uint8_t(0xA0 + i);
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = std::uint8_t(i);
  }
};

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = std::uint8_t(x >> 24);
  }
  return v;
}

// Seals data written in pieces of `piece` bytes.
std::vector<std::uint8_t> seal_stream(const Fixture& f, const std::vector<std::uint8_t>& data, std::size_t piece = 1000) {
  std::vector<std::uint8_t> out;
  EncryptWriter w(std::make_unique<VectorSink>(out), f.key, f.prefix, f.header);
  for (std::size_t i = 0; i < data.size(); i += piece)
    EXPECT_TRUE(w.write(ByteSpan(data).subspan(i, std::min(piece, data.size() - i))));
  // Seals what is still held back as the last chunk, even if no data was written.
  EXPECT_TRUE(w.finish());
  return out;
}

// Hands out at most `step` bytes per read, so chunk lengths straddle reads.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(ByteSpan data, std::size_t step) : data_(data), step_(step) {}
  Result<std::size_t> read(MutableByteSpan buf) override {
    // Limiting by the remaining data makes a read at the end return 0, which signals the end. With
    // a step of 3, even a four-byte length takes two reads.
    const std::size_t n = std::min({buf.size(), step_, data_.size() - pos_});
    if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  ByteSpan data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

Result<std::vector<std::uint8_t>> open_stream(const Fixture& f, const std::vector<std::uint8_t>& sealed,
                                              std::size_t step = 1 << 20) {
  DecryptSource src(std::make_unique<TrickleSource>(sealed, step), f.key, f.prefix, f.header);
  std::vector<std::uint8_t> out;
  // Much smaller than a chunk, so one decrypted chunk has to be handed out over several reads:
  // 65536 bytes take at least 14.
  std::uint8_t buf[5000];
  for (;;) {
    auto got = src.read(buf);
    if (!got) return std::move(got).error();
    if (*got == 0) return out;
    out.insert(out.end(), buf, buf + *got);
  }
}

// The chunk lengths found in a sealed stream.
std::vector<std::uint32_t> chunk_lengths(const std::vector<std::uint8_t>& sealed) {
  std::vector<std::uint32_t> lens;
  // Steps from length to length without decrypting: for lengths 65552 and 17 it reads at offsets 0
  // and 65556.
  for (std::size_t pos = 0; pos + 4 <= sealed.size();) {
    lens.push_back(load_be32(sealed.data() + pos));
    pos += 4 + lens.back();
  }
  return lens;
}

struct LayoutCase {
  std::size_t size;
  std::vector<std::uint32_t> lengths;
};

TEST(ChunkStream, ChunkLayoutAndRoundTrip) {
  Fixture f;
  // A stored length is plaintext plus tag, so a full chunk is 65536 + 16 = 65552. An exact
  // multiple ends with a full chunk and no empty one after it, while zero bytes still produce one
  // chunk of 16.
  const LayoutCase cases[] = {
      {0, {16}},
      {1, {17}},
      {65536, {65552}},
      {65537, {65552, 17}},
      {3 * 65536, {65552, 65552, 65552}},
      {3 * 65536 + 5, {65552, 65552, 65552, 21}},
  };
  for (const auto& c : cases) {
    const auto data = pattern(c.size);
    // Pieces smaller than, equal to and larger than a chunk must give the same lengths, as the
    // layout depends only on the total size.
    for (std::size_t piece : {std::size_t(1000), std::size_t(65536), std::size_t(1) << 20}) {
      if (piece == 1000 && c.size > 70000) continue;  // keep it quick
      const auto sealed = seal_stream(f, data, piece);
      EXPECT_EQ(chunk_lengths(sealed), c.lengths) << c.size;
      for (std::size_t step : {std::size_t(3), std::size_t(1) << 20}) {
        auto opened = open_stream(f, sealed, step);
        ASSERT_TRUE(opened) << c.size << " " << opened.error().text();
        EXPECT_EQ(*opened, data);
      }
    }
  }
}

TEST(ChunkStream, LastChunkUsesCounterAndFlag) {
  // 65537 bytes: counter 0 without the flag, then counter 1 with it.
  Fixture f;
  const auto data = pattern(65537);
  const auto sealed = seal_stream(f, data);
  std::vector<std::uint8_t> plain;
  // Opens both chunks by hand, skipping each four-byte length. This succeeds only if the nonces
  // were built with exactly these counters and flags.
  ASSERT_TRUE(aead_open(f.key, chunk_nonce(f.prefix, 0, false), f.header,
                        ByteSpan(sealed).subspan(4, 65552), plain));
  ASSERT_TRUE(aead_open(f.key, chunk_nonce(f.prefix, 1, true), f.header,
                        ByteSpan(sealed).subspan(4 + 65552 + 4, 17), plain));
  EXPECT_EQ(plain.size(), 1u);
}

enum class Expect { Auth, Truncated, Empty, BadSize, Eof };

struct DamageCase {
  const char* what;
  // Takes the stream by value, so each case damages its own copy.
  std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t>);
  Expect expect;
};

TEST(ChunkStream, DamagedStreams) {
  Fixture f;
  const auto data = pattern(3 * 65536 + 100);
  const auto sealed = seal_stream(f, data);
  const std::size_t full = 4 + 65552;
  // After a cut between chunks, the final remaining chunk was sealed without the last flag, so its
  // tag fails. One or three extra bytes are too few for a length. Four make a complete one, so the
  // real last chunk no longer counts as last and fails.
  const DamageCase cases[] = {
      {"cut after a non-last chunk", [](auto s) { s.resize(4 + 65552); return s; }, Expect::Auth},
      {"cut after two chunks", [](auto s) { s.resize(2 * (4 + 65552)); return s; }, Expect::Auth},
      {"one byte appended", [](auto s) { s.push_back(0); return s; }, Expect::Truncated},
      {"three bytes appended", [](auto s) { s.insert(s.end(), 3, 0); return s; }, Expect::Truncated},
      {"four bytes appended", [](auto s) { s.insert(s.end(), {0, 0, 0, 16}); return s; }, Expect::Auth},
      {"a whole chunk appended",
       [](auto s) {
         std::vector<std::uint8_t> c(s.begin() + 4 + 65552, s.begin() + 2 * (4 + 65552));
         s.insert(s.end(), c.begin(), c.end());
         return s;
       },
       Expect::Auth},
      {"chunks 1 and 2 swapped",
       [](auto s) {
         // Both chunks have length 65552, so swapping only the bodies leaves the framing valid;
         // the counter in the nonce exposes the change.
         std::swap_ranges(s.begin() + 4, s.begin() + 4 + 65552, s.begin() + 4 + 65552 + 4);
         return s;
       },
       Expect::Auth},
      {"second chunk dropped",
       [](auto s) {
         s.erase(s.begin() + 4 + 65552, s.begin() + 2 * (4 + 65552));
         return s;
       },
       Expect::Auth},
      {"nothing at all", [](auto) { return std::vector<std::uint8_t>{}; }, Expect::Empty},
      {"cut inside the first length", [](auto s) { s.resize(2); return s; }, Expect::Truncated},
      {"cut inside a chunk", [](auto s) { s.resize(1000); return s; }, Expect::Eof},
      {"length 15", [](auto s) { store_be32(s.data(), 15); return s; }, Expect::BadSize},
      {"length 65553", [](auto s) { store_be32(s.data(), 65553); return s; }, Expect::BadSize},
      {"a flipped ciphertext bit", [](auto s) { s[100] ^= 0x10; return s; }, Expect::Auth},
      {"a flipped tag bit", [](auto s) { s[3 + 65552] ^= 0x01; return s; }, Expect::Auth},
  };
  (void)full;
  for (const auto& c : cases) {
    auto opened = open_stream(f, c.damage(sealed));
    ASSERT_FALSE(opened) << c.what;
    const IoError& e = opened.error();
    switch (c.expect) {
      case Expect::Auth:
        EXPECT_TRUE(e.auth_failed) << c.what << ": " << e.text();
        break;
      case Expect::Truncated:
        EXPECT_EQ(e.kind, IoErrorKind::UnexpectedEof) << c.what;
        EXPECT_EQ(e.text(), "truncated chunk header") << c.what;
        break;
      case Expect::Empty:
        EXPECT_EQ(e.kind, IoErrorKind::UnexpectedEof) << c.what;
        EXPECT_EQ(e.text(), "encrypted stream is empty or truncated") << c.what;
        break;
      // 15 is less than a tag and 65553 is one more than a full chunk.
      case Expect::BadSize:
        EXPECT_EQ(e.kind, IoErrorKind::InvalidData) << c.what;
        EXPECT_EQ(e.text(), "invalid encrypted chunk size") << c.what;
        break;
      // The length promises 65552 bytes, but only 996 follow it.
      case Expect::Eof:
        EXPECT_EQ(e.kind, IoErrorKind::UnexpectedEof) << c.what;
        EXPECT_FALSE(e.auth_failed) << c.what;
        break;
    }
  }
}

TEST(ChunkStream, WrongKeyOrHeaderFailsAuthentication) {
  Fixture f;
  const auto sealed = seal_stream(f, pattern(10));
  Fixture other_key;
  other_key.key.data()[0] ^= 1;
  auto a = open_stream(other_key, sealed);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().auth_failed);
  Fixture other_header;
  // The header is not part of the stored stream, yet one changed bit in it makes the tag fail.
  other_header.header[58] ^= 1;
  auto b = open_stream(other_header, sealed);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().auth_failed);
}

TEST(ChunkStream, EmptyChunkAcceptedWhenAuthentic) {
  Fixture f;
  const auto sealed = seal_stream(f, {});
  ASSERT_EQ(sealed.size(), 4u + 16u);
  auto opened = open_stream(f, sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(ChunkStream, UnfinishedWriterWritesNoLastChunk) {
  Fixture f;
  std::vector<std::uint8_t> out;
  {
    EncryptWriter w(std::make_unique<VectorSink>(out), f.key, f.prefix, f.header);
    ASSERT_TRUE(w.write(pattern(65536 + 10)));
  }
  // The first chunk went out without the last flag because more data followed, and the ten
  // remaining bytes were never written. The reader finds nothing after that chunk, takes it as the
  // last and fails, so an interrupted write cannot pass for a complete stream.
  EXPECT_EQ(chunk_lengths(out), std::vector<std::uint32_t>{65552});
  auto opened = open_stream(f, out);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().auth_failed);
}

}  // namespace
}  // namespace orvex
