#include "engine/block_pipeline.h"

#include <algorithm>

#include "engine/block_codec.h"
#include "util/fault.h"

namespace orvex::engine_detail {

namespace {
// At most this many blocks compress at once: each LZMA2 encoder can take
// several hundred MiB, and the planner makes two blocks.
constexpr std::size_t MAX_JOBS_IN_FLIGHT = 2;
// A job's output waits in memory until the blocks before it are written;
// beyond this much its encoder pauses.
constexpr std::size_t PENDING_OUTPUT_LIMIT = std::size_t(256) << 20;
constexpr std::size_t INPUT_PIECE = std::size_t(1) << 20;

// Input that may wait for a block's encoder: about its window, so that the next
// block can start while this one compresses its last part.
std::size_t input_limit(const EngineSpec& spec) {
  std::size_t window = spec.kind == EngineKind::Zstd ? (std::size_t(32) << 20) : spec.value;
  return std::clamp(window, std::size_t(16) << 20, std::size_t(128) << 20);
}
}  // namespace

struct BlockPipeline::Job {
  EngineSpec spec;
  std::uint64_t threads = 1;
  std::size_t index = 0;
  // Input, under in_mutex.
  std::mutex in_mutex;
  std::condition_variable in_changed;
  std::deque<std::vector<std::uint8_t>> queue;
  std::size_t queued = 0;
  std::size_t limit = 0;
  bool closed = false;
  bool stop = false;  // the writer gave up: stop at once
  // Output, under the pipeline's mutex_.
  std::vector<std::uint8_t> pending;
  bool done = false;
  std::thread worker;
};

// The sink each job's frames go to: straight to the archive when the job is at
// the head of the line, else into its pending buffer.
class OrderedSink final : public ByteSink {
 public:
  OrderedSink(BlockPipeline& p, BlockPipeline::Job& job) : p_(p), job_(job) {}
  Status write(ByteSpan data) override { return p_.emit(job_, data); }
  Status finish() override { return {}; }

 private:
  BlockPipeline& p_;
  BlockPipeline::Job& job_;
};

BlockPipeline::BlockPipeline(ByteSink& sink, std::function<bool()> cancelled,
                             std::function<void(std::uint64_t)> consumed)
    : sink_(sink), cancelled_(std::move(cancelled)), consumed_(std::move(consumed)) {}

BlockPipeline::~BlockPipeline() {
  for (auto& job : jobs_) {
    std::lock_guard lock(job->in_mutex);
    job->stop = true;
    job->closed = true;
    job->in_changed.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    if (!failed_) fail(io_error(IoErrorKind::Other, "compression abandoned"));
  }
  changed_.notify_all();
  for (auto& job : jobs_) {
    if (job->worker.joinable()) job->worker.join();
  }
}

Status BlockPipeline::failure() {
  std::lock_guard lock(mutex_);
  if (failed_) return error_;
  return {};
}

void BlockPipeline::fail(const IoError& error) {
  if (failed_) return;
  failed_ = true;
  error_ = error;
}

Status BlockPipeline::emit(Job& job, ByteSpan data) {
  std::unique_lock lock(mutex_);
  if (failed_) return error_;
  if (head_ != job.index) {
    if (job.pending.size() + data.size() <= PENDING_OUTPUT_LIMIT) {
      job.pending.insert(job.pending.end(), data.begin(), data.end());
      return {};
    }
    changed_.wait(lock, [&] { return failed_ || head_ == job.index; });
    if (failed_) return error_;
  }
  // At the head: earlier output went out when the head moved here.
  Status st = sink_.write(data);
  if (!st) {
    fail(st.error());
    changed_.notify_all();
  }
  return st;
}

void BlockPipeline::job_done(Job& job) {
  std::lock_guard lock(mutex_);
  job.done = true;
  while (head_ < jobs_.size() && jobs_[head_]->done) {
    ++head_;
    if (head_ < jobs_.size() && !failed_) {
      Job& next = *jobs_[head_];
      if (!next.pending.empty()) {
        Status st = sink_.write(next.pending);
        if (!st) fail(st.error());
      }
      std::vector<std::uint8_t>().swap(next.pending);
    }
  }
  changed_.notify_all();
}

void BlockPipeline::run(Job& job) {
  Status st = [&]() -> Status {
    // The header goes outside the frames.
    auto ordered = std::make_unique<OrderedSink>(*this, job);
    ORVEX_TRY(ordered->write(block_header_bytes(job.spec)));
    auto frames = std::make_unique<FrameWriter>(std::move(ordered));
    Result<std::unique_ptr<BlockEncoder>> enc = io_error(IoErrorKind::Other, "");
    switch (job.spec.kind) {
      case EngineKind::Zstd: enc = open_zstd_encoder(job.spec.level(), job.threads, std::move(frames)); break;
      case EngineKind::Lzma2: enc = open_lzma2_encoder(job.spec, std::move(frames)); break;
      case EngineKind::Ppmd: enc = open_ppmd_encoder(job.spec, std::move(frames)); break;
    }
    if (!enc) return std::move(enc).error();
    BlockEncoder& e = **enc;
    if (cancelled_) e.set_cancel(cancelled_);
    if (consumed_) e.set_consumed(consumed_);
    for (;;) {
      std::vector<std::uint8_t> piece;
      {
        std::unique_lock lock(job.in_mutex);
        job.in_changed.wait(lock, [&] { return job.stop || job.closed || !job.queue.empty(); });
        if (job.stop) return io_error(IoErrorKind::Other, "compression abandoned");
        if (job.queue.empty()) break;
        piece = std::move(job.queue.front());
        job.queue.pop_front();
        job.queued -= piece.size();
        job.in_changed.notify_all();
      }
      if (cancelled_ && cancelled_()) return cancelled_io_error();
      ORVEX_TRY(e.write(piece));
    }
    ORVEX_TRY(e.end_stream());
    return e.frames().end_block();
  }();
  if (!st) {
    std::lock_guard lock(mutex_);
    fail(st.error());
    changed_.notify_all();
  }
  {
    // Wake a writer waiting for room in the queue of a failed job.
    std::lock_guard lock(job.in_mutex);
    job.stop = job.stop || !st;
    job.in_changed.notify_all();
  }
  job_done(job);
}

void BlockPipeline::close_open_job() {
  if (!open_) return;
  std::lock_guard lock(open_->in_mutex);
  open_->closed = true;
  open_->in_changed.notify_all();
  open_ = nullptr;
}

Status BlockPipeline::start(const EngineSpec& spec, std::uint64_t threads) {
  close_open_job();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || jobs_.size() - head_ < MAX_JOBS_IN_FLIGHT; });
    if (failed_) return error_;
  }
  auto job = std::make_unique<Job>();
  job->spec = spec;
  job->threads = threads;
  job->limit = input_limit(spec);
  Job& j = *job;
  {
    std::lock_guard lock(mutex_);
    j.index = jobs_.size();
    jobs_.push_back(std::move(job));
  }
  j.worker = std::thread([this, &j] {
    try {
      run(j);
    } catch (const std::exception& fault) {
      // A broken invariant or exhausted memory on a worker ends the archive
      // like any failure, reported on the writer's thread.
      {
        std::lock_guard lock(mutex_);
        fail(internal_fault_error(fault.what()));
      }
      {
        std::lock_guard lock(j.in_mutex);
        j.stop = true;
        j.in_changed.notify_all();
      }
      job_done(j);
    }
  });
  open_ = &j;
  return {};
}

Status BlockPipeline::write(ByteSpan data) {
  ORVEX_CHECK(open_ != nullptr);
  Job& j = *open_;
  while (!data.empty()) {
    {
      std::unique_lock lock(j.in_mutex);
      j.in_changed.wait(lock, [&] { return j.stop || j.queued < j.limit; });
      if (!j.stop) {
        std::size_t take = std::min(data.size(), j.limit - j.queued);
        // Small writes (records, CRCs) join the last piece.
        if (j.queue.empty() || j.queue.back().size() >= INPUT_PIECE) j.queue.emplace_back();
        auto& dst = j.queue.back();
        dst.insert(dst.end(), data.begin(), data.begin() + std::ptrdiff_t(take));
        j.queued += take;
        data = data.subspan(take);
        j.in_changed.notify_all();
        continue;
      }
    }
    ORVEX_TRY(failure());
    return io_error(IoErrorKind::Other, "compression abandoned");
  }
  return failure();
}

Status BlockPipeline::drain() {
  close_open_job();
  for (auto& job : jobs_) {
    if (job->worker.joinable()) job->worker.join();
  }
  return failure();
}

}  // namespace orvex::engine_detail
