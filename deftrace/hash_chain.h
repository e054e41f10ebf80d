// Hash chains: at every position of the plain text they find the match that a
// zlib-style encoder with the stream's parameters would have found, and turn an
// actual reference into a number of chain hops and back. Analysis and
// recreation must get identical answers from the same text and parameters, so
// every rule here (limits, candidate order, tie-breaks, counts) is part of the
// archive format in effect: frozen. One holder per stream, used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deftrace_error.h"
#include "deftrace/deftrace_input.h"
#include "deftrace/deftrace_params.h"

namespace orvex::deftrace {

enum class MatchStatus : std::uint8_t { Success, NoInput, NoMoreMatchesFound };

struct MatchResult {
  MatchStatus status = MatchStatus::NoMoreMatchesFound;
  DeflateTokenReference ref;  // Success only
};

std::string match_result_debug(const MatchResult& result);

inline constexpr std::uint32_t MAX_UPDATE_HASH_BATCH = 384;
inline constexpr std::int32_t REBASE_THRESHOLD = 65031;
inline constexpr std::int32_t REBASE_STEP = 0x7E00;
inline constexpr std::uint32_t HOP_COUNT_BUDGET = 65535;

class HashChainHolder {
 public:
  virtual ~HashChainHolder() = default;

  // Enters the positions of a token of the given length that starts at the cursor.
  virtual void update_hash_with_policy(std::uint32_t length, const DeftraceInput& input) = 0;
  // The longest match at the cursor longer than prev_len and at least 3 long.
  virtual MatchResult find_match_here(std::uint32_t prev_len, std::uint32_t max_depth, const DeftraceInput& input) = 0;
  // The same at the cursor + 1 while the cursor itself is not yet in the chains.
  virtual MatchResult find_match_next(std::uint32_t prev_len, std::uint32_t max_depth, const DeftraceInput& input) = 0;
  // Analysis: the hop count (>= 1) of an actual reference at the cursor.
  virtual DtResult<std::uint32_t> calculate_hops(DeflateTokenReference target, const DeftraceInput& input) = 0;
  // Recreation: the distance reached after hops hops for a match of length at the cursor.
  virtual DtResult<std::uint32_t> hop_match(std::uint32_t length, std::uint32_t hops, const DeftraceInput& input) = 0;
  // Enters the positions just before the cursor that lacked bytes to be hashed.
  virtual void update_hash(const DeftraceInput& input) = 0;

  // Bounds the work of calculate_hops and hop_match over the whole stream: each
  // candidate visited costs 1 + length / 16 units. Both directions visit the
  // same candidates for the same reference, so a budget that the analysis kept
  // is kept by the recreation.
  void set_hop_budget(std::uint64_t candidates) { hop_budget_ = candidates; }
  std::uint64_t hop_budget() const { return hop_budget_; }

  // Bounds the candidates that the match searches may examine; past the bound
  // they find nothing. Only trial predictions whose result is thrown away set it:
  // a real analysis or recreation never does, since it would change predictions.
  void set_search_limit(std::uint64_t candidates) { search_limit_ = candidates; }
  bool search_limit_reached() const { return search_work_ >= search_limit_; }

 protected:
  std::uint64_t hop_budget_ = ~std::uint64_t{0};
  std::uint64_t search_work_ = 0;
  std::uint64_t search_limit_ = ~std::uint64_t{0};
};

std::unique_ptr<HashChainHolder> create_hash_chain_holder(const DeftraceParams& params);

}  // namespace orvex::deftrace
