// Zstandard streams, the one encoder and decoder of the system: the method-1
// archive stream and the block engine's Zstandard blocks both use them.
// Frames carry their content checksum when asked; output never depends on the
// worker count. Used by one thread at a time (the encoder's own workers are
// zstd's, joined when it is dropped). Failures are Other with zstd's error
// name, "incomplete frame" (UnexpectedEof) at a truncated end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "util/stream.h"

namespace orvex {

class ZstdStreamEncoder {
 public:
  // A context at level (Other "cannot allocate a Zstandard context").
  static Result<std::unique_ptr<ZstdStreamEncoder>> create(int level);
  ~ZstdStreamEncoder();
  ZstdStreamEncoder(const ZstdStreamEncoder&) = delete;
  ZstdStreamEncoder& operator=(const ZstdStreamEncoder&) = delete;

  // Worker threads, capped at what zstd supports (the output does not depend
  // on the count, so the cap changes nothing but the speed).
  Status set_workers(std::uint32_t workers);
  Status set_checksum(bool on);
  // Window log 27 with long-distance matching.
  Status set_long_window();
  // Tested between the pieces of every compression call: once it is true the
  // call ends with cancelled_io_error (a finishing frame in worker mode can
  // otherwise take as long as all the input still queued in zstd).
  void set_cancel(std::function<bool()> cancelled);
  // Called with the count of input bytes zstd has compressed (its workers
  // buffer input well ahead of the work), on the calling thread, after each
  // call into zstd; by the end of each frame the counts add up to its input.
  void set_consumed(std::function<void(std::uint64_t)> consumed);

  // Compresses data into out; WriteZero when zstd neither takes input nor
  // gives output.
  Status compress(ByteSpan data, ByteSink& out);
  // Ends the frame into out; the encoder then starts a new frame if fed more.
  Status end_frame(ByteSink& out);

 private:
  struct Context;
  explicit ZstdStreamEncoder(std::unique_ptr<Context> context);
  void report_progress();
  void report_frame_end();
  std::unique_ptr<Context> context_;
  std::function<bool()> cancelled_;
  std::function<void(std::uint64_t)> consumed_;
  std::uint64_t frame_input_ = 0;     // bytes given to zstd in this frame
  std::uint64_t frame_reported_ = 0;  // of them, reported as compressed
};

// Frames back to back from below up to its end, which must fall on a frame
// boundary; each frame's checksum is verified. The window limit is zstd's
// default of 2^27 bytes.
class ZstdStreamDecoder final : public ByteSource {
 public:
  // Other "cannot allocate a Zstandard context".
  static Result<std::unique_ptr<ZstdStreamDecoder>> create(std::unique_ptr<ByteSource> below);
  // Over a source the caller keeps.
  static Result<std::unique_ptr<ZstdStreamDecoder>> create(ByteSource& below);
  ~ZstdStreamDecoder() override;
  Result<std::size_t> read(MutableByteSpan buf) override;

 private:
  struct Context;
  explicit ZstdStreamDecoder(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

}  // namespace orvex
