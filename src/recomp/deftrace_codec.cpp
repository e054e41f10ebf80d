// The reconstruction seam backed by the deftrace library.
#include <algorithm>

#include "deftrace/deftrace.h"
#include "recomp/recomp.h"

namespace orvex {

// The segment reader's limits are the reconstruction's own.
static_assert(RECOMP_PLAIN_LIMIT == deftrace::MAX_SEGMENT_PLAIN_TEXT);
static_assert(RECOMP_RECORD_LIMIT == deftrace::MAX_RECONSTRUCTION_DATA);

namespace {

class DeftraceCodec final : public DeflateCodec {
 public:
  void analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
               AnalysisAttempt& out) const override {
    out.input_read = input.size();
    deftrace::DeftraceAnalyzer analyzer;
    analyzer.plain_text_limit = plain_limit;
    analyzer.max_chain_length = chain_limit;
    // Reports the plain text decoded on every path, a fault included.
    struct Spent {
      const deftrace::DeftraceAnalyzer& a;
      AnalysisAttempt& out;
      bool active = true;
      ~Spent() {
        if (!active) return;
        const auto& text = a.plain_text;
        out.plain_decoded = text.data.size() - static_cast<std::size_t>(text.prefix_length);
        out.plain_peak = std::max<std::uint64_t>(a.plain_peak, out.plain_decoded);
        out.limit_reached = a.plain_limit_reached;
      }
    } spent{analyzer, out};

    auto result = deftrace::analyze_deflate_stream(analyzer, input);
    if (!result) return;
    // The reader stops at the end of the final block; a stream cut short is
    // taken up to its last whole block and the input was read to its end.
    if (analyzer.finished) out.input_read = result->consumed;
    DeflateAnalysis a;
    a.record = std::move(result->reconstruction);
    a.compressed_length = result->consumed;
    deftrace::drop_deflate_blocks(result->blocks);
    if (analyzer.plain_text.prefix_length == 0) {
      a.plain = std::move(analyzer.plain_text.data);
    } else {
      const auto plain = analyzer.plain();
      a.plain.assign(plain.begin(), plain.end());
    }
    spent.active = false;
    out.plain_decoded = a.plain.size();
    out.plain_peak = std::max<std::uint64_t>(analyzer.plain_peak, out.plain_decoded);
    out.limit_reached = analyzer.plain_limit_reached;
    out.analysis = std::move(a);
  }

  RebuildOutcome rebuild(ByteSpan plain, ByteSpan record) const override {
    RebuildOutcome out;
    auto rebuilt = deftrace::recreate_deflate_stream(plain, record);
    if (!rebuilt) {
      out.error = deftrace::deftrace_error_debug(rebuilt.error());
      return out;
    }
    out.deflate = std::move(rebuilt.value());
    return out;
  }
};

}  // namespace

const DeflateCodec& deftrace_codec() {
  static const DeftraceCodec CODEC;
  return CODEC;
}

}  // namespace orvex
