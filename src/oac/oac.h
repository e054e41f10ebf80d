// OAC: the lossless audio codec of audio filter method 1. One OAC block codes
// up to OAC_BLOCK_FRAMES frames of every channel of a PCM run as a bit stream
// (stereo decorrelation, then per signal a constant, verbatim, fixed-polynomial
// or LPC subframe with Rice-coded residuals). The block format is frozen:
// archives depend on it bit for bit.
//
// A block carries neither its channel count, nor its sample width, nor its
// frame count: the caller passes all three (from the entry's audio parameters
// and the chunk framing around the block).
//
// Samples are signed 64-bit values, one vector per channel (channel 0 first;
// left then right for two channels). An input sample of width `bits` lies in
// the signed range of `bits` bits (8-bit unsigned PCM is centred first). All
// sample arithmetic wraps at 64 bits; floating point only chooses LPC
// coefficients while encoding, and the decoder uses the stored integers, so
// decoding is exact on every machine.
//
// Errors: the decoder returns an InvalidData error whose message is one of the
// OAC_ERROR_* texts and never stops the program on block contents. Calling
// with arguments outside the documented ranges is a broken invariant
// (InternalFault).
//
// Threads: there is no shared state. Blocks are independent of each other, so
// a caller may encode (or decode) different blocks on different threads and
// store them in block order: the bytes do not depend on the thread count.
// oac_encode_blocks_checked does exactly that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/io_error.h"
#include "util/stream.h"

namespace orvex {

// Frames per block: the writer cuts a run into blocks of min(4096, frames left).
inline constexpr std::size_t OAC_BLOCK_FRAMES = 4096;
// The codec handles any width from 1 to 32 bits (the archive stores 8, 16, 24
// or 32) and any channel count up to 255 (the archive stores 1 to 8).
inline constexpr unsigned OAC_MAX_BITS = 32;
inline constexpr unsigned OAC_MAX_CHANNELS = 255;
// Efforts: 0 (fast), 1, 2 (best). Any higher value behaves as 2.
inline constexpr unsigned OAC_MAX_EFFORT = 2;

enum class StereoMode : std::uint8_t { Independent = 0, LeftSide = 1, SideRight = 2, MidSide = 3 };
enum class SubframeKind : std::uint8_t { Constant = 0, Verbatim = 1, Fixed = 2, Lpc = 3 };

// The decoder's messages, exactly as users see them.
inline constexpr const char* OAC_ERROR_TRUNCATED = "audio block is truncated";
inline constexpr const char* OAC_ERROR_WASTED_BITS = "corrupt audio block (wasted bits)";
inline constexpr const char* OAC_ERROR_FIXED_ORDER = "corrupt audio block (fixed order)";
inline constexpr const char* OAC_ERROR_LPC_HEADER = "corrupt audio block (lpc header)";
inline constexpr const char* OAC_ERROR_PARTITION_ORDER = "corrupt audio block (partition order)";
inline constexpr const char* OAC_ERROR_CORRUPT = "corrupt audio block";
// The encoder's self-check failed even in verbatim mode (an I/O error of kind Other).
inline constexpr const char* OAC_ERROR_SELF_CHECK =
    "internal error: audio codec self-check failed (use -mc- to disable media filters)";

using OacSamples = std::vector<std::vector<std::int64_t>>;

// Decodes one block of `frames` frames (0..OAC_BLOCK_FRAMES) of `channels`
// channels (0..OAC_MAX_CHANNELS) of width `bits` (1..OAC_MAX_BITS). Returns
// exactly `frames` samples per channel. Bits after the last subframe are not
// examined. Memory: at most channels x frames samples, whatever the block says.
Result<OacSamples> oac_decode_block(ByteSpan block, unsigned channels, unsigned bits,
                                    std::size_t frames);
// The same into caller-owned vectors, which are resized (and reused across
// blocks without new allocations). On failure `out` holds nothing useful.
Status oac_decode_block_into(ByteSpan block, unsigned channels, unsigned bits,
                             std::size_t frames, OacSamples& out);

// Encodes one block. Every channel holds the same number n of samples,
// 1..OAC_BLOCK_FRAMES; at least one channel. Deterministic: the same samples,
// width, effort and mode always give the same bytes. In verbatim mode the
// block is always decodable (independent channels, verbatim subframes). The
// result is whole bytes; the fill bits of the last byte are zero.
std::vector<std::uint8_t> oac_encode_block(std::span<const std::vector<std::int64_t>> channels,
                                           unsigned bits, unsigned effort, bool verbatim);

// Encodes a block and proves it: decodes the result and compares it with the
// input; on any difference encodes again in verbatim mode and checks again.
// Fails with OAC_ERROR_SELF_CHECK (kind Other) when that fails too, which only
// happens for samples outside the range of `bits`.
Result<std::vector<std::uint8_t>> oac_encode_block_checked(
    std::span<const std::vector<std::int64_t>> channels, unsigned bits, unsigned effort);

// Encodes many independent blocks with oac_encode_block_checked on up to
// `threads` threads (0 or 1: on the calling thread). The result holds the
// blocks in input order and is identical for every thread count; the first
// failing block's error (in block order) is returned. An internal fault on a
// worker is rethrown on the calling thread.
Result<std::vector<std::vector<std::uint8_t>>> oac_encode_blocks_checked(
    std::span<const OacSamples> blocks, unsigned bits, unsigned effort, unsigned threads);

}  // namespace orvex
