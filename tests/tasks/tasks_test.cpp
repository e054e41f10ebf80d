// The windows' background tasks: results come back through drain() in the
// order the tasks ended, an exception becomes a failure result, a cancelled
// task's result is dropped, and join() (the window closing) waits for a task
// that is still running after asking it to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "tasks/tasks.h"

namespace orvex::tasks {
namespace {

// Drains until n results came (each task ends by itself in these tests).
template <class T>
std::vector<TaskResult<T>> drain_until(TaskQueue<T>& q, std::size_t n) {
  std::vector<TaskResult<T>> all;
  for (int i = 0; i < 20000 && all.size() < n; ++i) {
    for (auto& r : q.drain()) all.push_back(std::move(r));
    if (all.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return all;
}

// A gate the test opens; the task waits on it.
struct Gate {
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
  void wait(const CancelFlag* cancel = nullptr) const {
    while (!open->load() && !(cancel && cancel->load())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(TaskQueue, ResultsComeBackInTheOrderTheTasksEnded) {
  TaskQueue<int> q;
  Gate first, second;
  const auto a = q.start([first](const CancelFlag&) {
    first.wait();
    return 1;
  });
  const auto b = q.start([second](const CancelFlag&) {
    second.wait();
    return 2;
  });
  EXPECT_NE(a, b);
  EXPECT_EQ(q.running(), 2u);
  // Nothing has ended: a drain hands over nothing and does not wait.
  EXPECT_TRUE(q.drain().empty());
  second.open->store(true);
  auto r = drain_until(q, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, b);
  EXPECT_EQ(r[0].value, 2);
  EXPECT_EQ(q.running(), 1u);
  first.open->store(true);
  r = drain_until(q, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, a);
  EXPECT_EQ(r[0].value, 1);
  EXPECT_FALSE(q.busy());
  EXPECT_TRUE(q.drain().empty());  // each result is handed over once
}

TEST(TaskQueue, AnExceptionBecomesTheTasksResult) {
  struct Case {
    std::function<std::string(const CancelFlag&)> work;
    std::string failure;
  };
  const Case cases[] = {
      {[](const CancelFlag&) -> std::string { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {[](const CancelFlag&) -> std::string { throw 42; }, "internal error"},
      {[](const CancelFlag&) -> std::string { throw std::bad_alloc(); }, "out of memory"},
  };
  for (const Case& c : cases) {
    TaskQueue<std::string> q;
    q.start(c.work);
    auto r = drain_until(q, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].value.has_value());
    EXPECT_EQ(r[0].failure, c.failure);
    EXPECT_EQ(r[0].out_of_memory, c.failure == "out of memory");
  }
  // A task that succeeds has no failure text.
  TaskQueue<std::string> q;
  q.start([](const CancelFlag&) { return std::string("fine"); });
  auto r = drain_until(q, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].value, "fine");
  EXPECT_EQ(r[0].failure, "");
}

TEST(TaskQueue, CancelSetsTheFlagAndDropsTheResult) {
  TaskQueue<int> q;
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  Gate never;
  const auto a = q.start([saw_cancel, never](const CancelFlag& cancel) {
    never.wait(&cancel);
    saw_cancel->store(cancel.load());
    return 7;
  });
  Gate other;
  q.start([other](const CancelFlag&) {
    other.wait();
    return 8;
  });
  q.cancel(a);
  EXPECT_EQ(q.running(), 1u);  // the cancelled one no longer counts
  other.open->store(true);
  auto r = drain_until(q, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].value, 8);
  // The cancelled task ends by its flag; its result never comes.
  for (int i = 0; i < 2000 && !saw_cancel->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(saw_cancel->load());
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(q.drain().empty());
}

// What a closing window waits for while it goes on handling its messages: a
// cancelled task counts until its work has really ended.
TEST(TaskQueue, UnfinishedCountsCancelledWorkUntilItEnds) {
  TaskQueue<int> q;
  EXPECT_EQ(q.unfinished(), 0u);
  Gate slow;
  q.start([slow](const CancelFlag&) {
    slow.wait();  // deaf to the flag for as long as the test likes
    return 1;
  });
  q.start([](const CancelFlag&) { return 2; });
  for (int i = 0; i < 20000 && q.unfinished() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(q.unfinished(), 1u);  // the quick one ended, not yet drained
  q.cancel_all();
  EXPECT_EQ(q.running(), 0u);
  EXPECT_EQ(q.unfinished(), 1u);  // cancelled, still working
  slow.open->store(true);
  for (int i = 0; i < 20000 && q.unfinished() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(q.unfinished(), 0u);
  EXPECT_TRUE(q.drain().empty());  // both results dropped
}

TEST(TaskQueue, ClosingJoinsATaskThatIsStillRunning) {
  auto ended = std::make_shared<std::atomic<int>>(0);
  {
    TaskQueue<int> q;
    for (int i = 0; i < 3; ++i)
      q.start([ended](const CancelFlag& cancel) {
        Gate never;
        never.wait(&cancel);  // only the cancel ends it
        ++*ended;
        return 1;
      });
    EXPECT_EQ(q.running(), 3u);
    // The queue goes (the window closes) with all three running.
  }
  EXPECT_EQ(ended->load(), 3);  // every thread ended before the destructor returned

  // join() keeps the queue usable; wait() lets the work finish without a cancel.
  TaskQueue<int> q;
  q.start([](const CancelFlag& cancel) {
    Gate never;
    never.wait(&cancel);
    return 1;
  });
  q.join();
  EXPECT_FALSE(q.busy());
  auto finished_by_itself = std::make_shared<std::atomic<bool>>(false);
  q.start([finished_by_itself](const CancelFlag& cancel) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    finished_by_itself->store(!cancel.load());
    return 2;
  });
  q.wait();
  EXPECT_TRUE(finished_by_itself->load());
  EXPECT_TRUE(q.drain().empty());
}

TEST(TaskQueue, AMovedQueueKeepsItsTasks) {
  TaskQueue<int> a;
  Gate gate;
  a.start([gate](const CancelFlag&) {
    gate.wait();
    return 5;
  });
  TaskQueue<int> b = std::move(a);
  EXPECT_EQ(b.running(), 1u);
  gate.open->store(true);
  auto r = drain_until(b, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].value, 5);
  // The moved-from queue still starts tasks of its own.
  a.start([](const CancelFlag&) { return 6; });
  r = drain_until(a, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].value, 6);
}

// The window's one job: finished once its worker has ended, taken once,
// stopped through its own cancel when dropped or when the window closes.
TEST(Job, FinishedTakenOnceAndStoppedWhenDropped) {
  Job<int> job;
  EXPECT_FALSE(job.started());
  EXPECT_FALSE(job.finished());
  Gate gate;
  job.start([gate] {
    gate.wait();
    return 3;
  });
  EXPECT_TRUE(job.started());
  EXPECT_FALSE(job.finished());
  EXPECT_EQ(job.take(), std::nullopt);  // nothing before the worker ends
  gate.open->store(true);
  for (int i = 0; i < 20000 && !job.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(job.finished());
  auto r = job.take();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 3);
  EXPECT_FALSE(job.started());
  EXPECT_EQ(job.take(), std::nullopt);

  // An exception is the job's failure result.
  job.start([]() -> int { throw std::runtime_error("broken invariant"); });
  for (int i = 0; i < 20000 && !job.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r = job.take();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->value);
  EXPECT_EQ(r->failure, "broken invariant");

  // Dropped while it runs (moved first, as the windows move their jobs):
  // the stop request reaches the work, which ends, and the drop waits for it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    Job<int> running;
    running.start(
        [stop, ended] {
          while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ended->store(true);
          return 4;
        },
        [stop] { stop->store(true); });
    Job<int> moved = std::move(running);
    EXPECT_FALSE(running.started());
    EXPECT_TRUE(moved.started());
  }
  EXPECT_TRUE(stop->load());
  EXPECT_TRUE(ended->load());

  // stop_and_wait hands over what the work returned after the stop.
  stop->store(false);
  job.start(
      [stop] {
        while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 5;
      },
      [stop] { stop->store(true); });
  r = job.stop_and_wait();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 5);
  EXPECT_FALSE(job.started());
}

}  // namespace
}  // namespace orvex::tasks
