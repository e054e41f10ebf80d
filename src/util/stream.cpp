/*
 * Fills buffers from sources that may return fewer bytes than asked, and implements in-memory and
 * counting streams. The read loops take a count of zero as the end of input: read_exact reports it
 * as an error, read_full as a short count.
 */
#include "util/stream.h"

#include "util/crc32.h"

#include <algorithm>
#include <cstring>

namespace orvex {

Status read_exact(ByteSource& source, MutableByteSpan buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto got = source.read(buf.subspan(done));
    if (!got) return std::move(got).error();
    if (*got == 0) return io_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
    done += *got;
  }
  return {};
}

Result<std::size_t> read_full(ByteSource& source, MutableByteSpan buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto got = source.read(buf.subspan(done));
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

Status VectorSink::write(ByteSpan data) {
  out_.insert(out_.end(), data.begin(), data.end());
  return {};
}

Result<std::size_t> SpanSource::read(MutableByteSpan buf) {
  // At the end of the data n is 0, which the read loops above rely on to stop.
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status CountingSink::write(ByteSpan data) {
  // Forwarding comes first, so a failed write leaves the count and checksum untouched; without an
  // inner sink the data is only measured.
  if (inner_) ORVEX_TRY(inner_->write(data));
  count_ += data.size();
  crc_ = crc32_update(crc_, data);
  return {};
}

}  // namespace orvex
