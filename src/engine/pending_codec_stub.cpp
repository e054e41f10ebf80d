// Placeholder until the PPMd codec is merged: every PPMd block fails to start
// with an ordinary error, so the rest of the engine links and runs.
#include "engine/ppmd.h"

namespace orvex::ppmd {

Result<std::unique_ptr<Encoder>> Encoder::create(unsigned, std::uint32_t, ByteSink&) {
  return io_error(IoErrorKind::Other, "PPMd codec not built");
}

Result<std::unique_ptr<Decoder>> Decoder::create(unsigned, std::uint32_t, ByteSource&) {
  return io_error(IoErrorKind::InvalidData, "PPMd codec not built");
}

}  // namespace orvex::ppmd
