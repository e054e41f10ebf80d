// Internal: the pieces the parallel recompression shares with the sequential
// one. One commit loop decides, in stream order, which analyses are taken and
// how the file's budget is spent; where the analyses come from (done on the
// spot, or done ahead on workers under other bounds and checked to be the same)
// is the only difference, which is why the bytes do not depend on threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "recomp/recomp.h"
#include "recomp/work_pool.h"

namespace orvex::recomp_detail {

// One candidate analysed over input [offset, end) under a plain-text limit.
struct StreamTry {
  std::uint64_t end = 0;
  std::uint64_t plain_limit = 0;
  AnalysisAttempt attempt;
  bool verified = false;  // the analysis rebuilt to exactly its own input bytes
};

// Whether an analysed stream is worth a segment of its own: long enough, within
// the input it was given, its record within the reader's limit and at most half
// the stream, its plain text within the limit it was analysed under. The checks
// that do not depend on earlier streams, made before the rebuild and again when
// the streams are committed.
inline bool stream_acceptable(const DeflateAnalysis& a, std::uint64_t input_size, std::uint64_t plain_limit) {
  const std::uint64_t clen = a.compressed_length;
  const std::uint64_t q = a.record.size();
  return clen >= RECOMP_MIN_STREAM && clen <= input_size && q <= RECOMP_RECORD_LIMIT && 2 * q <= clen &&
         a.plain.size() <= plain_limit;
}

// check: rebuild the analysis (when it passes the checks that do not depend on
// earlier streams) and compare it with the input.
StreamTry try_deflate_stream(const DeflateCodec& codec, ByteSpan bytes, std::uint64_t offset, std::uint64_t end,
                             std::uint64_t plain_limit, bool check);

// An analysis done under other bounds gives what one under these would.
inline bool same_as_under(const StreamTry& t, std::uint64_t end, std::uint64_t plain_limit) {
  if (t.end != end) return false;
  if (t.plain_limit == plain_limit) return true;
  return !t.attempt.limit_reached && t.attempt.plain_peak <= plain_limit;
}

// The analysis of candidate k under the given bounds; none: give up the file.
using StreamTrySource = std::function<std::optional<StreamTry>(std::size_t k, const DeflateCandidate& c,
                                                               std::uint64_t end, std::uint64_t plain_limit)>;

// need_verified: every accepted stream must come with verified set, else the
// result is none (as the whole-file check would make it). on_keep is told the
// bytes appended to the segment stream.
std::optional<RecompResult> commit_deflate_streams(ByteSpan bytes, DeflateContainer container,
                                                   std::vector<DeflateCandidate> candidates,
                                                   const RecompBudget& budget, const StreamTrySource& source,
                                                   bool need_verified, const std::function<void(std::uint64_t)>& on_keep);

// recompress_deflate_streams followed by verify_deflate_segments, with the
// streams analysed and checked on the pool's workers as jobs of the entry.
// None also when dropped is set or the pool stops part-way.
std::optional<RecompResult> recompress_verified_on_pool(ByteSpan bytes, DeflateContainer container,
                                                        const DeflateCodec& codec, const RecompBudget& budget,
                                                        WorkPool& pool, std::uint64_t entry,
                                                        std::uint64_t stream_reserve,
                                                        const std::atomic<bool>* dropped,
                                                        const std::function<void(std::uint64_t)>& on_keep);

// What one speculative stream analysis may hold: its share of the budget.
std::uint64_t stream_reservation(std::uint64_t budget, unsigned workers);

}  // namespace orvex::recomp_detail
