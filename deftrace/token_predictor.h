// The token predictor: from the plain text alone it guesses the type of every
// Deflate block and its literals and back-references by re-running a zlib-like
// match search on the hash chains. The analysis logs every miss as a correction
// (predict_block_corrections); the recreation makes the same predictions and
// applies the corrections (replay_block). The two must stay in exact step, so
// the order of predictions and corrections is part of the format: frozen.
// One predictor per stream, used by one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "deftrace/cabac_codec.h"
#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deftrace_error.h"
#include "deftrace/deftrace_input.h"
#include "deftrace/deftrace_params.h"
#include "deftrace/hash_chain.h"

namespace orvex::deftrace {

class TokenPredictor {
 public:
  explicit TokenPredictor(const DeftraceParams& params);

  // Analysis of one parsed block; on return the input stands after its plain bytes.
  DtStatus predict_block_corrections(const DeflateBlock& block, CorrectionLog& log, DeftraceInput& input,
                                     bool last_block);
  // Recreation of one block from the predictions and the corrections.
  DtResult<DeflateBlock> replay_block(CorrectionDecoder& decoder, DeftraceInput& input);
  // The reference to use where a literal was predicted but a reference is wanted.
  DtResult<DeflateTokenReference> predict_reference(const DeftraceInput& input);

  HashChainHolder& holder() { return *holder_; }
  const DeftraceParams& params() const { return params_; }

 private:
  struct Prediction {
    bool reference = false;
    DeflateTokenReference ref;
  };

  Prediction predict_token(const DeftraceInput& input);
  DtStatus log_reference(const DeflateTokenReference& predicted, const DeflateTokenReference& actual,
                         CorrectionLog& log, const DeftraceInput& input);

  std::unique_ptr<HashChainHolder> holder_;
  DeftraceParams params_;
  std::uint32_t max_token_count_;
  bool pending_ = false;
  DeflateTokenReference pending_ref_;
};

}  // namespace orvex::deftrace
