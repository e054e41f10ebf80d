// Byte streams: a sink takes bytes and is finished once; a source yields bytes
// until it returns 0. Each layer of a chain owns the layer below it; finishing
// the top finishes the chain downwards. Destroying a sink without finish()
// abandons it (buffers are released, nothing more is promised).
// Sinks and sources are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/io_error.h"

namespace orvex {

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes every byte of data (write-all semantics) or fails.
  virtual Status write(ByteSpan data) = 0;
  // Writes out everything buffered and finishes the layers below. Called once.
  virtual Status finish() = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills part of buf; returns the count, 0 only at the end of the stream.
  virtual Result<std::size_t> read(MutableByteSpan buf) = 0;
};

// Reads exactly buf.size() bytes; an early end is UnexpectedEof "failed to fill whole buffer".
Status read_exact(ByteSource& source, MutableByteSpan buf);

// Reads until buf is full or the stream ends; returns the count read.
Result<std::size_t> read_full(ByteSource& source, MutableByteSpan buf);

// A sink that appends into a vector; for tests and in-memory staging.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  Status write(ByteSpan data) override;
  Status finish() override { return {}; }

 private:
  std::vector<std::uint8_t>& out_;
};

// A sink that only takes bytes.
class DiscardSink final : public ByteSink {
 public:
  Status write(ByteSpan) override { return {}; }
  Status finish() override { return {}; }
};

// Counts the bytes passing into the sink below (none: count only) and their
// CRC-32. finish() does not finish the sink below: it belongs to the caller.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(ByteSink* inner = nullptr) : inner_(inner) {}
  Status write(ByteSpan data) override;
  Status finish() override { return {}; }
  std::uint64_t count() const { return count_; }
  std::uint32_t crc() const { return crc_; }

 private:
  ByteSink* inner_;
  std::uint64_t count_ = 0;
  std::uint32_t crc_ = 0;
};

// A source over bytes in memory.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(ByteSpan data) : data_(data) {}
  Result<std::size_t> read(MutableByteSpan buf) override;

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
};

}  // namespace orvex
