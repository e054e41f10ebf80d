// Background tasks of a window: everything that may wait (a file chooser, a
// child program, a file read, a window's job) runs here, never inside a
// frame.
//
// A TaskQueue belongs to whoever draws with its results (a window's app, a
// dialog's state). start() runs the work on a thread of its own; drain(),
// called once per frame on the window's thread, hands over the results of the
// tasks that ended since the last drain, in the order they ended, and joins
// their threads. A task's exception becomes its result (failure text), never
// an escape from its thread. cancel() and cancel_all() set the work's cancel
// flag and drop its result; join() (also run by the destructor, that is, when
// the window closes) cancels everything and waits for every thread, so no
// task outlives the state it was started for. The work reads its flag where
// it can stop; child programs get it through platform::ChildOptions::cancel.
//
// Threads: start, drain, cancel, running and join are for the owner's thread
// only. The worker threads touch only the queue's shared result list (locked)
// and their own flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvex::tasks {

using CancelFlag = std::atomic<bool>;

template <class T>
struct TaskResult {
  std::uint64_t id = 0;
  std::optional<T> value;      // none: the work threw
  std::string failure;         // what it threw, when it threw
  bool out_of_memory = false;  // it threw because an allocation failed
};

// The text of an exception caught on a task's thread.
std::string task_failure_text(std::exception_ptr error);

template <class T>
class TaskQueue {
 public:
  using Work = std::function<T(const CancelFlag& cancel)>;

  TaskQueue() : shared_(std::make_shared<Shared>()) {}
  TaskQueue(TaskQueue&& other) noexcept
      : shared_(std::move(other.shared_)), tasks_(std::move(other.tasks_)), next_id_(other.next_id_) {}
  TaskQueue& operator=(TaskQueue&& other) noexcept {
    if (this != &other) {
      join();
      shared_ = std::move(other.shared_);
      tasks_ = std::move(other.tasks_);
      next_id_ = other.next_id_;
    }
    return *this;
  }
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;
  ~TaskQueue() { join(); }

  // Starts the work on a thread of its own; the id names it in its result.
  std::uint64_t start(Work work) {
    if (!shared_) shared_ = std::make_shared<Shared>();
    const std::uint64_t id = ++next_id_;
    auto flag = std::make_shared<CancelFlag>(false);
    Task task;
    task.id = id;
    task.flag = flag;
    task.thread = std::thread([shared = shared_, id, flag, work = std::move(work)]() mutable {
      TaskResult<T> result;
      result.id = id;
      try {
        result.value.emplace(work(*flag));
      } catch (const std::bad_alloc&) {
        result.value.reset();
        result.failure = task_failure_text(std::current_exception());
        result.out_of_memory = true;
      } catch (...) {
        result.value.reset();
        result.failure = task_failure_text(std::current_exception());
      }
      work = nullptr;  // what the work holds goes on this thread, before the hand-over
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->ended.push_back(std::move(result));
    });
    tasks_.push_back(std::move(task));
    return id;
  }

  // Once per frame: the results of the tasks that ended (cancelled ones left
  // out), their threads joined.
  std::vector<TaskResult<T>> drain() {
    std::vector<TaskResult<T>> ended;
    if (!shared_) return ended;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      ended.swap(shared_->ended);
    }
    std::vector<TaskResult<T>> out;
    for (TaskResult<T>& r : ended) {
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->id != r.id) continue;
        if (it->thread.joinable()) it->thread.join();
        const bool dropped = it->cancelled;
        tasks_.erase(it);
        if (!dropped) out.push_back(std::move(r));
        break;
      }
    }
    return out;
  }

  // Asks the task to stop; its result will not be handed over.
  void cancel(std::uint64_t id) {
    for (Task& t : tasks_)
      if (t.id == id) {
        t.cancelled = true;
        t.flag->store(true, std::memory_order_release);
      }
  }
  void cancel_all() {
    for (Task& t : tasks_) cancel(t.id);
  }

  // Tasks started and not cancelled whose results have not been drained yet.
  std::size_t running() const {
    std::size_t n = 0;
    for (const Task& t : tasks_) n += t.cancelled ? 0 : 1;
    return n;
  }
  bool busy() const { return running() != 0; }

  // Tasks whose work has not ended yet, cancelled ones too.
  std::size_t unfinished() const {
    if (!shared_) return tasks_.size();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return tasks_.size() - shared_->ended.size();
  }

  // Waits for every task to end by itself (a helper the person asked for,
  // such as opening the editor, still happens); the results not yet drained,
  // cancelled ones left out.
  std::vector<TaskResult<T>> wait() {
    for (Task& t : tasks_)
      if (t.thread.joinable()) t.thread.join();
    std::vector<TaskResult<T>> out = drain();
    tasks_.clear();
    return out;
  }

  // Cancels every task and waits for all of them; nothing is handed over.
  void join() {
    cancel_all();
    for (Task& t : tasks_)
      if (t.thread.joinable()) t.thread.join();
    tasks_.clear();
    if (shared_) {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->ended.clear();
    }
  }

 private:
  struct Shared {
    std::mutex mutex;                  // guards ended
    std::vector<TaskResult<T>> ended;  // written by the workers, taken by drain()
  };
  struct Task {
    std::uint64_t id = 0;
    std::shared_ptr<CancelFlag> flag;
    std::thread thread;
    bool cancelled = false;
  };
  std::shared_ptr<Shared> shared_;
  std::vector<Task> tasks_;
  std::uint64_t next_id_ = 0;
};

// A window's one job at a time (the archiver's compression, the browser's
// listing, extraction and the others): a task of its own whose outcome is
// taken once its worker has ended. The work stops through its own cancel
// (the job's ProgressState), which `stop` requests; dropping a running job
// stops it and waits for it, so its worker never outlives the window's state.
template <class T>
class Job {
 public:
  using Work = std::function<T()>;

  Job() = default;
  Job(Job&& other) noexcept
      : queue_(std::move(other.queue_)),
        ended_(std::move(other.ended_)),
        stop_(std::move(other.stop_)),
        started_(other.started_) {
    other.ended_.reset();
    other.stop_ = nullptr;
    other.started_ = false;
  }
  Job& operator=(Job&& other) noexcept {
    if (this != &other) {
      (void)stop_and_wait();
      queue_ = std::move(other.queue_);
      ended_ = std::move(other.ended_);
      stop_ = std::move(other.stop_);
      started_ = other.started_;
      other.ended_.reset();
      other.stop_ = nullptr;
      other.started_ = false;
    }
    return *this;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { (void)stop_and_wait(); }

  void start(Work work, std::function<void()> stop = {}) {
    (void)stop_and_wait();
    stop_ = std::move(stop);
    started_ = true;
    queue_.start([work = std::move(work)](const CancelFlag&) { return work(); });
  }
  // Started and its outcome not taken yet.
  bool started() const { return started_; }
  // The worker has ended: the outcome waits to be taken (asked each frame).
  bool finished() {
    if (!ended_ && started_) {
      auto r = queue_.drain();
      if (!r.empty()) ended_ = std::move(r.front());
    }
    return ended_.has_value();
  }
  // The outcome once finished (the worker joined); the job is empty again.
  std::optional<TaskResult<T>> take() {
    if (!finished()) return std::nullopt;
    started_ = false;
    std::optional<TaskResult<T>> out = std::move(ended_);
    ended_.reset();
    return out;
  }
  // Asks a running job to stop and waits for its worker; its outcome, when
  // the work returned one.
  std::optional<TaskResult<T>> stop_and_wait() {
    if (!started_) return std::nullopt;
    if (!finished() && stop_) stop_();
    if (!ended_) {
      auto r = queue_.wait();
      if (!r.empty()) ended_ = std::move(r.front());
    }
    started_ = false;
    std::optional<TaskResult<T>> out = std::move(ended_);
    ended_.reset();
    return out;
  }

 private:
  TaskQueue<T> queue_;
  std::optional<TaskResult<T>> ended_;
  std::function<void()> stop_;
  bool started_ = false;
};

}  // namespace orvex::tasks
