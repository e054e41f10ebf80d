// Internal: the worker threads of the Deflate analysis and rebuild.
//
// A job runs once, on a worker or on the thread that first needs its result
// (run_or_wait), so a thread that waits for work nobody has started does it
// itself and no wait can hang on an idle queue. Jobs are taken smallest key
// first: (entry, sequence), so the entry the writer needs next, and within it
// the earliest stream, always come first.
//
// Memory: every job reserves bytes of the pool's budget when it starts; the
// owner releases them when it lets go of what the job produced. A job starts
// only while its reservation fits, except for jobs of the head entry (the one
// the writer is waiting for) and when nothing at all is reserved: those always
// start, so the head can never wait on memory held by entries behind it.
//
// Threads: mutex_ guards the queue, every job's state, used_, slots_used_,
// head_ and stop_.
// cancelled_ is read by the workers before each job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

namespace orvex::recomp_detail {

class WorkPool;

class Job {
 public:
  virtual ~Job() = default;
  // Runs once; catches what it can fail with itself.
  virtual void run() = 0;

 private:
  friend class WorkPool;
  enum class State : std::uint8_t { New, Queued, Running, Done, Dropped };
  State state_ = State::New;       // under the pool's mutex
  std::uint64_t entry_ = 0;
  std::uint64_t seq_ = 0;
  std::uint64_t reserve_ = 0;
  std::uint64_t number_ = 0;       // submission order, the last part of its key
  bool reserved_ = false;          // reserve_ was added to the pool's use
  bool slot_ = false;              // takes one of the pool's slots while it holds work
  bool slot_held_ = false;
};

class WorkPool {
 public:
  // workers: threads started now (0: jobs run only through run_or_wait).
  // slots: how many jobs that take a slot may hold one at once (jobs of the
  // head entry excepted), so that work ahead stays near what is needed.
  WorkPool(unsigned workers, std::uint64_t budget, std::function<bool()> cancelled = {},
           std::size_t slots = SIZE_MAX);
  ~WorkPool();  // stop() and join

  void submit(const std::shared_ptr<Job>& job, std::uint64_t entry, std::uint64_t seq, std::uint64_t reserve,
              bool slot = false);
  // Gives the job's slot back early (its work turned out to be nothing to keep).
  void release_slot(Job& job);
  // Runs the job here when nobody has taken it, else waits for it, running
  // queued jobs of the same entry meanwhile. False when it was dropped (the
  // pool is stopping) and never ran.
  bool run_or_wait(const std::shared_ptr<Job>& job);
  // Drops a job that has not started, or waits for one that runs; then gives
  // back its reservation. After it the job is no longer touched by any thread.
  void retire(const std::shared_ptr<Job>& job);

  // A reservation outside any job: waits for room as a job would; false when
  // the pool is stopping.
  bool reserve(std::uint64_t entry, std::uint64_t n);
  // Takes n at once, over the budget when need be (memory that is already held).
  void reserve_now(std::uint64_t n);
  void release(std::uint64_t n);
  // Jobs of entries up to this one start whatever the budget.
  void set_head(std::uint64_t entry);
  // Drops every job not yet started and stops the workers after their job.
  void stop();
  bool stopping();

  std::uint64_t budget() const { return budget_; }

 private:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // entry, sequence, submission
  bool fits(std::uint64_t entry, std::uint64_t n) const;  // under mutex_
  bool job_fits(const Job& job) const;                    // under mutex_
  void take(Job& job);                                    // under mutex_: starts it
  bool halted() const;                                    // under mutex_
  void worker_main();
  void finish(Job& job);
  void wake_all();  // under mutex_: room, head or stop changed

  const std::uint64_t budget_;
  const std::size_t slots_;
  const std::function<bool()> cancelled_;
  std::mutex mutex_;
  // Workers wait on work_changed_ (new jobs, room, a new head, stop); threads
  // waiting for a job's end or for room of their own on done_changed_, so the
  // end of a job wakes only them.
  std::condition_variable work_changed_;
  std::condition_variable done_changed_;
  std::map<Key, std::shared_ptr<Job>> queue_;
  std::uint64_t submitted_ = 0;
  std::uint64_t used_ = 0;
  std::size_t slots_used_ = 0;
  std::uint64_t head_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Plain text that analyses and rebuilds may hold in flight: 1 GiB, an eighth
// of the memory on a smaller machine, never below 64 MiB.
std::uint64_t deflate_memory_budget();

}  // namespace orvex::recomp_detail
