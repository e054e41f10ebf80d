// OAC encoder. Candidates (verbatim, fixed orders 0..4, LPC orders of the
// effort's list) are compared by estimated bit counts and only the cheapest is
// written; a later candidate wins only when strictly cheaper, so ties keep the
// simpler one. Floating point serves only to choose the LPC coefficients: the
// residuals of every candidate are computed with the same wrapping integer
// arithmetic as the decoder uses.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "oac/oac.h"
#include "oac/oac_detail.h"
#include "util/fault.h"

namespace orvex::oac_detail {

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Bit counts saturate: a wrapped estimate could make a huge candidate look
// cheap, and writing it would then take an unbounded number of bits.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }
// The division tests for overflow before the product is formed, and the test for zero keeps that
// division valid.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > U64_MAX / a) return U64_MAX;
  return a * b;
}
std::uint64_t saturate(unsigned __int128 v) { return v > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(v); }

// Looks at the upper 64 bits first and falls back to the lower ones. Zero is not allowed, since
// countl_zero would return 64 and the subtraction would wrap.
unsigned floor_log2(unsigned __int128 v) {  // v >= 1
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 64 + 63 - static_cast<unsigned>(std::countl_zero(high));
  return 63 - static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(v)));
}

// One more order is allowed for each doubling of the count from 32 on, so a partition gets at
// least 16 values on average. A count of 100 passes 32 and 64 but not 128 and gives 2; 4096
// reaches the limit of 8.
unsigned highest_partition_order(std::size_t count) {
  unsigned p = 0;
  std::size_t limit = 32;
  while (p < MAX_PARTITION_ORDER && count >= limit) {
    ++p;
    limit *= 2;
  }
  return p;
}

constexpr std::array<unsigned, 2> EFFORT0_ORDERS = {8, 16};
constexpr std::array<unsigned, 6> EFFORT1_ORDERS = {4, 8, 12, 16, 24, 32};
constexpr std::array<unsigned, 13> EFFORT2_ORDERS = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 24, 28, 32};

}  // namespace

// The lists must stay in ascending order: oac_encode_subframe takes the last entry as the highest
// order to compute, and trying small orders first lets them win ties.
std::span<const unsigned> lpc_orders(unsigned effort) {
  if (effort == 0) return EFFORT0_ORDERS;
  if (effort == 1) return EFFORT1_ORDERS;
  return EFFORT2_ORDERS;
}

RicePlan rice_plan(std::span<const std::int64_t> residuals) {
  RicePlanScratch scratch;
  return rice_plan(residuals, scratch);
}

// Tries each partition order up to the highest useful one and, within it, picks a parameter for
// each partition from the mean of its code values. Prefix sums give a partition's total by one
// subtraction, so no order has to walk the residuals again. The first order with the lowest total
// is kept.
RicePlan rice_plan(std::span<const std::int64_t> residuals, RicePlanScratch& scratch) {
  const std::size_t count = residuals.size();
  // Sums of code values must be exact (a wrapped sum would make a costly plan
  // look cheap): 64-bit prefix sums are, as long as every value is below 2^50
  // (at most 4096 of them); otherwise the sums are taken in 128 bits.
  std::vector<std::uint64_t>& prefix64 = scratch.prefix64;
  std::vector<unsigned __int128>& prefix128 = scratch.prefix128;
  prefix64.resize(count + 1);
  prefix64[0] = 0;
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t u = zigzag(residuals[i]);
    // Collects the bits of all values, so one shift afterwards tells whether any of them reached
    // 2^50.
    high |= u;
    prefix64[i + 1] = prefix64[i] + u;
  }
  // If this holds, prefix64 may have wrapped and is not read again; sum_of switches to the 128-bit
  // sums.
  const bool wide = (high >> 50) != 0 || count > 4096;
  if (wide) {
    prefix128.resize(count + 1);
    prefix128[0] = 0;
    for (std::size_t i = 0; i < count; ++i) prefix128[i + 1] = prefix128[i] + zigzag(residuals[i]);
  }
  auto sum_of = [&](std::size_t begin, std::size_t end) -> unsigned __int128 {
    if (wide) return prefix128[end] - prefix128[begin];
    return prefix64[end] - prefix64[begin];
  };

  RicePlan best;
  bool have_best = false;
  std::vector<std::uint32_t> params;
  const unsigned top = highest_partition_order(count);
  for (unsigned p = 0; p <= top; ++p) {
    const std::size_t parts = std::size_t{1} << p;
    params.assign(parts, 0);
    // The 4-bit partition order field; each partition adds 5 bits for its parameter.
    std::uint64_t bits = 4;
    for (std::size_t i = 0; i < parts; ++i) {
      const std::size_t begin = count * i / parts;
      const std::size_t end = count * (i + 1) / parts;
      const std::size_t c = end - begin;
      // Happens only with no residuals at all, because higher orders are tried only with enough
      // values to fill their partitions. The parameter stays 0 but is still written and still
      // counted.
      if (c == 0) {
        bits = sat_add(bits, 5);
        continue;
      }
      const unsigned __int128 s = sum_of(begin, end);
      unsigned u0 = 0;
      if (!wide) {
        // floor(log2((s + c/2) / c)) without the division: the largest j
        // with c * 2^j <= s + c/2 (sums here are below 2^62).
        const std::uint64_t t = static_cast<std::uint64_t>(s) + c / 2;
        // Below c the rounded mean is 0, so u0 stays 0. Otherwise the difference in bit widths is
        // either the answer or one too high. With c = 16 and s = 100, t is 108, j is 7 - 5 = 2,
        // and 16 << 2 = 64 fits, giving 2. With c = 15 and t = 64, j is 3, but 120 is too large,
        // giving 2 again.
        if (t >= c) {
          const unsigned j = static_cast<unsigned>(std::bit_width(t) - std::bit_width(c));
          const unsigned lg = (static_cast<std::uint64_t>(c) << j) <= t ? j : j - 1;
          u0 = std::min(lg, 31u);
        }
      } else {
        const unsigned __int128 mean = (s + c / 2) / c;
        u0 = mean >= 1 ? std::min(floor_log2(mean), 31u) : 0;
      }
      // Only the neighbours of u0 are tried. The upper end is capped so that k never exceeds 31,
      // the largest value the 5-bit field can hold.
      const unsigned lo = u0 >= 1 ? u0 - 1 : 0;
      const unsigned hi = std::min(u0, 30u) + 1;
      std::uint64_t best_cost = U64_MAX;
      unsigned best_k = lo;
      for (unsigned k = lo; k <= hi; ++k) {
        // Each value costs k low bits and one stop bit, plus its quotient in zeros. Shifting the
        // whole sum instead of every value can only overestimate: two values of 3 with k = 2 count
        // 6 >> 2 = 1 zero where none is written.
        const std::uint64_t cost =
            wide ? saturate(static_cast<unsigned __int128>(c) * (k + 1) + (s >> k))
                 : static_cast<std::uint64_t>(c) * (k + 1) + (static_cast<std::uint64_t>(s) >> k);
        if (k == lo || cost < best_cost) {
          best_cost = cost;
          best_k = k;
        }
      }
      params[i] = best_k;
      bits = sat_add(bits, sat_add(best_cost, 5));
    }
    // The strict comparison keeps the lower partition order on a tie.
    if (!have_best || bits < best.bits) {
      best.bits = bits;
      best.order = p;
      best.params = params;
      have_best = true;
    }
  }
  return best;
}

// Writes the layout that rice_decode_residual reads, using the plan's order and parameters. The
// plan must have been made for these same residuals, since the partition bounds depend on their
// count.
void rice_write_residual(BitWriter& writer, std::span<const std::int64_t> residuals,
                         const RicePlan& plan) {
  const std::size_t count = residuals.size();
  writer.write(plan.order, 4);
  const std::size_t parts = std::size_t{1} << plan.order;
  ORVEX_CHECK(plan.params.size() == parts);
  for (std::size_t i = 0; i < parts; ++i) {
    const unsigned k = plan.params[i];
    writer.write(k, 5);
    const std::size_t begin = count * i / parts;
    const std::size_t end = count * (i + 1) / parts;
    const std::uint64_t low_mask = (std::uint64_t{1} << k) - 1;
    for (std::size_t j = begin; j < end; ++j) {
      const std::uint64_t u = zigzag(residuals[j]);
      std::uint64_t q = u >> k;
      // Long runs of zeros go out in multiples of 32, so the write below never needs more than 32
      // bits. With u = 150 and k = 2 the quotient is 37: 32 zeros here, then 5 zeros and the stop
      // bit in 6 bits, then the low bits 2.
      if (q >= 32) {
        writer.write_zeros(q & ~std::uint64_t{31});
        q &= 31;
      }
      writer.write(1, static_cast<unsigned>(q) + 1);
      writer.write(u & low_mask, k);
    }
  }
}

// Adds up |x[i] - 2x[i-1] + x[i-2]|, a cheap measure of how badly a straight line predicts the
// signal. Fewer than three samples give 0.
std::uint64_t second_difference_cost(std::span<const std::int64_t> x) {
  std::uint64_t sum = 0;
  for (std::size_t i = 2; i < x.size(); ++i) {
    const std::int64_t d = wrap_add(wrap_sub(x[i], wrap_mul(2, x[i - 1])), x[i - 2]);
    const std::uint64_t ud = static_cast<std::uint64_t>(d);
    // The magnitude is formed in unsigned arithmetic, because negating the smallest 64-bit value
    // as a signed number would overflow.
    sum += d < 0 ? ~ud + 1 : ud;
  }
  return sum;
}

namespace {

struct StereoSignals {
  std::vector<std::int64_t> mid, side;
};

// The forward step that undo_mid_side reverses. Halving the sum drops its lowest bit, which is no
// loss because side keeps the same parity.
StereoSignals make_mid_side(std::span<const std::int64_t> left, std::span<const std::int64_t> right) {
  const std::size_t m = std::min(left.size(), right.size());
  StereoSignals s;
  s.mid.resize(m);
  s.side.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    s.side[i] = wrap_sub(left[i], right[i]);
    s.mid[i] = asr(wrap_add(left[i], right[i]), 1);
  }
  return s;
}

// Compares the costs of the four channel pairs. Each test is strict, so ties fall through to the
// later and simpler modes, with Independent last. For l = 10, r = 10, m = 9, s = 3 the sums are lr
// 20, ls 13, rs 13, ms 12, and MidSide wins; with m = 10 ms only ties at 13, rs ties with ls, and
// LeftSide is returned.
StereoMode pick_mode(std::uint64_t l, std::uint64_t r, std::uint64_t m, std::uint64_t s) {
  const std::uint64_t lr = l + r, ls = l + s, rs = r + s, ms = m + s;
  if (ms < std::min({lr, ls, rs})) return StereoMode::MidSide;
  if (rs < std::min(lr, ls)) return StereoMode::SideRight;
  if (ls < lr) return StereoMode::LeftSide;
  return StereoMode::Independent;
}

}  // namespace

// Makes the same choice as oac_encode_block, which repeats the steps itself because it goes on to
// encode the mid and side signals.
StereoMode choose_stereo_mode(std::span<const std::int64_t> left, std::span<const std::int64_t> right) {
  const StereoSignals ms = make_mid_side(left, right);
  return pick_mode(second_difference_cost(left), second_difference_cost(right),
                   second_difference_cost(ms.mid), second_difference_cost(ms.side));
}

namespace {

// The best subframe found so far. Only one residual vector besides the one
// being evaluated is held at any time.
struct SubframeChoice {
  SubframeKind kind = SubframeKind::Verbatim;
  std::uint64_t cost = 0;
  unsigned order = 0;
  std::vector<std::int64_t> residuals;
  // Belongs to residuals; the two must be replaced together, as the writer takes bounds and
  // parameters from the plan.
  RicePlan plan;
  std::array<std::int64_t, MAX_LPC_ORDER> coefs{};
  unsigned shift = 0;
  unsigned precision = 0;
};

// The first order samples have no full history and are written as warm-up, so out[0] belongs to
// sample order. The order must not exceed the number of samples.
void fixed_residuals(std::span<const std::int64_t> x, unsigned order, std::vector<std::int64_t>& out) {
  const std::size_t n = x.size();
  out.resize(n - order);
  for (std::size_t i = order; i < n; ++i) out[i - order] = wrap_sub(x[i], fixed_prediction(x.data() + i, order));
}

// Cloned for AVX2 (picked at run time), whose 32x32->64 multiply makes the
// vectorised sums several times faster; the results are the same integers.
// The pick needs the ELF loader's indirect functions: Windows gets the default.
#if defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void lpc_residuals(std::span<const std::int64_t> x, std::span<const std::int32_t> x32,
                   std::span<const std::int64_t> q, unsigned shift, std::vector<std::int64_t>& out) {
  const std::size_t n = x.size();
  const std::size_t order = q.size();
  out.resize(n - order);
  // x32 is either empty or the same samples as x in 32 bits; an empty one selects the wrapping
  // loop at the end. Both paths give the same residuals.
  if (!x32.empty()) {
    // Samples that fit in 32 bits and coefficients of at most 16 bits: the sums
    // stay below 2^52, so exact 64-bit sums equal the wrapping ones. Summing
    // one coefficient at a time over all samples lets the compiler vectorise
    // the 32x32->64 products.
    // Tiles of 512 keep the sums in the first-level cache.
    const std::size_t count = n - order;
    constexpr std::size_t TILE = 512;
    for (std::size_t t0 = 0; t0 < count; t0 += TILE) {
      const std::size_t len = std::min(TILE, count - t0);
      std::int64_t* acc = out.data() + t0;
      std::fill(acc, acc + len, 0);
      for (std::size_t j = 0; j < order; ++j) {
        const std::int64_t c = q[j];
        // Sample order + t0 + i is predicted from the one 1 + j places before it, so src[i] is
        // that older sample for coefficient j.
        const std::int32_t* src = x32.data() + t0 + order - 1 - j;
        for (std::size_t i = 0; i < len; ++i) acc[i] += c * static_cast<std::int64_t>(src[i]);
      }
      // Plain subtraction is enough here: the sample fits in 32 bits and the prediction is below
      // 2^52, so nothing can overflow.
      for (std::size_t i = 0; i < len; ++i) acc[i] = x[order + t0 + i] - asr(acc[i], shift);
    }
    return;
  }
  for (std::size_t i = order; i < n; ++i)
    out[i - order] = wrap_sub(x[i], lpc_prediction(x.data() + i, q, shift));
}

// Coefficient sets of every order the Levinson-Durbin recursion reaches on the
// windowed autocorrelation, up to max_order; sets[i] holds order i (sets[0] is empty).
std::vector<std::vector<double>> lpc_coefficient_sets(std::span<const std::int64_t> x, unsigned max_order) {
  const std::size_t n = x.size();
  std::vector<double> w(x.begin(), x.end());
  const std::size_t quarter = n / 4;
  const double pi = std::acos(-1.0);
  // Fades the first and last quarter in and out along a half cosine, from 0 at the very ends up
  // towards 1, so that the cut edges of the block disturb the autocorrelation less. The middle
  // half is left as it is.
  for (std::size_t m = 0; m < quarter; ++m) {
    const double f = 0.5 - 0.5 * std::cos(static_cast<double>(m) * pi / static_cast<double>(quarter));
    w[m] *= f;
    w[n - 1 - m] *= f;
  }
  // Each lag's sum runs over increasing h from 0.0, exactly as a plain loop
  // would add it; four lags are summed side by side only to overlap their
  // latencies, which leaves every sum bit for bit the same.
  std::vector<double> r(max_order + 1, 0.0);
  unsigned lag = 0;
  for (; lag + 3 <= max_order && lag + 3 < n; lag += 4) {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    // The number of terms that all four lags share. Smaller lags have up to three more, which the
    // loops below add in the same rising order of h.
    const std::size_t common = n - (lag + 3);
    for (std::size_t h = 0; h < common; ++h) {
      a0 += w[h] * w[h + lag];
      a1 += w[h] * w[h + lag + 1];
      a2 += w[h] * w[h + lag + 2];
      a3 += w[h] * w[h + lag + 3];
    }
    for (std::size_t h = common; h + lag + 2 < n; ++h) a2 += w[h] * w[h + lag + 2];
    for (std::size_t h = common; h + lag + 1 < n; ++h) a1 += w[h] * w[h + lag + 1];
    for (std::size_t h = common; h + lag < n; ++h) a0 += w[h] * w[h + lag];
    r[lag] = a0;
    r[lag + 1] = a1;
    r[lag + 2] = a2;
    r[lag + 3] = a3;
  }
  // Takes the lags left over from the groups of four, and those too close to n for a group; a lag
  // of n or more gets 0.
  for (; lag <= max_order; ++lag) {
    double acc = 0.0;
    for (std::size_t h = 0; h + lag < n; ++h) acc += w[h] * w[h + lag];
    r[lag] = acc;
  }
  std::vector<std::vector<double>> sets;
  // No energy is left after windowing, for example when only the end samples were nonzero. The
  // negated test also catches NaN. The caller then finds no set for any order and skips LPC.
  if (!(r[0] > 0.0)) return sets;
  // Raising the energy by a tiny fraction helps keep the prediction error above zero for signals
  // that are almost perfectly predictable, where the division by err would break down.
  const double r0 = r[0] * 1.000000001;
  sets.resize(1);
  std::vector<double> a(max_order + 1, 0.0), next(max_order + 1, 0.0);
  double err = r0;
  for (unsigned i = 1; i <= max_order; ++i) {
    double acc = r[i];
    for (unsigned j = 1; j < i; ++j) acc -= a[j] * r[i - j];
    // The reflection coefficient: what the previous order fails to explain at lag i, relative to
    // its remaining error.
    const double k = acc / err;
    next[i] = k;
    // Each new coefficient needs two old ones, a[j] and a[i - j], so the results go to next and
    // are copied back only when all are done.
    for (unsigned j = 1; j < i; ++j) next[j] = a[j] - k * a[i - j];
    for (unsigned j = 1; j <= i; ++j) a[j] = next[j];
    sets.emplace_back(a.begin() + 1, a.begin() + 1 + i);
    err *= 1.0 - k * k;
    // Stops once the remaining error is negligible or no longer positive, as further orders would
    // be built on rounding noise. The set of order i is already stored, and the missing higher
    // ones show in the length of sets.
    if (r0 * 1e-12 >= err) break;
  }
  return sets;
}

// Quantises with error feedback; false when the set cannot be quantised.
bool quantise_lpc(const std::vector<double>& c, unsigned precision, std::span<std::int64_t> q,
                  unsigned& shift_out) {
  double big = 0.0;
  for (double v : c) {
    if (!std::isfinite(v)) return false;
    big = std::max(big, std::fabs(v));
  }
  if (!(big > 0.0) || !std::isfinite(big)) return false;
  // Scales the largest coefficient to use the full precision with its sign. With precision 14 and
  // big = 1.8 the shift is 14 - 2 - 0 = 12, and 1.8 * 4096 rounds to 7373, within the limit of
  // 8191.
  const int raw_shift = static_cast<int>(precision) - 2 - static_cast<int>(std::floor(std::log2(big)));
  // The lower bound is needed because the format can only shift right; the upper one stays well
  // inside the 5-bit field.
  const int shift = std::clamp(raw_shift, 0, 20);
  const double scale = std::ldexp(1.0, shift);
  const double qmax = std::ldexp(1.0, static_cast<int>(precision) - 1) - 1.0;
  const double qmin = -std::ldexp(1.0, static_cast<int>(precision) - 1);
  double err = 0.0;
  for (std::size_t j = 0; j < c.size(); ++j) {
    const double v = c[j] * scale + err;
    const double rounded = std::clamp(std::round(v), qmin, qmax);
    q[j] = static_cast<std::int64_t>(rounded);
    // The rounding error moves on to the next coefficient, so the sum stays close to the true one:
    // scaled values 2.4 and 3.3 become 2 and then round(3.7) = 4. Anything cut off by the clamp is
    // carried along too.
    err = v - rounded;
  }
  shift_out = static_cast<unsigned>(shift);
  return true;
}

void write_samples(BitWriter& writer, std::span<const std::int64_t> x, unsigned width) {
  for (std::int64_t v : x) writer.write(static_cast<std::uint64_t>(v), width);
}

}  // namespace

// Strips low bits that are zero in every sample, estimates each candidate's size and writes the
// cheapest. With verbatim set, no candidate is tried and even a constant run is stored sample by
// sample.
void oac_encode_subframe(BitWriter& writer, std::span<const std::int64_t> samples, unsigned width,
                         unsigned effort, bool verbatim) {
  const std::size_t n = samples.size();
  ORVEX_CHECK(n >= 1);
  if (!verbatim && std::all_of(samples.begin(), samples.end(), [&](std::int64_t v) { return v == samples[0]; })) {
    writer.write(static_cast<std::uint64_t>(SubframeKind::Constant), 2);
    writer.write(static_cast<std::uint64_t>(samples[0]), width);
    return;
  }
  // A bit position that is zero in the OR of all samples is zero in each of them. For 8, 12 and -4
  // the OR ends in two zero bits, so k is 2 and the samples become 2, 3 and -1. An OR of zero is
  // reached only in verbatim mode, since otherwise such a run was written as constant.
  std::uint64_t all = 0;
  for (std::int64_t v : samples) all |= static_cast<std::uint64_t>(v);
  const unsigned k = all == 0 ? 0 : std::min(width - 1, static_cast<unsigned>(std::countr_zero(all)));
  std::vector<std::int64_t> work(samples.begin(), samples.end());
  if (k > 0)
    for (auto& v : work) v = asr(v, k);
  const unsigned ew = width - k;

  SubframeChoice best;
  best.kind = SubframeKind::Verbatim;
  // The 7 is the 2-bit kind plus the 5-bit wasted count. This is the size the other candidates
  // have to beat, so it also limits how long the Rice codes that get written can be.
  best.cost = sat_add(sat_mul(n, ew), 7);
  if (!verbatim) {
    std::vector<std::int64_t> residuals;
    RicePlanScratch scratch;
    // The order must stay below n, as the decoder refuses a subframe without any residual.
    const unsigned fixed_top = static_cast<unsigned>(std::min<std::size_t>(n - 1, MAX_FIXED_ORDER));
    for (unsigned t = 0; t <= fixed_top; ++t) {
      fixed_residuals(work, t, residuals);
      RicePlan plan = rice_plan(residuals, scratch);
      // Warm-up samples at width ew, the residual section, and 10 header bits: the 7 above and the
      // 3-bit order.
      const std::uint64_t cost = sat_add(sat_add(std::uint64_t{t} * ew, plan.bits), 10);
      if (cost < best.cost) {
        best.kind = SubframeKind::Fixed;
        best.cost = cost;
        best.order = t;
        // Swapping hands the winning residuals over without a copy; the old buffer returns as
        // working space and is refilled by the next candidate.
        std::swap(best.residuals, residuals);
        best.plan = std::move(plan);
      }
    }
    if (n >= 64) {
      const unsigned precision = lpc_precision(ew);
      const std::span<const unsigned> orders = lpc_orders(effort);
      const unsigned highest = std::min(orders.back(), MAX_LPC_ORDER);
      const auto sets = lpc_coefficient_sets(work, highest);
      // Stays empty if any sample needs more than 32 bits, which sends lpc_residuals to its
      // wrapping loop.
      std::vector<std::int32_t> work32;
      if (std::all_of(work.begin(), work.end(), [](std::int64_t v) {
            return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
          }))
        work32.assign(work.begin(), work.end());
      std::array<std::int64_t, MAX_LPC_ORDER> q{};
      for (unsigned order : orders) {
        // The recursion may have stopped before this order, or found no energy at all, so the set
        // may not exist.
        if (order >= sets.size() || order >= n) continue;
        unsigned shift = 0;
        if (!quantise_lpc(sets[order], precision, std::span(q.data(), order), shift)) continue;
        lpc_residuals(work, work32, std::span<const std::int64_t>(q.data(), order), shift, residuals);
        RicePlan plan = rice_plan(residuals, scratch);
        // Each order costs one warm-up sample and one coefficient. The 21 header bits are 2 for
        // the kind, 5 for the wasted count, 5 for the order, 4 for the precision and 5 for the
        // shift.
        const std::uint64_t cost =
            sat_add(sat_add(std::uint64_t{order} * (ew + precision), plan.bits), 21);
        if (cost < best.cost) {
          best.kind = SubframeKind::Lpc;
          best.cost = cost;
          best.order = order;
          std::swap(best.residuals, residuals);
          best.plan = std::move(plan);
          // Copied because q is reused for the next order; only the first order entries are
          // meaningful.
          best.coefs = q;
          best.shift = shift;
          best.precision = precision;
        }
      }
    }
  }

  // From here on the fields and their widths must follow the order in which oac_decode_subframe
  // reads them.
  writer.write(static_cast<std::uint64_t>(best.kind), 2);
  writer.write(k, 5);
  switch (best.kind) {
    case SubframeKind::Verbatim:
      write_samples(writer, work, ew);
      break;
    case SubframeKind::Fixed:
      writer.write(best.order, 3);
      write_samples(writer, std::span(work).first(best.order), ew);
      rice_write_residual(writer, best.residuals, best.plan);
      break;
    case SubframeKind::Lpc:
      // Order and precision are stored less one, so that order 32 still fits in 5 bits.
      writer.write(best.order - 1, 5);
      writer.write(best.precision - 1, 4);
      writer.write(best.shift, 5);
      for (unsigned j = 0; j < best.order; ++j)
        writer.write(static_cast<std::uint64_t>(best.coefs[j]), best.precision);
      write_samples(writer, std::span(work).first(best.order), ew);
      rice_write_residual(writer, best.residuals, best.plan);
      break;
    case SubframeKind::Constant:
      // Constant runs were written and returned at the top, and no candidate ever sets this kind.
      ORVEX_CHECK(false);
  }
}

}  // namespace orvex::oac_detail

namespace orvex {

using namespace oac_detail;

// Encodes one block; neither the frame count nor the channel count or width is written, so the
// decoder must be given the same values.
std::vector<std::uint8_t> oac_encode_block(std::span<const std::vector<std::int64_t>> channels,
                                           unsigned bits, unsigned effort, bool verbatim) {
  ORVEX_CHECK(!channels.empty() && channels.size() <= OAC_MAX_CHANNELS);
  ORVEX_CHECK(bits >= 1 && bits <= OAC_MAX_BITS);
  const std::size_t n = channels[0].size();
  ORVEX_CHECK(n >= 1 && n <= OAC_BLOCK_FRAMES);
  // A block has a single frame count, so channels of different lengths could not be decoded.
  for (const auto& ch : channels) ORVEX_CHECK(ch.size() == n);

  BitWriter writer;
  if (channels.size() != 2) {
    for (const auto& ch : channels) oac_encode_subframe(writer, ch, bits, effort, verbatim);
    return writer.take_bytes();
  }
  const auto& left = channels[0];
  const auto& right = channels[1];
  StereoMode mode = StereoMode::Independent;
  // Stays empty in verbatim mode, where the mode remains Independent and neither signal is read.
  StereoSignals ms;
  if (!verbatim) {
    ms = make_mid_side(left, right);
    mode = pick_mode(second_difference_cost(left), second_difference_cost(right),
                     second_difference_cost(ms.mid), second_difference_cost(ms.side));
  }
  writer.write(static_cast<std::uint64_t>(mode), 2);
  switch (mode) {
    case StereoMode::Independent:
      oac_encode_subframe(writer, left, bits, effort, verbatim);
      oac_encode_subframe(writer, right, bits, effort, verbatim);
      break;
    case StereoMode::LeftSide:
      // Side is written with bits + 1 in each mode that uses it, matching the widths
      // oac_decode_block_into derives from the mode.
      oac_encode_subframe(writer, left, bits, effort, verbatim);
      oac_encode_subframe(writer, ms.side, bits + 1, effort, verbatim);
      break;
    case StereoMode::SideRight:
      oac_encode_subframe(writer, ms.side, bits + 1, effort, verbatim);
      oac_encode_subframe(writer, right, bits, effort, verbatim);
      break;
    case StereoMode::MidSide:
      oac_encode_subframe(writer, ms.mid, bits, effort, verbatim);
      oac_encode_subframe(writer, ms.side, bits + 1, effort, verbatim);
      break;
  }
  return writer.take_bytes();
}

namespace {

// Decodes the block and compares every channel with the input in length and value; a decoding
// error counts as a mismatch. The scratch vectors are reused between calls to save allocations.
bool decodes_back(const std::vector<std::uint8_t>& block, std::span<const std::vector<std::int64_t>> channels,
                  unsigned bits, OacSamples& scratch) {
  const Status st = oac_decode_block_into(block, static_cast<unsigned>(channels.size()), bits,
                                          channels[0].size(), scratch);
  if (!st) return false;
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (scratch[c] != channels[c]) return false;
  return true;
}

}  // namespace

// Returns a block only after it has decoded back to the input. If the compressed form fails that
// test, the verbatim form is built and tested in the same way, and an error is returned if it
// fails too.
Result<std::vector<std::uint8_t>> oac_encode_block_checked(
    std::span<const std::vector<std::int64_t>> channels, unsigned bits, unsigned effort) {
  OacSamples scratch;
  std::vector<std::uint8_t> block = oac_encode_block(channels, bits, effort, false);
  if (decodes_back(block, channels, bits, scratch)) return block;
  block = oac_encode_block(channels, bits, effort, true);
  // The verbatim form can still fail: each sample is stored in the given number of bits, so one
  // outside that range cannot come back equal.
  if (decodes_back(block, channels, bits, scratch)) return block;
  return io_error(IoErrorKind::Other, OAC_ERROR_SELF_CHECK);
}

}  // namespace orvex
