/*
 * Predicts a dynamic block's tree header from its symbol counts, so that only the differences from
 * the actual one need recording. Analysis walks the actual header and logs actual minus predicted;
 * recreation walks the same prediction, adds each decoded difference and checks the range before
 * using the result. Both walks share the helpers below and keep the same state, a cursor into the
 * joined length list and the previous predicted length, so changing a helper or the order of steps
 * makes existing records decode wrongly.
 */
#include "deftrace/tree_predictor.h"

#include <vector>

#include "deftrace/deflate/deflate_constants.h"
#include "deftrace/deflate/huffman_calc.h"
#include "util/fault.h"

namespace orvex::deftrace {

namespace {

using K = CorrectionKind;

DeftraceError reconstruction_failed(ExitCode code) { return make_error_with_context(code, "Reconstruction failed"); }

// The predicted code of the entry at cursor (0, 16, 17 or 18).
std::uint32_t predict_code(const std::vector<std::uint8_t>& pred, std::size_t cursor, bool have_prev,
                           std::uint8_t prev) {
  const std::size_t n = pred.size();
  const std::size_t left = n - cursor;
  const std::uint8_t x = pred[cursor];
  // A nonzero length is predicted as a repeat only when it and the next two equal prev: after an
  // 8, the lengths 8 8 8 give 16, while 8 8 5 give 0.
  if (x != 0) {
    if (have_prev && left >= 3 && pred[cursor] == prev && pred[cursor + 1] == prev && pred[cursor + 2] == prev) {
      return 16;
    }
    return 0;
  }
  if (left == 1) return 0;
  // Counting stops at 11, the shortest run for code 18, because further zeros cannot change the
  // choice: 2 zeros give 0, 5 give 17 and 40 give 18.
  const std::size_t cap = left < 11 ? left : 11;
  std::size_t zeros = 0;
  while (zeros < cap && pred[cursor + zeros] == 0) ++zeros;
  if (zeros >= 11) return 18;
  if (zeros >= 3) return 17;
  return 0;
}

// Callers pass the code actually used, which may disagree with pred, so the code's minimum run is
// taken as given and only the entries after it are compared. The result can exceed what is left of
// pred: code 18 with 5 entries left gives 11.
std::uint32_t predict_count(const std::vector<std::uint8_t>& pred, std::size_t cursor, std::uint32_t code) {
  const std::size_t left = pred.size() - cursor;
  const std::uint8_t x = pred[cursor];
  if (code == 16) {
    const std::size_t cap = left < 6 ? left : 6;
    std::size_t count = 3;
    while (count < cap && pred[cursor + count] == x) ++count;
    return static_cast<std::uint32_t>(count);
  }
  const std::size_t top = code == 17 ? 10 : 138;
  const std::size_t first = code == 17 ? 3 : 11;
  // p is the longest run possible here. Code 17 with 20 entries left has p = 10; a first nonzero
  // length at offset 6 gives 6, and zeros throughout give 10.
  const std::size_t p = left < top ? left : top;
  if (code == 17 ? p < 4 : p <= 11) return static_cast<std::uint32_t>(first);
  for (std::size_t off = first; off < p; ++off) {
    if (pred[cursor + off] != 0) return static_cast<std::uint32_t>(off);
  }
  return static_cast<std::uint32_t>(p);
}

// Predicted lengths of both codes, cut or padded to the counts.
struct PredictedLengths {
  std::vector<std::uint8_t> lit;
  std::vector<std::uint8_t> dist;
};

PredictedLengths predicted_lengths(const BlockFrequencies& freq) {
  return {calc_huffman_bit_lengths(freq.literal, 15), calc_huffman_bit_lengths(freq.distance, 15)};
}

// Works from the final entries, not predicted ones, since recreation has rebuilt them all by then.
// A plain entry counts as the symbol of its length and a run as its code; repeat counts play no
// part.
std::array<std::uint8_t, 19> predicted_clc_lengths(const std::vector<CodeLengthEntry>& entries, std::uint32_t& hclen) {
  std::array<std::uint16_t, 19> counts{};
  for (const CodeLengthEntry& e : entries) {
    const std::uint32_t sym = e.code == 0 ? e.value : e.code;
    ORVEX_CHECK(sym < 19);
    ++counts[sym];
  }
  const std::vector<std::uint8_t> computed = calc_huffman_bit_lengths(counts, 7);
  std::array<std::uint8_t, 19> padded{};
  for (std::size_t i = 0; i < computed.size() && i < 19; ++i) padded[i] = computed[i];
  const std::uint32_t size = static_cast<std::uint32_t>(computed.size());
  // The scan finds the last used position in CODE_LENGTH_ORDER. With size 19 and only symbols 18,
  // 0 and 8 in use it stops at j = 5, the place of 8.
  hclen = size < 4 ? size : 4;
  for (std::uint32_t j = size; j >= 5; --j) {
    if (padded[CODE_LENGTH_ORDER[j - 1]] != 0) {
      hclen = j;
      break;
    }
  }
  return padded;
}

}  // namespace

DtStatus predict_tree_corrections(const BlockFrequencies& freq, const DynamicTreeHeader& actual, CorrectionLog& log) {
  PredictedLengths pl = predicted_lengths(freq);
  // If 270 is predicted and 286 is actual, the difference is 16. The list is then cut or
  // zero-padded to the actual count, so that later positions line up in both directions.
  log.log_correction(K::LiteralCodeCount, signed_correction(std::int64_t{actual.hlit} - std::int64_t(pl.lit.size())));
  pl.lit.resize(actual.hlit, 0);
  log.log_correction(K::DistanceCodeCount, signed_correction(std::int64_t{actual.hdist} - std::int64_t(pl.dist.size())));
  pl.dist.resize(actual.hdist, 0);
  std::vector<std::uint8_t> pred = std::move(pl.lit);
  pred.insert(pred.end(), pl.dist.begin(), pl.dist.end());

  std::uint64_t covered = 0;
  for (const CodeLengthEntry& e : actual.code_lengths) covered += e.code == 0 ? 1 : e.value;
  if (covered != pred.size()) internal_fault("target_codes RLE encoding should sum to the same length as sym_bit_len");

  std::size_t cursor = 0;
  bool have_prev = false;
  std::uint8_t prev = 0;
  for (const CodeLengthEntry& e : actual.code_lengths) {
    // With the sum already checked, this is reached only when an entry follows full coverage, such
    // as a run with count 0; it keeps pred[cursor] in bounds.
    if (cursor >= pred.size()) return reconstruction_failed(ExitCode::InvalidDeflate);
    const std::uint8_t x = pred[cursor];
    const std::uint32_t code = predict_code(pred, cursor, have_prev, prev);
    log.log_correction(K::TreeRleCode, signed_correction(std::int64_t{e.code} - code));
    if (e.code == 0) {
      log.log_correction(K::TreeCodeLength, signed_correction(std::int64_t{e.value} - x));
      cursor += 1;
    } else {
      const std::uint32_t count = predict_count(pred, cursor, e.code);
      log.log_correction(K::TreeRleCount, signed_correction(std::int64_t{e.value} - count));
      cursor += e.value;
    }
    // prev is the predicted length where this step began, not the actual one; recreate_tree must
    // keep it the same way.
    prev = x;
    have_prev = true;
  }

  std::uint32_t hclen = 0;
  const auto clc = predicted_clc_lengths(actual.code_lengths, hclen);
  log.log_correction(K::CodeLengthCodes, signed_correction(std::int64_t{actual.hclen} - hclen));
  for (std::uint32_t j = 0; j < actual.hclen; ++j) {
    const std::uint32_t sym = CODE_LENGTH_ORDER[j];
    log.log_correction(K::CodeLengthCodes,
                       signed_correction(std::int64_t{actual.code_length_code_lengths[sym]} - clc[sym]));
  }
  return {};
}

DtResult<DynamicTreeHeader> recreate_tree(const BlockFrequencies& freq, CorrectionDecoder& decoder) {
  DynamicTreeHeader h;
  PredictedLengths pl = predicted_lengths(freq);
  const std::int64_t hlit = std::int64_t(pl.lit.size()) + signed_difference(decoder.read_correction(K::LiteralCodeCount));
  // The limits are what the Deflate header fields can hold: five bits plus 257 here, five bits
  // plus 1 for hdist, four bits plus 4 for hclen. Checking before the cast keeps a damaged record
  // from causing a huge resize.
  if (hlit < 257 || hlit > 288) return reconstruction_failed(ExitCode::RecompressFailed);
  h.hlit = static_cast<std::uint32_t>(hlit);
  pl.lit.resize(h.hlit, 0);
  const std::int64_t hdist =
      std::int64_t(pl.dist.size()) + signed_difference(decoder.read_correction(K::DistanceCodeCount));
  if (hdist < 1 || hdist > 32) return reconstruction_failed(ExitCode::RecompressFailed);
  h.hdist = static_cast<std::uint32_t>(hdist);
  pl.dist.resize(h.hdist, 0);
  std::vector<std::uint8_t> pred = std::move(pl.lit);
  pred.insert(pred.end(), pl.dist.begin(), pl.dist.end());

  std::size_t cursor = 0;
  bool have_prev = false;
  std::uint8_t prev = 0;
  // No entry count is recorded: the loop ends once the entries cover pred exactly. Each accepted
  // entry advances the cursor by at least one and never past the end.
  while (cursor < pred.size()) {
    const std::uint8_t x = pred[cursor];
    const std::uint32_t predicted = predict_code(pred, cursor, have_prev, prev);
    const std::int64_t code = predicted + signed_difference(decoder.read_correction(K::TreeRleCode));
    const std::size_t left = pred.size() - cursor;
    if (code == 0) {
      const std::int64_t value = std::int64_t{x} + signed_difference(decoder.read_correction(K::TreeCodeLength));
      if (value < 0 || value > 15) return reconstruction_failed(ExitCode::RecompressFailed);
      h.code_lengths.push_back({0, static_cast<std::uint8_t>(value)});
      cursor += 1;
    } else if (code == 16 || code == 17 || code == 18) {
      const std::uint32_t c = static_cast<std::uint32_t>(code);
      const std::int64_t count =
          std::int64_t{predict_count(pred, cursor, c)} + signed_difference(decoder.read_correction(K::TreeRleCount));
      const std::int64_t lo = c == 18 ? 11 : 3;
      const std::int64_t hi = c == 16 ? 6 : (c == 17 ? 10 : 138);
      if (count < lo || count > hi || count > static_cast<std::int64_t>(left)) {
        return reconstruction_failed(ExitCode::RecompressFailed);
      }
      h.code_lengths.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(count)});
      cursor += static_cast<std::size_t>(count);
    } else {
      return reconstruction_failed(ExitCode::RecompressFailed);
    }
    prev = x;
    have_prev = true;
  }

  std::uint32_t predicted_hclen = 0;
  const auto clc = predicted_clc_lengths(h.code_lengths, predicted_hclen);
  const std::int64_t hclen = std::int64_t{predicted_hclen} + signed_difference(decoder.read_correction(K::CodeLengthCodes));
  if (hclen < 4 || hclen > 19) return reconstruction_failed(ExitCode::RecompressFailed);
  h.hclen = static_cast<std::uint32_t>(hclen);
  // The count and the lengths share one correction kind, so the count has to be read first.
  // Symbols beyond hclen keep the value the header struct starts with.
  for (std::uint32_t j = 0; j < h.hclen; ++j) {
    const std::uint32_t sym = CODE_LENGTH_ORDER[j];
    const std::int64_t len = std::int64_t{clc[sym]} + signed_difference(decoder.read_correction(K::CodeLengthCodes));
    if (len < 0 || len > 7) return reconstruction_failed(ExitCode::RecompressFailed);
    h.code_length_code_lengths[sym] = static_cast<std::uint8_t>(len);
  }
  return h;
}

}  // namespace orvex::deftrace
