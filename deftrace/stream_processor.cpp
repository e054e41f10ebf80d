// The analysis and recreation drivers.
#include <algorithm>
#include <cstdint>

#include "deftrace/cabac_codec.h"
#include "deftrace/deflate/deflate_reader.h"
#include "deftrace/deftrace.h"
#include "deftrace/estimator/add_policy_estimator.h"
#include "deftrace/reconstruction_data.h"
#include "deftrace/token_predictor.h"
#include "util/fault.h"

namespace orvex::deftrace {

// The special members are defined here, where TokenPredictor is a complete type, because
// destroying or replacing the predictor that the pointer owns needs the full type.
RecreateProcessor::RecreateProcessor() = default;
RecreateProcessor::~RecreateProcessor() = default;
RecreateProcessor::RecreateProcessor(RecreateProcessor&&) noexcept = default;
RecreateProcessor& RecreateProcessor::operator=(RecreateProcessor&&) noexcept = default;
DeftraceAnalyzer::DeftraceAnalyzer() = default;
DeftraceAnalyzer::~DeftraceAnalyzer() = default;
DeftraceAnalyzer::DeftraceAnalyzer(DeftraceAnalyzer&&) noexcept = default;
DeftraceAnalyzer& DeftraceAnalyzer::operator=(DeftraceAnalyzer&&) noexcept = default;

// Limits on the work and output of one stream, computed from two lengths only, so that analysis
// and recreation reach the same numbers independently. With 1000 plain bytes and 10 correction
// bytes this allows 4258304 hop candidates, 144 empty blocks and 1108176 output bytes.
StreamBounds stream_bounds(std::uint64_t plain_length, std::uint64_t corrections_length) {
  StreamBounds b;
  b.hop_candidates = 64 * plain_length + (std::uint64_t{1} << 22);
  b.empty_blocks = 64 + 8 * corrections_length;
  // Real encoders stay far below twice the plain text; each empty block costs at
  // most a dynamic header (about 300 bytes).
  b.output_bytes = 2 * plain_length + (std::uint64_t{1} << 20) + 400 * b.empty_blocks;
  return b;
}

namespace {

// Values that no analysis writes and that the predictors cannot work with.
DtStatus check_record_params(const DeftraceParams& p) {
  const bool searching = p.hash_algorithm.tag != HashAlgorithmTag::None;
  // A chain length of zero is accepted only when no hash is in use, since a predictor that
  // searches needs at least one candidate.
  if (p.window_bits > 15 || p.max_chain > 4096 || (searching && p.max_chain == 0)) {
    return make_error_with_context(ExitCode::InvalidParameter, "reconstruction parameters out of range");
  }
  return {};
}

// Replays a block, writes it out and then reads one StreamEnd correction, until the stream is
// over. The analysis logs in this same order, and the decoder depends on it. The input position
// moves along with the blocks.
DtResult<DeflateBlockList> recreate_blocks(TokenPredictor& predictor, CorrectionDecoder& decoder,
                                           DeflateBitWriter& writer, DeftraceInput& input, const StreamBounds& bounds) {
  DeflateBlockList blocks;
  std::uint64_t empty = 0;
  for (;;) {
    const std::int32_t start = input.pos;
    auto block = predictor.replay_block(decoder, input);
    if (!block) return block.take_error();
    // A block that covers no plain text leaves the position where it was, so the remaining input
    // cannot bound a run of such blocks and this count has to. With a bound of 64, the 65th empty
    // block fails.
    if (input.pos == start && ++empty > bounds.empty_blocks) {
      return make_error_with_context(ExitCode::RecompressFailed, "too many empty blocks");
    }
    ORVEX_DT_TRY(write_deflate_block(writer, *block));
    // Checked after each block is written, so the output can pass the bound by no more than one
    // block before the loop gives up.
    if (writer.output.size() > bounds.output_bytes) {
      return make_error_with_context(ExitCode::RecompressFailed, "recreated stream longer than its record allows");
    }
    blocks.push_back(std::move(*block));
    const bool used_up = input.remaining() == 0;
    // The stream is expected to end exactly when the plain text is used up, and a nonzero
    // correction reverses that. A zero after the last plain byte therefore ends the loop, while a
    // one there means that another block, which can only be empty, follows.
    if (used_up != (decoder.read_correction(CorrectionKind::StreamEnd) != 0)) break;
  }
  return blocks;
}

// zlib's level settings: good, lazy, nice, chain; levels 1 to 3 match greedily
// and insert the positions of a match only up to the lazy length.
struct ZlibLevel {
  std::uint16_t good, lazy, nice, chain;
};
constexpr ZlibLevel ZLIB_LEVELS[] = {
    {4, 4, 8, 4},     {4, 5, 16, 8},     {4, 6, 32, 32},      {4, 4, 16, 16},      {8, 16, 32, 32},
    {8, 16, 128, 128}, {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

// Keeps what a level does not decide, such as window bits and token count, from the estimate and
// replaces the matching settings. Level must be 1 to 9. Level 3 gives greedy matching with an
// AddFirst limit of 6; level 6 gives lazy matching with good 8, lazy 16, nice 128 and chain 128.
DeftraceParams zlib_level_params(const DeftraceParams& estimate, int level, HashAlgorithm hash) {
  const ZlibLevel& z = ZLIB_LEVELS[level - 1];
  DeftraceParams p = estimate;
  p.hash_algorithm = hash;
  p.nice_length = z.nice;
  p.max_chain = z.chain;
  p.beyond_max_dist = false;
  if (level <= 3) {
    p.matching_type = {};
    p.add_policy = {AddPolicyTag::AddFirst, z.lazy};
  } else {
    p.matching_type = {MatchingTypeTag::Lazy, z.good, z.lazy};
    p.add_policy = {AddPolicyTag::AddAll, 0};
  }
  p.zlib_compatible = !p.matches_to_start;
  return p;
}

// zlib's hash for the memory level that the token buffer size shows.
HashAlgorithm zlib_hash_for_tokens(std::uint16_t max_token_count) {
  // Finds the lowest level whose buffer of (64 << level) - 1 tokens holds the count, stopping at
  // 9. A count of 16383 gives level 8, so the mask is 0x7FFF and the shift (8 + 9) / 3 = 5.
  std::uint32_t level = 1;
  while (level < 9 && (64u << level) - 1 < max_token_count) ++level;
  return {HashAlgorithmTag::Zlib, static_cast<std::uint16_t>((128u << level) - 1), (level + 9) / 3};
}

// The coded size of the corrections that a parameter set needs for the start of
// a stream (about 16K tokens), or SIZE_MAX when the set cannot describe it.
std::size_t trial_cost(const DeftraceParams& params, const DeflateBlockList& blocks, const PlainText& plain) {
  // Each trial has its own predictor and log, so it leaves nothing behind for the next trial or
  // for the real analysis.
  constexpr std::size_t TRIAL_TOKENS = 16384;
  TokenPredictor predictor(params);
  predictor.holder().set_hop_budget(std::uint64_t{1} << 22);
  // A trial may give up early: a set that needs this much searching is not
  // worth choosing over the estimate, and trials must not multiply the work.
  predictor.holder().set_search_limit(1024 * TRIAL_TOKENS);
  CorrectionLog log;
  DeftraceInput in{&plain, plain.prefix_length};
  std::size_t tokens = 0;
  for (std::size_t i = 0; i < blocks.size() && tokens < TRIAL_TOKENS; ++i) {
    const DeflateBlock& block = blocks[i];
    DtStatus st;
    // The block that crosses the token limit is cut to the tokens still allowed; after 16000
    // tokens that is 384. The part is marked as fixed Huffman because the header of the full block
    // describes other frequencies than those of the cut one, and tree corrections would distort
    // the cost.
    if (block.kind != DeflateBlockKind::Stored && tokens + block.tokens.size() > TRIAL_TOKENS) {
      DeflateBlock part;
      part.kind = DeflateBlockKind::FixedHuffman;
      part.tokens.assign(block.tokens.begin(),
                         block.tokens.begin() + static_cast<std::ptrdiff_t>(TRIAL_TOKENS - tokens));
      st = predictor.predict_block_corrections(part, log, in, true);
      tokens = TRIAL_TOKENS;
    } else {
      st = predictor.predict_block_corrections(block, log, in, i + 1 == blocks.size());
      // Stored bytes count like tokens because each one costs a hash update of its own. A stored
      // block is not cut, so it may carry the total past the limit.
      tokens += block.kind == DeflateBlockKind::Stored ? block.stored.size() : block.tokens.size();
    }
    // SIZE_MAX loses against any real cost, so a set that fails or searches too long cannot
    // replace another one.
    if (!st || predictor.holder().search_limit_reached()) return SIZE_MAX;
  }
  std::vector<std::uint8_t> coded;
  log.encode_corrections(coded);
  return coded.size();
}

// The estimate reads the encoder's settings from the stream alone; on short
// streams it cannot always tell lazy from greedy matching or one hash from
// another. When its trial needs many corrections, zlib's own level settings are
// tried too and the cheapest set wins.
DeftraceParams refine_by_trial(const DeftraceParams& estimate, const DeflateBlockList& blocks, const PlainText& plain,
                               std::uint32_t max_chain_length) {
  // Without a hash the estimate is kept as it is, and no trial is run.
  if (estimate.hash_algorithm.tag == HashAlgorithmTag::None) return estimate;
  const std::size_t estimate_cost = trial_cost(estimate, blocks, plain);
  std::uint64_t trial_tokens = 0;
  for (const DeflateBlock& b : blocks) trial_tokens += b.kind == DeflateBlockKind::Stored ? b.stored.size() : b.tokens.size();
  trial_tokens = std::min<std::uint64_t>(trial_tokens, 16384);
  // Allows 16 bytes plus one for every 256 tokens tried, so the threshold lies between 16 and 80
  // bytes.
  const std::size_t good_enough = 16 + trial_tokens / 256;
  if (estimate_cost != SIZE_MAX && estimate_cost <= good_enough) return estimate;
  DeftraceParams best = estimate;
  std::size_t best_cost = estimate_cost;
  std::vector<HashAlgorithm> hashes;
  // The first hash is the estimate's own if it is a Zlib one, and otherwise the one that
  // zlib_hash_for_tokens gives for 16383 tokens.
  hashes.push_back(estimate.hash_algorithm.tag == HashAlgorithmTag::Zlib ? estimate.hash_algorithm
                                                                         : HashAlgorithm{HashAlgorithmTag::Zlib, 0x7FFF, 5});
  const HashAlgorithm by_memory = zlib_hash_for_tokens(estimate.max_token_count);
  // An equal second hash is left out, as it would only repeat the same trials. At most 20 trials
  // are run in all: the estimate, the estimate with the second hash, and nine levels for each of
  // two hashes.
  if (!(by_memory == hashes.front())) hashes.push_back(by_memory);
  // Returns true once a candidate is good enough to stop looking.
  auto consider = [&](const DeftraceParams& candidate) {
    // Skipping these candidates keeps the result within the caller's limit, given that the
    // estimate already was.
    if (candidate.max_chain > max_chain_length) return false;
    const std::size_t cost = trial_cost(candidate, blocks, plain);
    // The comparison is strict, so on a tie the earlier set stays, and that is the estimate if
    // nothing beats it.
    if (cost < best_cost) {
      best = candidate;
      best_cost = cost;
    }
    return best_cost <= good_enough;
  };
  // Tries the estimated settings with only the hash exchanged before replacing them with whole
  // level settings.
  if (hashes.size() > 1) {
    DeftraceParams rehashed = estimate;
    rehashed.hash_algorithm = hashes.back();
    if (consider(rehashed)) return best;
  }
  // The most common levels first.
  static constexpr int LEVEL_ORDER[] = {6, 9, 1, 5, 4, 7, 8, 2, 3};
  for (const HashAlgorithm& hash : hashes) {
    for (int level : LEVEL_ORDER) {
      if (consider(zlib_level_params(estimate, level, hash))) return best;
    }
  }
  return best;
}

}  // namespace

// Appends the rest of the cursor to the processor's plain text and rebuilds the Deflate bytes from
// that text and the record. Text is used up before the record is decoded, so a call that fails on
// the record has still moved the cursor to its end.
DtResult<RecreatedChunk> recreate_deflate_chunk(RecreateProcessor& processor, ByteCursor& plain,
                                                std::span<const std::uint8_t> record) {
  // A position past the end would make the subspan call below undefined, so it is pulled back to
  // the end, which gives an empty rest.
  if (plain.pos > plain.data.size()) plain.pos = plain.data.size();
  const auto rest = plain.data.subspan(plain.pos);
  processor.plain_text.data.insert(processor.plain_text.data.end(), rest.begin(), rest.end());
  plain.pos = plain.data.size();
  auto data = decode_reconstruction_data(record);
  if (!data) return data.take_error();
  ORVEX_DT_TRY_CTX(check_record_params(data->params));
  // Positions in the input are signed 32-bit values, so the text, prefix included, must stay
  // within their range.
  if (processor.plain_text.data.size() > 0x7FFFFFFF) {
    return make_error_with_context(ExitCode::PlainTextLimit, "Plain text limit exceeded");
  }
  processor.predictor = std::make_unique<TokenPredictor>(data->params);
  // The prefix is only history for matches and produces no output, so it does not count towards
  // the bounds.
  const std::uint64_t plain_length = processor.plain_text.data.size() - static_cast<std::size_t>(processor.plain_text.prefix_length);
  const StreamBounds bounds = stream_bounds(plain_length, data->corrections.size());
  processor.predictor->holder().set_hop_budget(bounds.hop_candidates);
  CorrectionDecoder decoder = start_correction_decoder(data->corrections);
  DeftraceInput input{&processor.plain_text, processor.plain_text.prefix_length};
  auto blocks = recreate_blocks(*processor.predictor, decoder, processor.output, input, bounds);
  if (!blocks) {
    DeftraceError e = blocks.take_error();
    add_error_context(*e);
    return e;
  }
  bit_writer_flush_bytes(processor.output);
  RecreatedChunk result;
  result.deflate = std::move(processor.output.output);
  // A moved-from vector has no specified content, so the writer gets a fresh empty one before it
  // can be used again.
  processor.output.output = {};
  result.blocks = std::move(*blocks);
  return result;
}

// For callers that do not need to know how much was consumed; the whole span is used.
DtResult<RecreatedChunk> recreate_deflate_chunk(RecreateProcessor& processor, std::span<const std::uint8_t> plain,
                                                std::span<const std::uint8_t> record) {
  ByteCursor cursor{plain, 0};
  return recreate_deflate_chunk(processor, cursor, record);
}

DtResult<std::vector<std::uint8_t>> recreate_deflate_stream(std::span<const std::uint8_t> plain,
                                                             std::span<const std::uint8_t> record) {
  // Both sizes are checked before the plain text is copied into the processor or the record is
  // decoded.
  if (plain.size() > MAX_SEGMENT_PLAIN_TEXT) {
    return make_error_with_context(ExitCode::PlainTextLimit, "Plain text limit exceeded");
  }
  if (record.size() > MAX_RECONSTRUCTION_DATA) {
    return make_error_with_context(ExitCode::InvalidCompressedWrapper, "invalid reconstruction data");
  }
  RecreateProcessor processor;
  ByteCursor cursor{plain, 0};
  auto chunk = recreate_deflate_chunk(processor, cursor, record);
  // Frees the text copy, writer and predictor early. The chunk is not affected, because its bytes
  // were moved out of the writer.
  drop_recreate_processor(processor);
  if (!chunk) return chunk.take_error();
  return std::move(chunk->deflate);
}

void drop_recreate_processor(RecreateProcessor& processor) {
  processor.output = DeflateBitWriter{};
  processor.plain_text = PlainText{};
  processor.predictor.reset();
}

// Reads the blocks, estimates and refines the parameters, logs what the predictor gets wrong and
// encodes the record; with a verifier set it also replays that record. An analyzer takes one
// stream: the predictor stored near the end makes a second call fail here.
DtResult<AnalysisResult> analyze_deflate_stream(DeftraceAnalyzer& analyzer, std::span<const std::uint8_t> input) {
  if (analyzer.predictor) {
    return new_deftrace_error(ExitCode::GeneralFailure, "continuing an analysed stream is not supported");
  }
  PlainText& plain = analyzer.plain_text;
  ByteCursor cursor{input, 0};
  DeflateBlockList blocks;
  // These copies mark the end of the last complete block, so that a block cut short can be undone.
  DeflateBitReader saved_reader = analyzer.bit_reader;
  std::size_t saved_plain = plain.data.size();
  std::size_t saved_pos = 0;
  std::uint64_t consumed = 0;
  while (!analyzer.finished) {
    auto block = read_deflate_block(analyzer.bit_reader, cursor, plain, analyzer.plain_text_limit);
    // Taken before the error check, so the peak includes text of a block that is then undone.
    analyzer.plain_peak = std::max<std::uint64_t>(analyzer.plain_peak, plain.data.size() - plain.prefix_length);
    if (!block) {
      const ExitCode code = block.error().exit_code;
      if (code == ExitCode::PlainTextLimit) analyzer.plain_limit_reached = true;
      // With at least one whole block read, running out of input or plain text space ends the
      // analysis at the last block boundary. Other errors, or such a stop in the first block, are
      // returned to the caller.
      if ((code == ExitCode::ShortRead || code == ExitCode::PlainTextLimit) && !blocks.empty()) {
        analyzer.bit_reader = saved_reader;
        plain.data.resize(saved_plain);
        // A boundary inside a byte leaves that byte shared with the next block, so it is not
        // counted as consumed: position 100 with 3 bits left over gives 99.
        consumed = saved_pos - ((saved_reader.bit_count % 8) != 0 ? 1 : 0);
        break;
      }
      return block.take_error();
    }
    if (block->final_block) analyzer.finished = true;
    blocks.push_back(std::move(*block));
    saved_reader = analyzer.bit_reader;
    saved_plain = plain.data.size();
    saved_pos = cursor.pos;
    consumed = cursor.pos;
  }

  auto params_r = estimate_parameters(blocks, plain, plain.prefix_length);
  if (!params_r) {
    DeftraceError e = params_r.take_error();
    add_error_context(*e);
    return e;
  }
  // Trials are skipped for an estimate above the limit, which is rejected below. Refinement never
  // raises the chain past the limit, so that rejection concerns the bare estimate alone.
  if (params_r->max_chain <= analyzer.max_chain_length) {
    *params_r = refine_by_trial(*params_r, blocks, plain, analyzer.max_chain_length);
  }
  const DeftraceParams params = *params_r;
  if (params.max_chain > analyzer.max_chain_length) {
    return new_deftrace_error(ExitCode::NoCompressionCandidates,
                              "max_chain " + std::to_string(params.max_chain) +
                                  " is larger than configured max_chain_length " +
                                  std::to_string(analyzer.max_chain_length));
  }

  auto predictor = std::make_unique<TokenPredictor>(params);
  const std::uint64_t plain_length = plain.data.size() - static_cast<std::size_t>(plain.prefix_length);
  // The corrections are not known yet; the hop budget depends on the plain text only.
  predictor->holder().set_hop_budget(stream_bounds(plain_length, 0).hop_candidates);
  CorrectionLog log;
  DeftraceInput in{&plain, plain.prefix_length};
  std::uint64_t empty_blocks = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const bool last = i + 1 == blocks.size();
    const std::int32_t start = in.pos;
    ORVEX_DT_TRY(predictor->predict_block_corrections(blocks[i], log, in, last));
    // Counts empty blocks by the same test as recreate_blocks, so the bound checked below means
    // the same on both sides.
    if (in.pos == start) ++empty_blocks;
    const bool at_end = in.remaining() == 0;
    // Logs 1 when the end of the plain text and the last block do not coincide. If an empty block
    // follows the last plain byte, the block before it logs 1 and the empty one logs 0.
    log.log_correction(CorrectionKind::StreamEnd, (last && !at_end) || (at_end && !last) ? 1 : 0);
  }
  ORVEX_CHECK(in.remaining() == 0);

  ReconstructionData data;
  data.params = params;
  log.encode_corrections(data.corrections);
  const StreamBounds bounds = stream_bounds(plain_length, data.corrections.size());
  // Recreation refuses streams past these bounds, so such a stream is turned down here instead of
  // producing a record that cannot be replayed. The bounds are computed again because the size of
  // the corrections is known only now.
  if (empty_blocks > bounds.empty_blocks || consumed > bounds.output_bytes) {
    return make_error_with_context(ExitCode::AnalyzeFailed, "stream outside the bounds of reconstruction");
  }
  AnalysisResult result;
  result.reconstruction = encode_reconstruction_data(data);
  analyzer.predictor = std::move(predictor);

  // The check replays the encoded bytes and not the data struct, so it also covers the writing and
  // reading of the record.
  if (analyzer.verifier) {
    ByteCursor pc{analyzer.plain(), 0};
    auto chunk = recreate_deflate_chunk(*analyzer.verifier, pc, result.reconstruction);
    if (!chunk) return chunk.take_error();
    // The size is compared first, so the comparison of bytes stays within the consumed part of the
    // input.
    if (chunk->deflate.size() != consumed || !std::equal(chunk->deflate.begin(), chunk->deflate.end(), input.begin())) {
      return new_deftrace_error(ExitCode::RoundtripMismatch, "recompressed data does not match original");
    }
  }
  result.blocks = std::move(blocks);
  result.params = params;
  result.consumed = consumed;
  return result;
}

}  // namespace orvex::deftrace
