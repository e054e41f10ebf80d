// The compression-level estimator: replays a parsed stream against candidate
// hash-chain models, one per plausible hash function, drops those that cannot
// have found a reference, and from the winner's chain depth picks the level
// settings. Deterministic: the same blocks and text give the same answer.
#pragma once

#include <cstdint>

#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deftrace_error.h"
#include "deftrace/deftrace_params.h"

namespace orvex::deftrace {

struct CompressionLevelEstimate {
  HashAlgorithm hash_algorithm;
  std::uint32_t nice_length = 0;
  std::uint32_t max_chain = 0;
  MatchingType matching_type;
  bool beyond_max_dist = false;
};

DtResult<CompressionLevelEstimate> estimate_compression_level(std::uint32_t window_bits, std::uint32_t memory_level,
                                                               std::uint32_t min_len, const DeflateBlockList& blocks,
                                                               const PlainText& plain, AddPolicy add_policy);

// The level row for a chain depth: lazy rows under AddAll, greedy rows otherwise.
void level_row_for_hops(std::uint32_t hops, AddPolicyTag policy, std::uint32_t& nice_length, MatchingType& matching);

}  // namespace orvex::deftrace
