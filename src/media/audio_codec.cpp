#include "media/audio_codec.h"

#if ORVEX_HAVE_OAC
#include "oac/oac.h"
#endif

namespace orvex {

const char* const AUDIO_SELF_CHECK_MESSAGE =
    "internal error: audio codec self-check failed (use -mc- to disable media filters)";

#if ORVEX_HAVE_OAC
static_assert(OAC_BLOCK_FRAMES == OAC_PIECE_FRAMES);

bool oac_codec_available() { return true; }

Result<std::vector<std::vector<std::uint8_t>>> encode_audio_blocks(std::span<const ChannelSamples> blocks,
                                                                   unsigned bits, int effort, unsigned threads) {
  return oac_encode_blocks_checked(blocks, bits, unsigned(effort), threads);
}

Status decode_audio_block(ByteSpan block, unsigned channels, unsigned bits, std::size_t frames, ChannelSamples& out) {
  return oac_decode_block_into(block, channels, bits, frames, out);
}
#else
bool oac_codec_available() { return false; }

Result<std::vector<std::vector<std::uint8_t>>> encode_audio_blocks(std::span<const ChannelSamples>, unsigned, int,
                                                                   unsigned) {
  return io_error(IoErrorKind::Other, "audio codec not built in");
}

Status decode_audio_block(ByteSpan, unsigned, unsigned, std::size_t, ChannelSamples&) {
  return io_error(IoErrorKind::InvalidData, "unknown audio method");
}
#endif

}  // namespace orvex
