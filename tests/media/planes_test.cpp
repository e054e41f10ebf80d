#include "media/sample_math.h"
#include "media_test_util.h"

namespace orvex::test {
namespace {

AudioParams params(unsigned ch, unsigned bits, bool be = false, bool sgn = false) {
  AudioParams a;
  a.channels = std::uint8_t(ch);
  a.bits = std::uint8_t(bits);
  a.big_endian = be;
  a.is_signed = sgn;
  return a;
}

TEST(SampleMath, WrapsWithoutUndefinedBehaviour) {
  EXPECT_EQ(wrap_add(INT64_MAX, 1), INT64_MIN);
  EXPECT_EQ(wrap_sub(INT64_MIN, 1), INT64_MAX);
  EXPECT_EQ(wrap_mul(INT64_MAX, 2), -2);
  EXPECT_EQ(wrap_neg(INT64_MIN), INT64_MIN);
  EXPECT_EQ(sign_extend(0x800000, 24), -8388608);
  EXPECT_EQ(sign_extend(0x7FFFFF, 24), 8388607);
  EXPECT_EQ(sign_extend(0xFF, 8), -1);
  EXPECT_EQ(sign_extend(0xFFFFFFFFu, 32), -1);
}

TEST(Shuffle, PlaneLayout) {
  // 16-bit LE stereo: left low, left high, right low, right high.
  Bytes pcm = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14};
  std::vector<std::uint32_t> st;
  Bytes out;
  shuffle_encode(pcm, params(2, 16), 2, false, st, out);
  EXPECT_EQ(out, (Bytes{0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14}));
  // 8-bit unsigned mono keeps the raw bytes (no -128 shift).
  Bytes mono = {0, 128, 255, 7};
  shuffle_encode(mono, params(1, 8), 4, false, st, out);
  EXPECT_EQ(out, mono);
}

TEST(Shuffle, DeltaWrapsAndCarriesAcrossPieces) {
  // 0xFFFF then 0x0001 stores 0x0002.
  Bytes pcm = {0xFF, 0xFF, 0x01, 0x00};
  std::vector<std::uint32_t> st(1, 0);
  Bytes out;
  shuffle_encode(pcm, params(1, 16), 2, true, st, out);
  EXPECT_EQ(out, (Bytes{0xFF, 0x02, 0xFF, 0x00}));
  // The next piece's first delta is against 0x0001.
  Bytes next = {0x05, 0x00};
  shuffle_encode(next, params(1, 16), 1, true, st, out);
  EXPECT_EQ(out, (Bytes{0x04, 0x00}));
}

TEST(Shuffle, RoundTripEveryFormat) {
  for (unsigned ch : {1u, 2u, 3u, 6u, 8u})
    for (unsigned bits : {8u, 16u, 24u, 32u})
      for (bool be : {false, true})
        for (bool delta : {false, true}) {
          AudioParams a = params(ch, bits, be, bits == 8 && be);
          std::size_t frames = 1000;
          Bytes pcm = random_bytes(frames * a.frame_bytes(), ch * 100 + bits);
          std::vector<std::uint32_t> s1(ch, 0), s2(ch, 0);
          Bytes planes, back, all_back;
          // Two pieces, so the delta state crosses a boundary.
          for (std::size_t start : {std::size_t(0), std::size_t(600)}) {
            std::size_t n = start ? 400 : 600;
            ByteSpan piece = ByteSpan(pcm).subspan(start * a.frame_bytes(), n * a.frame_bytes());
            shuffle_encode(piece, a, n, delta, s1, planes);
            ASSERT_EQ(planes.size(), piece.size());
            shuffle_decode(planes, a, n, delta, s2, back);
            all_back.insert(all_back.end(), back.begin(), back.end());
          }
          EXPECT_EQ(all_back, pcm) << ch << " " << bits << " " << be << " " << delta;
        }
}

TEST(Pcm, SampleMapping) {
  ChannelSamples ch;
  // 8-bit unsigned: byte - 128; back: XOR 0x80.
  Bytes u8 = {0, 128, 255};
  deinterleave_pcm(u8, params(1, 8), 3, ch);
  EXPECT_EQ(ch[0], (std::vector<std::int64_t>{-128, 0, 127}));
  Bytes back;
  interleave_pcm(ch, params(1, 8), 3, back);
  EXPECT_EQ(back, u8);
  // 8-bit signed.
  deinterleave_pcm(u8, params(1, 8, false, true), 3, ch);
  EXPECT_EQ(ch[0], (std::vector<std::int64_t>{0, -128, -1}));
  // 24-bit big-endian: high byte first, sign from bit 23.
  Bytes be24 = {0x80, 0x00, 0x01, 0x7F, 0xFF, 0xFF};
  deinterleave_pcm(be24, params(1, 24, true), 2, ch);
  EXPECT_EQ(ch[0], (std::vector<std::int64_t>{-8388607, 8388607}));
  interleave_pcm(ch, params(1, 24, true), 2, back);
  EXPECT_EQ(back, be24);
  // 16-bit stereo LE, channel order.
  Bytes st = {0x01, 0x80, 0xFF, 0x7F};
  deinterleave_pcm(st, params(2, 16), 1, ch);
  EXPECT_EQ(ch[0][0], -32767);
  EXPECT_EQ(ch[1][0], 32767);
  // Only the low bits go back: an out-of-range sample never misbehaves.
  ChannelSamples wide = {{INT64_MIN, -1, 0x1234567890}};
  interleave_pcm(wide, params(1, 32), 3, back);
  EXPECT_EQ(back, (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x78, 0x56, 0x34}));
}

TEST(Pcm, RoundTripEveryFormat) {
  for (unsigned c : {1u, 2u, 5u, 8u})
    for (unsigned bits : {8u, 16u, 24u, 32u})
      for (bool be : {false, true})
        for (bool sgn : {false, true}) {
          AudioParams a = params(c, bits, be, sgn);
          Bytes pcm = random_bytes(333 * a.frame_bytes(), c + bits);
          ChannelSamples ch = make_channel_buffers(333, c);
          deinterleave_pcm(pcm, a, 333, ch);
          for (auto& v : ch)
            for (auto s : v) {
              ASSERT_GE(s, -(std::int64_t(1) << (bits - 1)));
              ASSERT_LT(s, std::int64_t(1) << (bits - 1));
            }
          Bytes back;
          interleave_pcm(ch, a, 333, back);
          EXPECT_EQ(back, pcm);
        }
}

ImageParams image(std::uint32_t w, std::uint32_t h, std::uint8_t bpp, std::uint32_t stride) {
  ImageParams p;
  p.width = w;
  p.height = h;
  p.bits_per_pixel = bpp;
  p.stride = stride;
  return p;
}

TEST(Med, PredictionCases) {
  // A 2x2 8-bit image: a = left, b = up, c = up-left of pixel (1, 1).
  struct Case {
    std::uint8_t a, b, c, x, residual;
  } cases[] = {{10, 200, 5, 200, 0}, {10, 200, 250, 10, 0}, {10, 200, 100, 110, 0}, {10, 200, 100, 3, 149}};
  for (const Case& k : cases) {
    // Stride 4 (2 pixels + 2 fill bytes).
    Bytes px = {k.c, k.b, 0xA1, 0xA2, k.a, k.x, 0xB1, 0xB2};
    Bytes f = med_encode(px, image(2, 2, 8, 4));
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[3], k.residual);
    EXPECT_EQ(f[0], k.c);  // first byte predicted from 0
    EXPECT_EQ((Bytes(f.begin() + 4, f.end())), (Bytes{0xA1, 0xA2, 0xB1, 0xB2}));
    EXPECT_EQ(med_decode(f, image(2, 2, 8, 4)), px);
  }
  // Residuals wrap: x = 3 after 250 stores 9.
  Bytes row = {250, 3, 0, 0};
  Bytes f = med_encode(row, image(2, 1, 8, 4));
  EXPECT_EQ(f[1], 9);
}

TEST(Med, ColourPlanesAndFill) {
  // 24-bit, width 3, stride 12: three planes of 3*h bytes, then 3 fill bytes per row.
  std::uint32_t h = 4;
  Bytes px = random_bytes(12 * h, 5);
  Bytes f = med_encode(px, image(3, h, 24, 12));
  for (std::uint32_t y = 0; y < h; ++y)
    EXPECT_EQ((Bytes(f.begin() + 36 + 3 * y, f.begin() + 39 + 3 * y)), (Bytes(px.begin() + 12 * y + 9, px.begin() + 12 * y + 12)));
  // The first byte of plane 0 is blue minus green.
  EXPECT_EQ(f[0], std::uint8_t(px[0] - px[1]));
  EXPECT_EQ(f[12], px[1]);                     // plane 1 starts with green as it is
  EXPECT_EQ(f[24], std::uint8_t(px[2] - px[1]));  // plane 2: red minus green
  EXPECT_EQ(med_decode(f, image(3, h, 24, 12)), px);
}

TEST(Med, RoundTripShapes) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t bpp;
    std::uint32_t extra;
  } cases[] = {{1, 1, 8, 3}, {1, 50, 24, 1}, {50, 1, 32, 0}, {17, 13, 24, 5}, {64, 64, 32, 0}, {33, 40, 8, 3}};
  for (const Case& c : cases) {
    std::uint32_t stride = c.w * (c.bpp / 8) + c.extra;
    Bytes px = random_bytes(std::size_t(stride) * c.h, c.w * c.h);
    Bytes f = med_encode(px, image(c.w, c.h, c.bpp, stride));
    ASSERT_EQ(f.size(), px.size());
    EXPECT_EQ(med_decode(f, image(c.w, c.h, c.bpp, stride)), px) << c.w << "x" << c.h;
  }
  // A one-column image predicts from above.
  Bytes col = {5, 7, 10, 0};
  Bytes f = med_encode(col, image(1, 4, 8, 1));
  EXPECT_EQ(f, (Bytes{5, 2, 3, std::uint8_t(0 - 10)}));
}

}  // namespace
}  // namespace orvex::test
