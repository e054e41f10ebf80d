// The encoder's choices: constant and verbatim subframes, wasted bits, stereo
// modes, partition orders, the written size against the plan, and the
// self-check that refuses samples outside their width.
#include <gtest/gtest.h>

#include <random>

#include "bits/bits.h"
#include "oac/oac.h"
#include "oac/oac_detail.h"
#include "oac_test_util.h"

namespace orvex {
namespace {

using namespace oac_detail;

std::uint64_t field(BitReader& r, unsigned n) {
  std::uint64_t v = 0;
  EXPECT_TRUE(r.read(n, v));
  return v;
}

std::vector<std::int64_t> smooth(std::size_t n, std::int64_t scale, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::int64_t> x(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    phase += 0.05;
    x[i] = static_cast<std::int64_t>(std::sin(phase) * static_cast<double>(scale)) + static_cast<std::int64_t>(rng() % 5) - 2;
  }
  return x;
}

TEST(OacEncode, ConstantChannelsUseTheFullWidth) {
  // Mono 16-bit: kind 00 and the value in 16 bits, 18 bits in 3 bytes.
  const auto block = oac_encode_block(OacSamples{{-2, -2, -2, -2}}, 16, 2, false);
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0x3F, 0xFF, 0x80}));
  // Identical non-constant channels: the side is constant 0 in 17 bits, and
  // the mode is LeftSide.
  const auto x = smooth(500, 10000, 1);
  const auto stereo = oac_encode_block(OacSamples{x, x}, 16, 2, false);
  BitReader r(stereo);
  EXPECT_EQ(field(r, 2), static_cast<unsigned>(StereoMode::LeftSide));
  std::vector<std::int64_t> left(500);
  ASSERT_EQ(oac_decode_subframe(r, 500, 16, left.data()), DecodeError::None);
  EXPECT_EQ(left, x);
  EXPECT_EQ(field(r, 2), static_cast<unsigned>(SubframeKind::Constant));
  EXPECT_EQ(field(r, 17), 0u);
  EXPECT_LT(r.bits_left(), 8u);
  EXPECT_EQ(field(r, static_cast<unsigned>(r.bits_left())), 0u);  // zero fill
}

TEST(OacEncode, VerbatimModeWritesEverySample) {
  // All zero in verbatim mode: kind 01, wasted 0, three 16-bit zeros (55 bits).
  const auto block = oac_encode_block(OacSamples{{0, 0, 0}}, 16, 1, true);
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0x40, 0, 0, 0, 0, 0, 0}));
  // Two channels: Independent, then two verbatim subframes.
  const auto x = smooth(100, 3000, 2);
  const auto stereo = oac_encode_block(OacSamples{x, x}, 16, 2, true);
  BitReader r(stereo);
  EXPECT_EQ(field(r, 2), static_cast<unsigned>(StereoMode::Independent));
  EXPECT_EQ(field(r, 2), static_cast<unsigned>(SubframeKind::Verbatim));
  EXPECT_EQ(stereo.size(), (2 + 2 * (7 + 100 * 16) + 7) / 8);
  auto back = oac_decode_block(stereo, 2, 16, 100);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (OacSamples{x, x}));
}

TEST(OacEncode, WastedBits) {
  struct Case {
    std::vector<std::int64_t> samples;
    unsigned width;
    unsigned wasted;
  };
  const std::vector<Case> cases = {
      {{8, -16, 24, 40, -8}, 16, 3},  // multiples of 8, not all of 16
      {{0, -128, 0, -128}, 8, 7},     // as many as the width allows
      {{0, 16, 0, 32}, 4, 3},         // capped at width - 1
      {{1, 2, 3}, 16, 0},
  };
  for (const auto& c : cases) {
    BitWriter w;
    oac_encode_subframe(w, c.samples, c.width, 2, true);
    const auto bytes = w.take_bytes();
    BitReader r(bytes);
    EXPECT_EQ(field(r, 2), static_cast<unsigned>(SubframeKind::Verbatim));
    EXPECT_EQ(field(r, 5), c.wasted);
  }
  // Without verbatim mode the wasted count is the same.
  BitWriter w;
  oac_encode_subframe(w, smooth(300, 1000, 3), 16, 2, false);
  std::vector<std::int64_t> shifted = smooth(300, 1000, 3);
  for (auto& v : shifted) v *= 8;
  BitWriter w2;
  oac_encode_subframe(w2, shifted, 16, 2, false);
  const auto bytes = w2.take_bytes();
  BitReader r(bytes);
  EXPECT_NE(field(r, 2), static_cast<unsigned>(SubframeKind::Constant));
  EXPECT_EQ(field(r, 5), 3u);
}

TEST(OacEncode, ShortSignalsNeverUseLpc) {
  for (std::size_t n : {2u, 10u, 63u}) {
    BitWriter w;
    oac_encode_subframe(w, smooth(n, 20000, static_cast<std::uint32_t>(n)), 16, 2, false);
    const auto bytes = w.take_bytes();
    BitReader r(bytes);
    EXPECT_NE(field(r, 2), static_cast<unsigned>(SubframeKind::Lpc)) << n;
  }
  BitWriter w;
  oac_encode_subframe(w, smooth(2000, 20000, 9), 16, 2, false);
  const auto bytes = w.take_bytes();
  BitReader r(bytes);
  EXPECT_EQ(field(r, 2), static_cast<unsigned>(SubframeKind::Lpc));  // a smooth long signal
}

TEST(OacEncode, StereoModeChoice) {
  const auto a = smooth(1000, 20000, 4);
  const auto b = smooth(1000, 15000, 5);
  std::vector<std::int64_t> near_a(a);
  for (std::size_t i = 0; i < near_a.size(); ++i) near_a[i] += (i % 3) - 1;
  EXPECT_EQ(choose_stereo_mode(a, a), StereoMode::LeftSide);  // ties go to the later mode
  EXPECT_EQ(choose_stereo_mode(b, b), StereoMode::LeftSide);
  EXPECT_EQ(second_difference_cost(std::vector<std::int64_t>{1, 2}), 0u);
  EXPECT_EQ(second_difference_cost(std::vector<std::int64_t>{0, 5, 0, -5}), 10u);
  const StereoMode m = choose_stereo_mode(a, near_a);
  EXPECT_NE(m, StereoMode::Independent);
  auto block = oac_encode_block(OacSamples{a, near_a}, 16, 1, false);
  BitReader r(block);
  EXPECT_EQ(field(r, 2), static_cast<unsigned>(m));
}

TEST(OacEncode, PartitionOrders) {
  std::mt19937_64 rng(7);
  std::vector<std::int64_t> r31(31);
  for (auto& v : r31) v = static_cast<std::int64_t>(rng() % 2000) - 1000;
  r31[3] = 1 << 20;
  EXPECT_EQ(rice_plan(r31).order, 0u);  // fewer than 32 residuals
  // Magnitudes that change every 16 values call for 256 partitions.
  auto alternating = [&](std::size_t n) {
    std::vector<std::int64_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t mag = ((i / 16) % 2) ? (1 << 20) : 2;
      v[i] = static_cast<std::int64_t>(rng() % mag) - mag / 2;
    }
    return v;
  };
  const auto r4096 = alternating(4096);
  const RicePlan p8 = rice_plan(r4096);
  EXPECT_EQ(p8.order, 8u);
  EXPECT_EQ(p8.params.size(), 256u);
  EXPECT_LE(rice_plan(alternating(4095)).order, 7u);  // 4095 residuals allow order 7 at most
  EXPECT_EQ(rice_plan(std::vector<std::int64_t>(100, 0)).order, 0u);  // ties keep the lowest order
}

TEST(OacEncode, PlanEstimatesTheWrittenSize) {
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::int64_t> res(1 + rng() % 4096);
    const int spread = 1 + static_cast<int>(rng() % 30);
    for (auto& v : res) v = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << spread)) - (std::int64_t{1} << (spread - 1));
    const RicePlan plan = rice_plan(res);
    BitWriter w;
    rice_write_residual(w, res, plan);
    const std::uint64_t written = w.bit_count();
    EXPECT_LE(written, plan.bits);
    EXPECT_LT(plan.bits - written, res.size() + 1);
    const auto bytes = w.take_bytes();
    BitReader r(bytes);
    std::vector<std::int64_t> back(res.size());
    ASSERT_EQ(rice_decode_residual(r, res.size(), back.data()), DecodeError::None);
    EXPECT_EQ(back, res);
  }
}

// The planning rule written out plainly, to hold the optimised one to it.
RicePlan reference_plan(const std::vector<std::int64_t>& res) {
  const std::size_t count = res.size();
  unsigned top = 0;
  for (std::size_t limit = 32; top < 8 && count >= limit; limit *= 2) ++top;
  RicePlan best;
  for (unsigned p = 0; p <= top; ++p) {
    const std::size_t parts = std::size_t{1} << p;
    std::vector<std::uint32_t> params(parts, 0);
    std::uint64_t bits = 4;
    for (std::size_t i = 0; i < parts; ++i) {
      const std::size_t b = count * i / parts, e = count * (i + 1) / parts, c = e - b;
      if (c == 0) {
        bits += 5;
        continue;
      }
      std::uint64_t s = 0;
      for (std::size_t j = b; j < e; ++j) s += zigzag(res[j]);
      const std::uint64_t mean = (s + c / 2) / c;
      unsigned u0 = 0;
      if (mean >= 1) {
        while (u0 < 31 && (mean >> (u0 + 1)) != 0) ++u0;
      }
      std::uint64_t best_cost = ~std::uint64_t{0};
      for (unsigned k = u0 >= 1 ? u0 - 1 : 0; k <= std::min(u0, 30u) + 1; ++k) {
        const std::uint64_t cost = c * (k + 1) + (s >> k);
        if (cost < best_cost) {
          best_cost = cost;
          params[i] = k;
        }
      }
      bits += best_cost + 5;
    }
    if (p == 0 || bits < best.bits) {
      best.bits = bits;
      best.order = p;
      best.params = params;
    }
  }
  return best;
}

TEST(OacEncode, PlanFollowsThePlanningRule) {
  std::mt19937_64 rng(21);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::int64_t> res(1 + rng() % 4096);
    const unsigned spread = 1 + static_cast<unsigned>(rng() % 40);
    for (std::size_t i = 0; i < res.size(); ++i) {
      const unsigned local = (i / 100) % 2 ? spread : 1 + spread / 3;
      res[i] = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << local)) - (std::int64_t{1} << (local - 1));
    }
    const RicePlan got = rice_plan(res);
    const RicePlan want = reference_plan(res);
    ASSERT_EQ(got.order, want.order) << round;
    ASSERT_EQ(got.bits, want.bits) << round;
    ASSERT_EQ(got.params, want.params) << round;
  }
}

TEST(OacEncode, LongQuotientsAreWrittenInPieces) {
  // One large value in a partition of small ones: its quotient spans many
  // 32-bit pieces of zeros.
  RicePlan plan;
  plan.order = 0;
  plan.params = {0};
  const std::vector<std::int64_t> res = {0, 100, -1, 0};
  BitWriter w;
  rice_write_residual(w, res, plan);
  EXPECT_EQ(w.bit_count(), 4u + 5 + 1 + 201 + 2 + 1);
  const auto bytes = w.take_bytes();
  BitReader r(bytes);
  std::vector<std::int64_t> back(4);
  ASSERT_EQ(rice_decode_residual(r, 4, back.data()), DecodeError::None);
  EXPECT_EQ(back, res);
}

TEST(OacEncode, Deterministic) {
  const OacSamples s = oac_test::make_signal(oac_test::Signal::Sine, 3, 24, 4096, 11);
  for (unsigned effort = 0; effort <= 3; ++effort)
    EXPECT_EQ(oac_encode_block(s, 24, effort, false), oac_encode_block(s, 24, effort, false));
  // Efforts above 2 behave as 2.
  EXPECT_EQ(oac_encode_block(s, 24, 2, false), oac_encode_block(s, 24, 7, false));
}

TEST(OacEncode, HigherEffortIsNotLarger) {
  const OacSamples s = oac_test::make_signal(oac_test::Signal::Sine, 2, 16, 4096, 12);
  const auto e0 = oac_encode_block(s, 16, 0, false).size();
  const auto e2 = oac_encode_block(s, 16, 2, false).size();
  EXPECT_LE(e2, e0);
}

TEST(OacEncode, SelfCheckRefusesSamplesOutsideTheirWidth) {
  // 70000 does not fit in 16 bits: neither the constant subframe nor the
  // verbatim retry can hold it.
  auto r = oac_encode_block_checked(OacSamples{std::vector<std::int64_t>(200, 70000)}, 16, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::Other);
  EXPECT_EQ(r.error().message, OAC_ERROR_SELF_CHECK);
  auto ok = oac_encode_block_checked(OacSamples{smooth(200, 10000, 13)}, 16, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, oac_encode_block(OacSamples{smooth(200, 10000, 13)}, 16, 2, false));
}

TEST(OacEncode, WildSamplesNeitherHangNorExplode) {
  // Values far outside any width make the residuals wrap; the size estimates
  // must not wrap with them (a wrapped estimate would pick a candidate whose
  // unary codes run to billions of bits).
  std::mt19937_64 rng(14);
  for (int round = 0; round < 20; ++round) {
    OacSamples s(2, std::vector<std::int64_t>(4096));
    for (auto& ch : s)
      for (auto& v : ch) v = static_cast<std::int64_t>(rng()) >> (round % 4);
    for (unsigned bits : {16u, 32u}) {
      const auto block = oac_encode_block(s, bits, 2, false);
      EXPECT_LE(block.size(), 2u * 4096 * 5 + 4096);
      auto checked = oac_encode_block_checked(s, bits, 1);
      EXPECT_FALSE(checked);
    }
  }
}

TEST(OacEncode, BlocksEndOnTheirLastByte) {
  // The block length is the byte count after the zero fill: decoding a mono
  // block ends in its last byte, and the fill bits are zero.
  for (auto signal : {oac_test::Signal::Sine, oac_test::Signal::Noise, oac_test::Signal::Walk}) {
    const OacSamples s = oac_test::make_signal(signal, 1, 16, 1111, 15);
    const auto block = oac_encode_block(s, 16, 2, false);
    BitReader r(block);
    std::vector<std::int64_t> out(1111);
    ASSERT_EQ(oac_decode_subframe(r, 1111, 16, out.data()), DecodeError::None);
    EXPECT_LT(r.bits_left(), 8u);
    EXPECT_EQ(field(r, static_cast<unsigned>(r.bits_left())), 0u);
  }
}

}  // namespace
}  // namespace orvex
