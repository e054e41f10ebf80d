// Parameter estimation: one statistics pass and one window pass over the parsed
// blocks settle window, memory level, add policy, strategy, Huffman kind and the
// flags; the compression-level estimator settles hash, depth and thresholds.
#pragma once

#include <cstdint>

#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deftrace_error.h"
#include "deftrace/deftrace_params.h"

namespace orvex::deftrace {

DtResult<DeftraceParams> estimate_parameters(const DeflateBlockList& blocks, const PlainText& plain,
                                             std::int32_t plain_start);

}  // namespace orvex::deftrace
