// The media module's view of the OAC codec: checked encoding of blocks (each
// one decoded again and compared, with the verbatim retry) and decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/media.h"

namespace orvex {

inline constexpr std::size_t OAC_PIECE_FRAMES = 4096;

// Whether OAC is tried and written (always, in every build that links the codec).
bool oac_codec_available();
// Encodes `blocks` (each one block of per-channel samples) in order, every
// block self-checked; up to `threads` threads, bytes independent of them.
Result<std::vector<std::vector<std::uint8_t>>> encode_audio_blocks(std::span<const ChannelSamples> blocks,
                                                                   unsigned bits, int effort, unsigned threads);
// Decodes one block of `frames` frames into out (one vector per channel).
Status decode_audio_block(ByteSpan block, unsigned channels, unsigned bits, std::size_t frames, ChannelSamples& out);

}  // namespace orvex
