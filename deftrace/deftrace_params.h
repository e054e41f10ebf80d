// The estimated encoder parameters of one Deflate stream: they configure the
// hash chains and the predictors identically on the analysis and on the
// recreation side, and head every stored reconstruction record. Plain values.
#pragma once

#include <cstdint>
#include <string>

namespace orvex::deftrace {

enum class Strategy : std::uint8_t { Default = 0, RleOnly = 1, HuffmanOnly = 2, Store = 3 };

enum class HashAlgorithmTag : std::uint16_t {
  None = 0,
  Zlib = 1,
  Hash12 = 2,
  Mult4x16 = 3,
  DualMult = 4,
  Golden4x16 = 5,
  TableXor3 = 6,
  Crc32c4 = 7,
};

struct HashAlgorithm {
  HashAlgorithmTag tag = HashAlgorithmTag::None;
  std::uint16_t hash_mask = 0;   // Zlib only
  std::uint32_t hash_shift = 0;  // Zlib only
  bool operator==(const HashAlgorithm&) const = default;
};

enum class AddPolicyTag : std::uint16_t {
  AddAll = 0,
  AddFirst = 1,
  AddFirstAndLast = 2,
  AddFirstExcept4k = 3,
  AddFirstWith32k = 4,
};

struct AddPolicy {
  AddPolicyTag tag = AddPolicyTag::AddAll;
  std::uint16_t limit = 0;  // AddFirst and AddFirstAndLast only
  bool operator==(const AddPolicy&) const = default;
};

enum class MatchingTypeTag : std::uint16_t { Greedy = 0, Lazy = 1 };

struct MatchingType {
  MatchingTypeTag tag = MatchingTypeTag::Greedy;
  std::uint16_t good_length = 0;  // Lazy only
  std::uint16_t max_lazy = 0;     // Lazy only
  bool operator==(const MatchingType&) const = default;
};

// Fields in the order the record stores them.
struct DeftraceParams {
  bool matches_to_start = false;
  bool beyond_max_dist = false;
  std::uint32_t window_bits = 0;
  Strategy strategy = Strategy::Default;
  std::uint32_t nice_length = 0;
  AddPolicy add_policy;
  std::uint16_t max_token_count = 16386;
  bool zlib_compatible = true;
  std::uint32_t max_dist_3_matches = 0;
  MatchingType matching_type;
  std::uint32_t max_chain = 0;
  std::uint32_t min_len = 0;
  HashAlgorithm hash_algorithm;
  std::uint8_t huffman_kind = 0;  // 0/1: dynamic predicted, 2 fixed, 3 stored
  bool operator==(const DeftraceParams&) const = default;
};

std::string deftrace_params_debug(const DeftraceParams& params);

}  // namespace orvex::deftrace
