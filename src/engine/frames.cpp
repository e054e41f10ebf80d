/*
 * Converts between a codec's byte stream and length-prefixed frames. The writer gathers bytes
 * until a frame is full and sends its length first; the reader counts down the current frame in
 * left_ and fetches the next length when that reaches 0. A zero length ends the block in both
 * directions, after which the sink or source can be taken back for the next one.
 */
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "util/bytes.h"
#include "util/fault.h"

namespace orvex {

FrameWriter::FrameWriter(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {
  buffer_.reserve(ENGINE_FRAME_SIZE);
}

static Status write_frame(ByteSink& sink, ByteSpan payload) {
  std::uint8_t len[4];
  store_le32(len, std::uint32_t(payload.size()));
  ORVEX_TRY(sink.write(ByteSpan(len, 4)));
  if (!payload.empty()) ORVEX_TRY(sink.write(payload));
  return {};
}

Status FrameWriter::write(ByteSpan data) {
  ORVEX_CHECK(sink_ != nullptr);
  while (!data.empty()) {
    // A full frame passes straight through when nothing is buffered.
    if (buffer_.empty() && data.size() >= ENGINE_FRAME_SIZE) {
      ORVEX_TRY(write_frame(*sink_, data.first(ENGINE_FRAME_SIZE)));
      data = data.subspan(ENGINE_FRAME_SIZE);
      continue;
    }
    // With 100000 bytes buffered and 300000 given, 162144 complete the frame and the other 137856
    // wait in the buffer.
    std::size_t take = std::min(ENGINE_FRAME_SIZE - buffer_.size(), data.size());
    buffer_.insert(buffer_.end(), data.begin(), data.begin() + std::ptrdiff_t(take));
    data = data.subspan(take);
    if (buffer_.size() == ENGINE_FRAME_SIZE) {
      ORVEX_TRY(write_frame(*sink_, buffer_));
      buffer_.clear();
    }
  }
  return {};
}

Status FrameWriter::end_block() {
  ORVEX_CHECK(sink_ != nullptr);
  // Output that is an exact multiple of the frame size leaves nothing here; an empty frame written
  // for it would itself read as the block's end.
  if (!buffer_.empty()) {
    ORVEX_TRY(write_frame(*sink_, buffer_));
    buffer_.clear();
  }
  return write_frame(*sink_, {});
}

Status FrameWriter::finish() {
  ORVEX_CHECK(sink_ != nullptr);
  return sink_->finish();
}

FrameReader::FrameReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

Result<std::size_t> FrameReader::read(MutableByteSpan buf) {
  ORVEX_CHECK(source_ != nullptr);
  if (buf.empty()) return std::size_t(0);
  if (left_ == 0) {
    // Once ended, the source is not touched again, so it stays right behind the zero frame, where
    // the next tag is.
    if (ended_) return std::size_t(0);
    std::uint8_t len[4];
    ORVEX_TRY(read_exact(*source_, MutableByteSpan(len, 4)));
    std::uint32_t frame = load_le32(len);
    if (frame == 0) {
      ended_ = true;
      return std::size_t(0);
    }
    if (frame > ENGINE_FRAME_LIMIT) {
      return io_error(IoErrorKind::InvalidData, "compressed block frame is too large (damaged archive)");
    }
    left_ = frame;
  }
  // The request is capped at the frame's rest because the next length follows it: a frame of 1000
  // read with a 600-byte buf gives 600, then at most 400.
  auto got = source_->read(buf.first(std::min<std::size_t>(left_, buf.size())));
  if (!got) return std::move(got).error();
  // Returning 0 here would look like a regular block end, so a source that stops inside a frame
  // becomes an error.
  if (*got == 0) return io_error(IoErrorKind::UnexpectedEof, "archive is truncated");
  left_ -= std::uint32_t(*got);
  return *got;
}

}  // namespace orvex
