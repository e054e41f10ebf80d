// The tree predictor: predicts the whole header of a dynamic block (counts,
// run-length coded code lengths, code-length-code lengths) from the symbol
// counts of the block's tokens, and logs or applies a correction per field.
// Both directions make the same predictions in the same order: frozen.
#pragma once

#include <array>
#include <cstdint>

#include "deftrace/cabac_codec.h"
#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deftrace_error.h"

namespace orvex::deftrace {

// Symbol counts of one block (16-bit, wrapping), end of block starting at 1.
struct BlockFrequencies {
  std::array<std::uint16_t, 316> literal{};
  std::array<std::uint16_t, 30> distance{};
  BlockFrequencies() { literal[256] = 1; }
};

DtStatus predict_tree_corrections(const BlockFrequencies& freq, const DynamicTreeHeader& actual, CorrectionLog& log);
DtResult<DynamicTreeHeader> recreate_tree(const BlockFrequencies& freq, CorrectionDecoder& decoder);

}  // namespace orvex::deftrace
