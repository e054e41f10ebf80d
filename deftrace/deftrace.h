// Deflate reconstruction: analysis of a raw Deflate stream into its plain text
// plus a small reconstruction record, and recreation of the identical Deflate
// bytes from the two.
//
// Ownership: every call owns what it allocates until it returns; analyzers and
// processors belong to their caller. Threads: every call runs on its caller's
// thread and shares nothing with other calls (no locks, no process-wide state).
// Errors: every failure is a DeftraceError returned as a value; a broken
// internal invariant throws InternalFault, which callers guard against (with
// FAULT_REPORT_MUTED set) and treat like an error. Nothing is printed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "deftrace/deflate/bit_reader.h"
#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deflate/huffman_encoding.h"
#include "deftrace/deftrace_error.h"
#include "deftrace/deftrace_params.h"

namespace orvex::deftrace {

class TokenPredictor;

// The caller-owned state of one recreation. Make a fresh one per stream.
struct RecreateProcessor {
  DeflateBitWriter output;
  PlainText plain_text;
  std::unique_ptr<TokenPredictor> predictor;

  RecreateProcessor();
  ~RecreateProcessor();
  RecreateProcessor(RecreateProcessor&&) noexcept;
  RecreateProcessor& operator=(RecreateProcessor&&) noexcept;
};

// The analysis state of one stream. Make a fresh one per candidate stream.
struct DeftraceAnalyzer {
  static constexpr std::uint64_t DEFAULT_PLAIN_TEXT_LIMIT = 0x20000000;  // 512 MiB

  PlainText plain_text;             // receives the stream's plain text
  DeflateBitReader bit_reader;      // where reading stopped
  std::uint64_t plain_text_limit = DEFAULT_PLAIN_TEXT_LIMIT;
  bool finished = false;            // the final block has been read
  std::unique_ptr<RecreateProcessor> verifier;  // when present, the result is rebuilt and compared
  std::unique_ptr<TokenPredictor> predictor;    // kept after a call
  std::uint32_t max_chain_length = 4096;
  // The most plain-text bytes past the prefix that reading held at once: a
  // stream cut short at its last whole block held more than it keeps. Whether
  // the plain-text limit played any part in a call is known from it.
  std::uint64_t plain_peak = 0;
  bool plain_limit_reached = false;  // reading stopped at the plain-text limit

  DeftraceAnalyzer();
  ~DeftraceAnalyzer();
  DeftraceAnalyzer(DeftraceAnalyzer&&) noexcept;
  DeftraceAnalyzer& operator=(DeftraceAnalyzer&&) noexcept;

  // The stream's plain text: the buffer after its prefix.
  std::span<const std::uint8_t> plain() const {
    return std::span<const std::uint8_t>(plain_text.data).subspan(static_cast<std::size_t>(plain_text.prefix_length));
  }
};

struct AnalysisResult {
  std::vector<std::uint8_t> reconstruction;  // the encoded ReconstructionData
  DeflateBlockList blocks;                   // the parsed blocks
  DeftraceParams params;                     // the estimated parameters
  std::uint64_t consumed = 0;                // input bytes the reconstruction covers
};

// Analyses the Deflate stream that starts at input[0] (input may run past its
// end; bytes after the stream are never counted as consumed).
DtResult<AnalysisResult> analyze_deflate_stream(DeftraceAnalyzer& analyzer, std::span<const std::uint8_t> input);

struct RecreatedChunk {
  std::vector<std::uint8_t> deflate;  // the rebuilt Deflate bytes
  DeflateBlockList blocks;            // one record per written block
};

// Rebuilds the stream from the plain text after the cursor's position and the
// reconstruction record. Call once per fresh processor, then drop the processor.
DtResult<RecreatedChunk> recreate_deflate_chunk(RecreateProcessor& processor, ByteCursor& plain,
                                                std::span<const std::uint8_t> record);

// The same over a whole plain-text slice.
DtResult<RecreatedChunk> recreate_deflate_chunk(RecreateProcessor& processor, std::span<const std::uint8_t> plain,
                                                std::span<const std::uint8_t> record);

inline constexpr std::uint64_t MAX_SEGMENT_PLAIN_TEXT = 0x20000000;  // 512 MiB
inline constexpr std::uint64_t MAX_RECONSTRUCTION_DATA = 0x4000000;  // 64 MiB

// One whole segment: plain text (at most 512 MiB) and record (at most 64 MiB);
// larger inputs are refused (PlainTextLimit, InvalidCompressedWrapper).
DtResult<std::vector<std::uint8_t>> recreate_deflate_stream(std::span<const std::uint8_t> plain,
                                                             std::span<const std::uint8_t> record);

void drop_recreate_processor(RecreateProcessor& processor);

// Limits that bound the work and the output of one stream, the same on both
// sides so that every record the analysis writes can be recreated.
struct StreamBounds {
  std::uint64_t hop_candidates;  // work units of hop counting (see HashChainHolder::set_hop_budget)
  std::uint64_t empty_blocks;    // blocks that produce no plain text
  std::uint64_t output_bytes;    // Deflate bytes of the stream
};
StreamBounds stream_bounds(std::uint64_t plain_length, std::uint64_t corrections_length);

}  // namespace orvex::deftrace
