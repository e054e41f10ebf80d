// PPMd, variant I revision 1: the text codec of the block engine. Streams are the
// standard variant I revision 1 streams (model orders 2 to 16, model memory 64 KiB
// to 1 GiB, model restart when memory is full, end-mark symbol and a 4-byte range
// coder flush). The wire format is frozen: archives depend on it.
//
// Single-threaded: one encoder or decoder per block, used by one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "util/io_error.h"
#include "util/stream.h"

namespace orvex::ppmd {

inline constexpr unsigned MIN_ORDER = 2;
inline constexpr unsigned MAX_ORDER = 16;
inline constexpr std::uint32_t MIN_MEMORY = 1u << 16;
inline constexpr std::uint32_t MAX_MEMORY = 1u << 30;

class Encoder {
 public:
  // Errors (kind Other): "Wrong PPMd parameter" for an order outside 2..16 or a
  // memory outside the bounds; "Memory allocation error (out of memory?)".
  // The output bytes go to out, which must outlive the encoder.
  static Result<std::unique_ptr<Encoder>> create(unsigned order, std::uint32_t memory, ByteSink& out);
  virtual ~Encoder() = default;
  virtual Status write(ByteSpan data) = 0;
  // Encodes the end mark and flushes the range coder (4 bytes). Does not finish out.
  virtual Status finish() = 0;
};

class Decoder {
 public:
  // Reads the 4 start bytes of the range decoder from in. Errors (kind InvalidData):
  // "Could not initialize the range decoder" (all four 0xFF), "Io error: {}" when
  // they cannot be read, "Memory allocation error (out of memory?)".
  static Result<std::unique_ptr<Decoder>> create(unsigned order, std::uint32_t memory, ByteSource& in);
  virtual ~Decoder() = default;
  // Decodes into buf; 0 once the end mark was decoded (or the input ended).
  // An end mark with a non-zero code or an undecodable symbol is InvalidData
  // "Error during PPMd decoding". An UnexpectedEof from in ends decoding: the
  // symbols decoded so far are returned and the next call returns 0.
  // Input is read from in in chunks of up to 64 KiB, only when the range
  // decoder needs a byte, so a sound stream is never read past its last byte.
  // Bytes that a chunk brought in after the end mark are data after the end
  // of the stream: InvalidData "unexpected data after the end of a compressed
  // block" (bytes beyond the last chunk are left in `in` for the caller).
  virtual Result<std::size_t> read(MutableByteSpan buf) = 0;
};

}  // namespace orvex::ppmd
