// Internal: the block reader's pieces and its decode-ahead machinery.
//
// Decode-ahead: one reader thread owns the source and copies each block's
// frames, as they are, into the block's input queue; each block has a decoder
// thread that reads its frames from that queue exactly as the sequential reader
// reads them from the source, and queues what it decodes. The caller's thread
// takes the blocks' output in order. At most two blocks are in flight; every
// queue is bounded, so memory stays at the queues' limits plus the codecs'.
//
// Threads: Segment queues have their own locks; the prefetcher's mutex_ guards
// ready_, in_flight_ and stop_. Only the reader thread touches the source and
// only the caller's thread touches current_ and broken_.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace orvex::engine_detail {

IoError bad_state_error();
// The tag and parameters of the next block; none for the end tag.
Result<std::optional<EngineSpec>> read_block_header(ByteSource& source);
Result<std::unique_ptr<BlockDecoder>> open_block_decoder(const EngineSpec& spec, std::unique_ptr<FrameReader> frames);
// After the codec's end: the rest of the block must be empty; gives the frames back.
Result<std::unique_ptr<FrameReader>> close_block_decoder(std::unique_ptr<BlockDecoder> dec);

// A bounded byte queue between two threads, ending in 0 (end) or an error.
class ByteQueue {
 public:
  explicit ByteQueue(std::size_t limit) : limit_(limit) {}
  // Producer side; push waits while the queue is full and is false once stopped.
  bool push(ByteSpan data);
  void end();
  void fail(IoError error, bool fatal);
  // Either side: wakes and releases every waiter for good.
  void stop();
  // Consumer side: bytes, 0 at the end, or the error (again on every later call).
  Result<std::size_t> read(MutableByteSpan buf);
  bool fatal();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> chunks_;
  std::size_t front_pos_ = 0;
  std::size_t queued_ = 0;
  const std::size_t limit_;
  bool ended_ = false;
  bool stopped_ = false;
  bool fatal_ = false;
  std::optional<IoError> error_;
};

class BlockPrefetcher {
 public:
  BlockPrefetcher();
  ~BlockPrefetcher();
  // Starts the reader thread over the source (once, before the first read).
  void start(std::unique_ptr<ByteSource> source);
  // As the sequential reader's read; spec and count follow the block being returned.
  Result<std::size_t> read(MutableByteSpan buf, std::optional<EngineSpec>& spec, std::uint32_t& count);

  struct Segment;

 private:
  void reader_main();
  bool copy_frames(Segment& seg);
  // False when the prefetcher is being dropped (the segment is then gone).
  bool publish(std::unique_ptr<Segment> seg);

  std::unique_ptr<ByteSource> source_;  // the reader thread's
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Segment>> ready_;
  std::size_t in_flight_ = 0;  // blocks published and not yet fully returned
  bool stop_ = false;
  std::unique_ptr<Segment> current_;  // the caller's
  bool broken_ = false;
};

}  // namespace orvex::engine_detail
