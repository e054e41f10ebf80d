// Internal: concurrent block compression. Each block started with threads >= 2
// becomes a job with its own worker thread, input queue and encoder; the jobs'
// outputs reach the sink strictly in block order (a job that is not yet at the
// head of the line buffers its output), so the bytes are exactly those of a
// sequential run at any thread count.
//
// Threads: the writer's thread calls start/write/close/drain; each job's worker
// runs its encoder. mutex_ guards the job list, the head position, the pending
// outputs and the sink (only one thread writes the sink at a time). Each job's
// input queue has its own mutex. The failure status is written under mutex_.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace orvex::engine_detail {

class BlockPipeline {
 public:
  // cancelled and consumed: handed to every block's encoder
  // (BlockEncoder::set_cancel, set_consumed).
  explicit BlockPipeline(ByteSink& sink, std::function<bool()> cancelled = {},
                         std::function<void(std::uint64_t)> consumed = {});
  ~BlockPipeline();  // abandons: stops the workers and joins them

  // Closes the open job's input and starts a new job (its header included).
  // Waits while the maximum of jobs is in flight.
  Status start(const EngineSpec& spec, std::uint64_t threads);
  // Queues data for the open job (copied); waits while its queue is full.
  Status write(ByteSpan data);
  // Closes the open job's input, waits for every job and returns the first failure.
  Status drain();
  bool job_open() const { return open_ != nullptr; }

  struct Job;

 private:
  friend class OrderedSink;
  Status failure();
  void fail(const IoError& error);  // under mutex_
  void run(Job& job);
  void job_done(Job& job);
  Status emit(Job& job, ByteSpan data);
  void close_open_job();

  ByteSink& sink_;
  const std::function<bool()> cancelled_;
  const std::function<void(std::uint64_t)> consumed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Job>> jobs_;  // in block order
  std::size_t head_ = 0;                    // first job not yet done
  bool failed_ = false;
  IoError error_;
  Job* open_ = nullptr;  // the job taking input; writer's thread only
};

}  // namespace orvex::engine_detail
