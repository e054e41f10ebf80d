// The add operation's progress as a window sees it: sampled on another thread
// while a job of several MB runs, the done count has to follow the
// compressor's real work at every method, and the phases come in order.
// Samples are counted, never timed: a state the job sits in for long is
// simply seen more often.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ops/ops.h"
#include "ops_support.h"

namespace orvex {
namespace {

using ops_test::Scratch;
using ops_test::write_text;

// Text of words, compressible but not trivially: the codecs have real work.
std::string words(std::size_t n, std::uint32_t seed) {
  static const char* const VOCABULARY[] = {"archive", "block", "window", "stream", "record", "folder",
                                           "compress", "ratio", "entry", "progress", "model", "order",
                                           "dictionary", "frame", "worker", "thread", "cancel", "ring"};
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += VOCABULARY[gen() % std::size(VOCABULARY)];
    s += (gen() % 11 == 0) ? ".\n" : " ";
    if (gen() % 7 == 0) s += std::to_string(gen() % 100000);
  }
  s.resize(n);
  return s;
}

struct Sample {
  JobPhase phase;
  std::uint64_t done;
  std::uint64_t total;
};

struct Trace {
  std::vector<Sample> changes;  // each distinct state, in the order seen
  std::uint64_t compressing_partial = 0;  // samples: compressing, some but not all done
  std::uint64_t all_done = 0;             // samples: done equals a known total, job still running
  std::uint64_t samples = 0;
};

struct Row {
  const char* name;
  std::uint32_t method;
  std::optional<int> level;
  std::uint64_t threads;
  std::size_t bytes;
  // The codec is slow enough that the time the job spends compressing
  // dwarfs the rest: most samples must see it part-way.
  bool slow;
};

class AddProgressTest : public ::testing::TestWithParam<Row> {};

TEST_P(AddProgressTest, DoneFollowsTheCompressorAndThePhasesComeInOrder) {
  const Row row = GetParam();
  Scratch dir;
  // Two files: the count moves inside a file and across the boundary.
  write_text(dir / "in/a.txt", words(row.bytes / 2, 1));
  write_text(dir / "in/b.txt", words(row.bytes - row.bytes / 2, 2));

  AddRequest add;
  add.options.archive = (dir / "out.orv").string();
  add.options.names = {(dir / "in").string()};
  add.options.method = row.method;
  add.options.level = row.level;
  add.options.threads = row.threads;
  add.options.overwrite = OverwriteMode::Overwrite;
  ProgressState progress;
  JobContext job;
  job.progress = &progress;

  std::atomic<bool> finished{false};
  CommandResult<AddReport> result = command_error(ErrorClass::Fatal, "not run");
  std::thread worker([&] {
    result = add_archive(add, job);
    finished.store(true);
  });
  Trace trace;
  while (!finished.load()) {
    // Phase first: a phase of Finishing promises the full count.
    const JobPhase phase = progress.current_phase();
    const std::uint64_t done = progress.bytes_done.load();
    const std::uint64_t total = progress.bytes_total.load();
    if (finished.load()) break;
    ++trace.samples;
    if (phase == JobPhase::Compressing && done > 0 && done < total) ++trace.compressing_partial;
    if (total > 0 && done == total) ++trace.all_done;
    if (trace.changes.empty() || trace.changes.back().phase != phase || trace.changes.back().done != done ||
        trace.changes.back().total != total)
      trace.changes.push_back({phase, done, total});
    std::this_thread::yield();
  }
  worker.join();
  ASSERT_TRUE(std::holds_alternative<AddReport>(result)) << std::get<CommandError>(result).message;
  const std::uint64_t total = row.bytes;
  EXPECT_EQ(progress.bytes_done.load(), total);
  EXPECT_EQ(progress.current_phase(), JobPhase::Finishing);

  std::uint64_t intermediate = 0;
  JobPhase last_phase = JobPhase::Idle;
  std::uint64_t last_done = 0;
  bool saw_compressing = false;
  for (const Sample& s : trace.changes) {
    // Phases never go back; the count never goes back or past the total.
    EXPECT_GE(int(s.phase), int(last_phase));
    EXPECT_GE(s.done, last_done);
    if (s.total > 0) {
      EXPECT_LE(s.done, s.total);
    }
    if (s.phase == JobPhase::Finishing) {
      EXPECT_EQ(s.done, total) << "finishing before the compressor is through";
    }
    if (s.phase == JobPhase::Compressing) saw_compressing = true;
    if (s.phase == JobPhase::Compressing && s.done > 0 && s.done < total) ++intermediate;
    last_phase = s.phase;
    last_done = s.done;
  }
  EXPECT_TRUE(saw_compressing);
  EXPECT_GE(intermediate, 3u) << "the count jumped instead of moving";
  if (row.slow) {
    // Counting queued input showed "all done" for most of a job.
    EXPECT_GT(trace.compressing_partial, 4 * trace.all_done)
        << trace.compressing_partial << " samples compressing part-way, " << trace.all_done << " at the full count";
  }
  std::string shown;
  for (const Sample& s : trace.changes) {
    const std::uint64_t pct = s.total ? s.done * 99 / s.total : 0;
    shown += std::to_string(int(s.phase)) + ":" + std::to_string(pct) + " ";
    if (shown.size() > 600) break;
  }
  RecordProperty("trace", shown);
  std::printf("%s: %zu states, %llu samples (%llu part-way, %llu at the full count): %s\n", row.name,
              trace.changes.size(), static_cast<unsigned long long>(trace.samples),
              static_cast<unsigned long long>(trace.compressing_partial),
              static_cast<unsigned long long>(trace.all_done), shown.c_str());
}

INSTANTIATE_TEST_SUITE_P(Methods, AddProgressTest,
                         ::testing::Values(Row{"m5_two_threads", 2, std::nullopt, 2, 4u << 20, true},
                                           Row{"m5_one_thread", 2, std::nullopt, 1, 2u << 20, true},
                                           Row{"m4", 1, 15, 2, 8u << 20, true},
                                           Row{"m1", 1, 1, 2, 16u << 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex
