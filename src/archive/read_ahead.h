// Reading the entry stream ahead of its caller. A thread of the reader's own
// decodes the stream (decryption, decompression) while the caller works on
// what came before, and hands every byte on in order through the reader's
// read(), errors included at the place they happened, so the caller reads
// exactly what it would have read directly.
//
// Meanwhile a scout, given by the caller, reads the same bytes on that
// thread as they are decoded, to start work for the entries ahead (the
// Deflate rebuilds). What the scout concludes is only speculation: the
// caller's own reading decides, so a scout that gives up or parses wrongly
// costs time, never a different outcome.
//
// Memory: the decoded bytes not yet taken by the caller plus what the scout
// declares it holds stay within a budget; with nothing held the thread keeps
// only a small lead (plain data gain little from a deep queue). The thread
// never waits while the caller waits for bytes, so neither can stall the
// other. Threads: the scout and AheadSource::read on the reading thread;
// hold_memory and release_memory on any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "util/stream.h"

namespace orvex {

class ReadAhead;

// What the scout reads through: the decoded stream from where the caller
// stands.
class AheadSource final : public ByteSource {
 public:
  // Stops with an error when the reader is being closed.
  Result<std::size_t> read(MutableByteSpan buf) override;
  // Stream offset of the next byte (the caller's ArchiveReader::position
  // counts the same way).
  std::uint64_t position() const;
  // Bytes read between hold and release reach the caller only at release:
  // whatever the scout registers for them is in place before the caller can
  // pass them.
  void hold();
  void release();
  // Memory the scout keeps for work ahead, counted against the budget.
  void hold_memory(std::uint64_t n);
  void release_memory(std::uint64_t n);

 private:
  friend class ReadAhead;
  explicit AheadSource(ReadAhead& ahead) : ahead_(ahead) {}
  ReadAhead& ahead_;
};

struct ReadAheadOptions {
  std::uint64_t budget = 0;      // decoded bytes waiting plus memory held
  std::uint64_t lead = 1u << 20;  // decoded bytes waiting while nothing is held
  std::function<void(AheadSource&)> scout;       // may be empty
  // Told the caller's position after each of its reads (the caller's thread).
  std::function<void(std::uint64_t)> on_consumed;
};

}  // namespace orvex
