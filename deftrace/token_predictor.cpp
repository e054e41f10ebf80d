/*
 * Predicts the tokens an encoder would choose for a plain text and handles only the differences.
 * One direction walks known blocks and logs a correction for each decision; the other reads those
 * corrections and rebuilds the blocks. Both make their predictions with the same methods and feed
 * the same actual tokens into the hash chains, so their states stay equal only if they log and
 * read, update and advance in the same order. A match found by looking one byte ahead is kept as a
 * pending match for the next token.
 */
#include "deftrace/token_predictor.h"

#include <fmt/format.h>

#include <new>

#include "deftrace/deflate/deflate_constants.h"
#include "deftrace/tree_predictor.h"
#include "util/fault.h"

namespace orvex::deftrace {

namespace {

using K = CorrectionKind;

// Block-type codes of the prediction (not Deflate's BTYPE).
constexpr std::int64_t TYPE_DYNAMIC = 0;
constexpr std::int64_t TYPE_STORED = 1;
constexpr std::int64_t TYPE_FIXED = 2;

// Values other than 2 and 3 predict a dynamic block. The caller codes the difference from this: a
// dynamic block where a fixed one was predicted gives 0 - 2 = -2.
std::int64_t predicted_type(std::uint8_t huffman_kind) {
  switch (huffman_kind) {
    case 2: return TYPE_FIXED;
    case 3: return TYPE_STORED;
    default: return TYPE_DYNAMIC;
  }
}

std::int64_t type_code(DeflateBlockKind kind) {
  switch (kind) {
    case DeflateBlockKind::Stored: return TYPE_STORED;
    case DeflateBlockKind::FixedHuffman: return TYPE_FIXED;
    case DeflateBlockKind::DynamicHuffman: return TYPE_DYNAMIC;
  }
  return TYPE_DYNAMIC;
}

void count_token(BlockFrequencies& freq, const DeflateToken& t) {
  if (!t.is_reference()) {
    ++freq.literal[t.literal];
    return;
  }
  // Deflate numbers its length symbols from 257, after the 256 literals and the end-of-block
  // symbol.
  ++freq.literal[257 + length_code_of(t.len)];
  ++freq.distance[distance_code_of(t.dist)];
}

void add_context(DeftraceError& error, const std::string& text,
                 ErrorLocation location = ErrorLocation::current()) {
  error->message += "\n";
  error->message += text;
  add_error_context(*error, location);
}

}  // namespace

TokenPredictor::TokenPredictor(const DeftraceParams& params)
    : holder_(create_hash_chain_holder(params)), params_(params), max_token_count_(params.max_token_count) {}

// Returns the expected reference, or an empty prediction for a literal. It both uses and sets the
// pending match, so it must be called exactly once per token and in stream order.
TokenPredictor::Prediction TokenPredictor::predict_token(const DeftraceInput& input) {
  const std::uint32_t a = input.abs_pos();
  const std::size_t remaining = input.remaining();
  // At position 0 there is nothing to refer back to, and fewer than 3 bytes cannot hold a match.
  // Under AddFirstExcept4k the last three positions of each 4096-byte page, offsets 4093 to 4095,
  // are also predicted as literals.
  if (a == 0 || remaining < 3 || (params_.add_policy.tag == AddPolicyTag::AddFirstExcept4k && (a & 0xFFF) > 4092)) {
    return {};
  }
  DeflateTokenReference m;
  // The lookahead of the previous token has already searched this position. Its result is reused
  // because that search may have run with a quarter of the depth, and a new one at full depth
  // could find another match.
  if (pending_) {
    m = pending_ref_;
    pending_ = false;
  } else {
    const MatchResult r = holder_->find_match_here(0, params_.max_chain, input);
    pending_ = false;
    if (r.status != MatchStatus::Success) return {};
    m = r.ref;
  }
  if (m.length() == 3 && m.dist > params_.max_dist_3_matches) return {};
  const MatchingType& mt = params_.matching_type;
  const std::uint32_t len = m.length();
  // A longer match at the next position needs len + 1 bytes after the current one, hence len + 2.
  // For a length of 5, at least 7 bytes must be left.
  if (mt.tag == MatchingTypeTag::Lazy && len < mt.max_lazy && remaining >= std::size_t{len} + 2) {
    // A match that is already good enough shortens the search for a better one: a chain of 128
    // drops to 32.
    const std::uint32_t depth =
        (params_.zlib_compatible && len >= mt.good_length) ? params_.max_chain >> 2 : params_.max_chain;
    const MatchResult next = holder_->find_match_next(len, depth, input);
    // Only a strictly longer match makes the current byte a literal. Without zlib_compatible it is
    // not kept, and the next call searches again at full depth.
    if (next.status == MatchStatus::Success && next.ref.length() > len) {
      if (params_.zlib_compatible) {
        pending_ = true;
        pending_ref_ = next.ref;
      }
      return {};
    }
  }
  return {true, m};
}

// Finds a reference to correct from when a literal was predicted but the stream has a reference.
// Unlike predict_token it does not look ahead and ignores the distance limit for matches of length
// 3.
DtResult<DeflateTokenReference> TokenPredictor::predict_reference(const DeftraceInput& input) {
  if (input.abs_pos() == 0 || input.remaining() < 3) {
    return make_error_with_context(ExitCode::PredictionFailure, "Not enough space left to find a reference");
  }
  MatchResult r = holder_->find_match_here(0, params_.max_chain, input);
  // A pending match belongs to the position after a literal. The token is a reference after all,
  // so that match no longer applies.
  pending_ = false;
  if (r.status != MatchStatus::Success) {
    // The second search ignores the depth of the parameters, so that a reference beyond their
    // reach can still be described.
    r = holder_->find_match_here(0, 4096, input);
    if (r.status != MatchStatus::Success) {
      return make_error_with_context(ExitCode::PredictionFailure,
                                     fmt::format("Didnt find a match {}", match_result_debug(r)));
    }
  }
  return r.ref;
}

// Logs the length difference and then one hop count, whose kind depends on whether the length
// changed. Predicted length 10 and actual length 8 at 3 hops log -2 and then 2. An exact hit logs
// two zeros.
DtStatus TokenPredictor::log_reference(const DeflateTokenReference& predicted, const DeflateTokenReference& actual,
                                       CorrectionLog& log, const DeftraceInput& input) {
  log.log_correction(K::LengthDiff, signed_correction(std::int64_t{actual.length()} - predicted.length()));
  if (actual.len != predicted.len || actual.dist != predicted.dist) {
    auto hops = holder_->calculate_hops(actual, input);
    if (!hops) {
      DeftraceError e = hops.take_error();
      add_context(e, fmt::format("calculate_hops p={}, t={}", reference_debug(predicted), reference_debug(actual)));
      return e;
    }
    if (actual.len != predicted.len) {
      // With another length there is no predicted distance to keep, so zero hops needs no code and
      // the count is stored one lower. The replay adds the one back.
      log.log_correction(K::CorrectedLengthHops, *hops - 1);
    } else {
      log.log_correction(K::DistanceHops, *hops);
    }
  } else {
    log.log_correction(K::DistanceHops, 0);
  }
  return {};
}

DtStatus TokenPredictor::predict_block_corrections(const DeflateBlock& block, CorrectionLog& log,
                                                   DeftraceInput& input, bool last_block) {
  // The pending match is cleared at the start of a block in both directions, so a lookahead is not
  // carried over a block boundary.
  pending_ = false;
  log.log_correction(K::BlockType, signed_correction(type_code(block.kind) - predicted_type(params_.huffman_kind)));
  if (block.kind == DeflateBlockKind::Stored) {
    // A stored block is predicted to have the full 65535 bytes, so a full one logs 0 and one of
    // 1000 bytes logs -64535.
    log.log_correction(K::StoredLength, signed_correction(std::int64_t(block.stored.size()) - 65535));
    // Stored bytes go into the hash chains one at a time, as if they were literals, so that later
    // blocks can refer to them.
    for (std::size_t i = 0; i < block.stored.size(); ++i) {
      holder_->update_hash_with_policy(1, input);
      ++input.pos;
    }
  } else {
    const std::size_t n = block.tokens.size();
    // A block is expected to be full, and the last one may be shorter because the replay stops
    // where the plain text ends. Other counts are logged plus one, which keeps 0 for the expected
    // case; an empty block before the last logs 1.
    const bool predicted_count = last_block ? n <= max_token_count_ : n == max_token_count_;
    log.log_correction(K::TokenCount, predicted_count ? 0 : static_cast<std::uint32_t>(n + 1));
    BlockFrequencies freq;
    for (std::size_t i = 0; i < n; ++i) {
      const DeflateToken& t = block.tokens[i];
      const Prediction p = predict_token(input);
      // The prediction decides which correction kind is logged. The replay makes the same
      // prediction and so knows which kind to read next.
      if (!p.reference) {
        if (!t.is_reference()) {
          log.log_correction(K::LiteralToReference, 0);
        } else {
          log.log_correction(K::LiteralToReference, 1);
          auto ref = predict_reference(input);
          if (!ref) {
            DeftraceError e = ref.take_error();
            add_context(e, fmt::format("repredict_reference target={} index={}", reference_debug(t.reference()), i));
            return e;
          }
          ORVEX_DT_TRY(log_reference(*ref, t.reference(), log, input));
        }
      } else if (!t.is_reference()) {
        log.log_correction(K::ReferenceToLiteral, 1);
      } else {
        log.log_correction(K::ReferenceToLiteral, 0);
        ORVEX_DT_TRY(log_reference(p.ref, t.reference(), log, input));
      }
      const std::uint32_t len = t.plain_length();
      // The hash is updated with the actual token, not the predicted one, and before the position
      // moves, since the update starts at the token's first byte.
      holder_->update_hash_with_policy(len, input);
      input.pos += static_cast<std::int32_t>(len);
      count_token(freq, t);
    }
    if (block.kind == DeflateBlockKind::DynamicHuffman) {
      // Tree corrections come after the tokens because the prediction needs the frequencies of the
      // whole block.
      ORVEX_DT_TRY_CTX(predict_tree_corrections(freq, block.header, log));
    }
  }
  // A block is expected to be final when it uses up the plain text; the correction is 1 when the
  // flag says otherwise.
  const bool predicted_final = input.remaining() == 0;
  log.log_correction(K::FinalFlag, block.final_block != predicted_final ? 1 : 0);
  return {};
}

// The inverse of predict_block_corrections: it makes the same predictions, reads a correction
// wherever that method logs one, and advances the input over the rebuilt block.
DtResult<DeflateBlock> TokenPredictor::replay_block(CorrectionDecoder& decoder, DeftraceInput& input) {
  pending_ = false;
  DeflateBlock block;
  const std::int64_t type = predicted_type(params_.huffman_kind) + signed_difference(decoder.read_correction(K::BlockType));
  if (type == TYPE_STORED) {
    block.kind = DeflateBlockKind::Stored;
    const std::int64_t len = 65535 + signed_difference(decoder.read_correction(K::StoredLength));
    // The length is checked before it is used to copy from the input; a stored block cannot exceed
    // 65535 bytes or the text that is left.
    if (len < 0 || len > 65535 || static_cast<std::uint64_t>(len) > input.remaining()) {
      return make_error_with_context(ExitCode::InvalidDeflate, "Invalid stored block len");
    }
    block.stored.assign(input.cur(), input.cur() + len);
    for (std::int64_t i = 0; i < len; ++i) {
      holder_->update_hash_with_policy(1, input);
      ++input.pos;
    }
  } else if (type == TYPE_DYNAMIC || type == TYPE_FIXED) {
    block.kind = type == TYPE_FIXED ? DeflateBlockKind::FixedHuffman : DeflateBlockKind::DynamicHuffman;
    const std::uint32_t v = decoder.read_correction(K::TokenCount);
    // Zero stands for the usual limit. Other values are one too high, so 1 means a block without
    // tokens.
    const std::uint64_t limit = v != 0 ? std::uint64_t{v} - 1 : max_token_count_;
    // Every token covers at least one plain byte, so the plain bytes left bound
    // the reservation whatever count a damaged record claims.
    const std::uint64_t reserve = std::min<std::uint64_t>(limit, input.remaining());
    try {
      block.tokens.reserve(static_cast<std::size_t>(reserve));
    } catch (const std::bad_alloc&) {
      return make_error_with_context(ExitCode::OutOfMemory, "Out of memory");
    }
    BlockFrequencies freq;
    std::size_t index = 0;
    while (input.remaining() > 0 && block.tokens.size() < limit) {
      const Prediction p = predict_token(input);
      bool use_reference = p.reference;
      DeflateTokenReference predicted = p.ref;
      if (!p.reference) {
        if (decoder.read_correction(K::LiteralToReference) != 0) {
          auto ref = predict_reference(input);
          if (!ref) {
            DeftraceError e = ref.take_error();
            add_context(e, fmt::format("repredict_reference token_count={}", index));
            return e;
          }
          predicted = *ref;
          use_reference = true;
        }
      } else if (decoder.read_correction(K::ReferenceToLiteral) != 0) {
        use_reference = false;
      }
      // Starts as the literal at the current position, which the loop condition guarantees to
      // exist, and is replaced below when a reference is due.
      DeflateToken token = DeflateToken::make_literal(*input.cur());
      if (use_reference) {
        const std::int64_t d = signed_difference(decoder.read_correction(K::LengthDiff));
        const std::int64_t len = std::int64_t{predicted.length()} + d;
        std::uint32_t dist = predicted.dist;
        if (d != 0) {
          const std::uint32_t hops = decoder.read_correction(K::CorrectedLengthHops) + 1;
          // Deflate lengths run from 3 to 258. Within that range len - 3 fits the one-byte field
          // used below.
          if (len < 3 || len > 258) {
            return make_error_with_context(ExitCode::RecompressFailed,
                                           fmt::format("hop_match l={} {}", len, reference_debug(predicted)));
          }
          auto r = holder_->hop_match(static_cast<std::uint32_t>(len), hops, input);
          if (!r) {
            DeftraceError e = r.take_error();
            add_context(e, fmt::format("hop_match l={} {}", len, reference_debug(predicted)));
            return e;
          }
          dist = *r;
        } else {
          const std::uint32_t h = decoder.read_correction(K::DistanceHops);
          // Zero hops means that the predicted distance was right, so no chain is walked.
          if (h != 0) {
            auto r = holder_->hop_match(predicted.length(), h, input);
            if (!r) {
              DeftraceError e = r.take_error();
              add_context(e, fmt::format("recalculate_distance token {}", index));
              return e;
            }
            dist = *r;
          }
        }
        token = DeflateToken::make_reference(
            DeflateTokenReference{static_cast<std::uint16_t>(dist), static_cast<std::uint8_t>(len - 3)});
      }
      const std::uint32_t tlen = token.plain_length();
      ORVEX_CHECK(tlen <= input.remaining());
      block.tokens.push_back(token);
      holder_->update_hash_with_policy(tlen, input);
      input.pos += static_cast<std::int32_t>(tlen);
      count_token(freq, token);
      ++index;
    }
    if (block.kind == DeflateBlockKind::DynamicHuffman) {
      // Uses the frequencies of the rebuilt tokens, which equal those of the analysis when the
      // tokens do.
      auto header = recreate_tree(freq, decoder);
      if (!header) {
        DeftraceError e = header.take_error();
        add_error_context(*e);
        return e;
      }
      block.header = std::move(*header);
    }
  } else {
    return make_error_with_context(ExitCode::InvalidDeflate, "Invalid block type");
  }
  const bool predicted_final = input.remaining() == 0;
  // Comparing with != reverses the prediction when the correction is nonzero and keeps it
  // otherwise.
  block.final_block = predicted_final != (decoder.read_correction(K::FinalFlag) != 0);
  return block;
}

}  // namespace orvex::deftrace
