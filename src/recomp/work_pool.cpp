/*
 * Runs queued jobs in key order on worker threads and on threads that need a result, under one
 * mutex. A job goes from submit() into the ordered queue, is charged to the budget by take(), runs
 * with the mutex released and ends as Done. Its reservation outlives the run: only retire() gives
 * it back, so each owner has to retire its jobs or later entries stay blocked. Changes in room,
 * head or stop wake both condition variables, because workers and waiting callers test the same
 * limits.
 */
#include "recomp/work_pool.h"

#include <algorithm>
#include <chrono>

#include "platform/memory.h"
#include "util/fault.h"

namespace orvex::recomp_detail {

namespace {
// A cancel is a flag set by another thread without a wake-up; idle workers
// look at it this often.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(50);
}  // namespace

std::uint64_t deflate_memory_budget() {
  constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
  const std::uint64_t physical = platform::physical_memory_bytes();
  // A reading of 0 gets a fixed 256 MiB. Otherwise 4 GiB gives 512 MiB, while 16 GiB would give 2
  // GiB and is held to 1 GiB.
  if (physical == 0) return 256 * MIB;
  return std::clamp<std::uint64_t>(physical / 8, 64 * MIB, 1024 * MIB);
}

WorkPool::WorkPool(unsigned workers, std::uint64_t budget, std::function<bool()> cancelled, std::size_t slots)
    : budget_(budget), slots_(slots), cancelled_(std::move(cancelled)) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_main(); });
}

WorkPool::~WorkPool() {
  stop();
  for (auto& t : workers_) t.join();
}

bool WorkPool::fits(std::uint64_t entry, std::uint64_t n) const {
  // used_ can exceed budget_, through head jobs or reserve_now(), so that is tested before the
  // unsigned subtraction: with budget 100 and used 130, budget_ - used_ would wrap to a huge
  // number and let everything in.
  return entry <= head_ || used_ == 0 || (used_ <= budget_ && n <= budget_ - used_);
}

bool WorkPool::job_fits(const Job& job) const {
  if (!fits(job.entry_, job.reserve_)) return false;
  return !job.slot_ || job.entry_ <= head_ || slots_used_ < slots_;
}

void WorkPool::take(Job& job) {
  job.state_ = Job::State::Running;
  job.reserved_ = true;
  used_ += job.reserve_;
  if (job.slot_) {
    job.slot_held_ = true;
    ++slots_used_;
  }
}

void WorkPool::wake_all() {
  work_changed_.notify_all();
  done_changed_.notify_all();
}

bool WorkPool::halted() const { return stop_ || (cancelled_ && cancelled_()); }

void WorkPool::submit(const std::shared_ptr<Job>& job, std::uint64_t entry, std::uint64_t seq, std::uint64_t reserve,
                      bool slot) {
  std::lock_guard lock(mutex_);
  ORVEX_CHECK(job->state_ == Job::State::New);
  job->slot_ = slot;
  job->entry_ = entry;
  job->seq_ = seq;
  job->reserve_ = reserve;
  job->number_ = submitted_++;
  if (stop_) {
    job->state_ = Job::State::Dropped;
    return;
  }
  job->state_ = Job::State::Queued;
  // The submission number keeps keys unique; without it, emplace would silently ignore a second
  // job with the same entry and sequence.
  queue_.emplace(Key{entry, seq, job->number_}, job);
  work_changed_.notify_one();
}

void WorkPool::finish(Job& job) {
  std::lock_guard lock(mutex_);
  job.state_ = Job::State::Done;
  done_changed_.notify_all();
}

void WorkPool::worker_main() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (halted()) {
      // Only stop ends the thread; a cancelled pool keeps its workers polling and its queue
      // intact.
      if (stop_) return;
      work_changed_.wait_for(lock, CANCEL_POLL);
      continue;
    }
    // Only the smallest key is tried, so a small later job never overtakes a larger one waiting
    // for room.
    if (queue_.empty() || !job_fits(*queue_.begin()->second)) {
      // An empty queue fills through submit(); a job that does not fit waits
      // for a release or a new head, and both notify.
      if (cancelled_)
        work_changed_.wait_for(lock, CANCEL_POLL);
      else
        work_changed_.wait(lock);
      continue;
    }
    std::shared_ptr<Job> job = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
    take(*job);
    lock.unlock();
    job->run();
    lock.lock();
    job->state_ = Job::State::Done;
    done_changed_.notify_all();
  }
}

bool WorkPool::run_or_wait(const std::shared_ptr<Job>& job) {
  std::unique_lock lock(mutex_);
  if (job->state_ == Job::State::Queued) {
    queue_.erase(Key{job->entry_, job->seq_, job->number_});
    // Off the queue, the job is out of reach of stop(), so this thread has to mark it Dropped
    // itself if the pool stops during the wait.
    job->state_ = Job::State::Running;  // nobody else takes it now
    done_changed_.wait(lock, [&] { return stop_ || job_fits(*job); });
    if (stop_) {
      job->state_ = Job::State::Dropped;
      done_changed_.notify_all();
      return false;
    }
    take(*job);
    lock.unlock();
    job->run();
    finish(*job);
    return true;
  }
  // Taken by another thread: rather than idle, do queued work of the same
  // entry meanwhile (the streams after this one, which its owner needs next).
  while (job->state_ != Job::State::Done && job->state_ != Job::State::Dropped) {
    // Sequence and number start at 0, so this finds the entry's earliest queued job, or the first
    // of a later entry, which the next test rejects.
    auto next = queue_.lower_bound(Key{job->entry_, 0, 0});
    if (next != queue_.end() && std::get<0>(next->first) == job->entry_ && !halted() && job_fits(*next->second)) {
      std::shared_ptr<Job> other = std::move(next->second);
      queue_.erase(next);
      take(*other);
      lock.unlock();
      other->run();
      lock.lock();
      other->state_ = Job::State::Done;
      done_changed_.notify_all();
      continue;
    }
    done_changed_.wait(lock);
  }
  return job->state_ == Job::State::Done;
}

void WorkPool::retire(const std::shared_ptr<Job>& job) {
  std::unique_lock lock(mutex_);
  if (job->state_ == Job::State::Queued) {
    queue_.erase(Key{job->entry_, job->seq_, job->number_});
    job->state_ = Job::State::Dropped;
  }
  // New counts as finished here: a job never submitted would otherwise be waited for forever.
  done_changed_.wait(lock, [&] {
    return job->state_ == Job::State::Done || job->state_ == Job::State::Dropped || job->state_ == Job::State::New;
  });
  // Clearing the flag lets a second retire() pass without subtracting the bytes twice.
  if (job->reserved_) {
    job->reserved_ = false;
    used_ -= job->reserve_;
    // Only room given back can let a waiting job start; waking every idle
    // worker for nothing at each of thousands of small jobs costs more than
    // the jobs themselves.
    if (job->reserve_ > 0) wake_all();
  }
  if (job->slot_held_) {
    job->slot_held_ = false;
    --slots_used_;
    wake_all();
  }
}

void WorkPool::release_slot(Job& job) {
  std::lock_guard lock(mutex_);
  if (!job.slot_held_) return;
  job.slot_held_ = false;
  --slots_used_;
  wake_all();
}

bool WorkPool::reserve(std::uint64_t entry, std::uint64_t n) {
  std::unique_lock lock(mutex_);
  done_changed_.wait(lock, [&] { return stop_ || fits(entry, n); });
  if (stop_) return false;
  used_ += n;
  return true;
}

void WorkPool::reserve_now(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  used_ += n;
}

void WorkPool::release(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  ORVEX_CHECK(n <= used_);
  used_ -= n;
  wake_all();
}

void WorkPool::set_head(std::uint64_t entry) {
  std::lock_guard lock(mutex_);
  // The head never moves back, even if calls arrive out of order.
  head_ = std::max(head_, entry);
  wake_all();
}

void WorkPool::stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  // Running jobs are not in the queue and finish normally.
  for (auto& [key, job] : queue_) job->state_ = Job::State::Dropped;
  queue_.clear();
  wake_all();
}

bool WorkPool::stopping() {
  std::lock_guard lock(mutex_);
  return halted();
}

}  // namespace orvex::recomp_detail
