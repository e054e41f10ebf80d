// Internal: the reading thread behind ArchiveReader::start_read_ahead.
// mutex_ guards the queue, queued_, held_, pending_ (at publication),
// finished_, error_, starving_ and stop_; holding_, read_pos_ and pending_
// (while filling) belong to the reading thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/read_ahead.h"
#include "util/io_error.h"

namespace orvex {

class ReadAhead {
 public:
  // Reads decoder from stream offset start; the decoder must outlive this.
  ReadAhead(ByteSource& decoder, std::uint64_t start, ReadAheadOptions options);
  ~ReadAhead();  // stops the thread and joins it
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The caller's read: the next bytes in order, waiting for them.
  Result<std::size_t> consume(MutableByteSpan buf);
  const ReadAheadOptions& options() const { return options_; }

 private:
  friend class AheadSource;
  void main();
  Result<std::size_t> source_read(MutableByteSpan buf);
  bool over_budget() const;  // under mutex_
  void push_locked(ByteSpan data);
  void publish_pending();
  void finish(std::optional<IoError> error);  // the first call decides the end
  void hold_memory(std::uint64_t n);
  void release_memory(std::uint64_t n);

  ByteSource& decoder_;
  const ReadAheadOptions options_;
  std::mutex mutex_;
  std::condition_variable room_changed_;  // the reading thread waits on it
  std::condition_variable data_changed_;  // the caller waits on it
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t front_pos_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t held_ = 0;
  std::vector<std::uint8_t> pending_;
  bool holding_ = false;
  bool finished_ = false;
  std::optional<IoError> error_;
  bool starving_ = false;
  bool stop_ = false;
  std::uint64_t read_pos_ = 0;
  AheadSource source_;
  std::thread thread_;  // last: started once everything else is built
};

}  // namespace orvex
