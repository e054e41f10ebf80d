/*
 * Forwards the media module's audio calls to the OAC codec, so callers need just this module's
 * names and block size.
 */
#include "media/audio_codec.h"

#include "oac/oac.h"

namespace orvex {

const char* const AUDIO_SELF_CHECK_MESSAGE = OAC_ERROR_SELF_CHECK;

// The header states the block length as its own constant; the build stops if it differs from the
// codec's.
static_assert(OAC_BLOCK_FRAMES == OAC_PIECE_FRAMES);

bool oac_codec_available() { return true; }

Result<std::vector<std::vector<std::uint8_t>>> encode_audio_blocks(std::span<const ChannelSamples> blocks,
                                                                   unsigned bits, int effort, unsigned threads) {
  return oac_encode_blocks_checked(blocks, bits, unsigned(effort), threads);
}

Status decode_audio_block(ByteSpan block, unsigned channels, unsigned bits, std::size_t frames, ChannelSamples& out) {
  return oac_decode_block_into(block, channels, bits, frames, out);
}

}  // namespace orvex
