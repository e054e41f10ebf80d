// Progress and cancel state of one job. The caller owns it: the console uses
// the process-wide PROGRESS, each window one per job slot. The running
// operation and its worker threads write it with atomic stores and adds; the
// owner reads it with loads and sets cancel. Fields are not mutually
// consistent at any instant.
//
// What the counters mean, per operation:
//   add:                bytes_total = input bytes found by the scan,
//                       bytes_done = input bytes the compressor has
//                       compressed so far (CompressedInput below),
//                       files_found = files found by the scan,
//                       entries_done = files classified (Analysing), then
//                       files written (Compressing; folders not counted).
//   list, test, read one entry, print, extract, delete:
//                       bytes_total = the archive file's size,
//                       bytes_done = archive file bytes read so far,
//                       entries_done = entry records dealt with so far,
//                       files_found = 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orvex {

enum class JobPhase : std::uint8_t {
  Idle = 0,
  Analysing = 1,    // add: scanning and planning
  Compressing = 2,  // add: writing entries
  Finishing = 3,    // add and delete: end record, flush, move into place
  Reading = 4,      // list, test, read one entry, print
  Extracting = 5,   // extract
  Rewriting = 6,    // delete: copying the kept entries
};

struct ProgressState {
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> bytes_total{0};
  std::atomic<std::uint64_t> entries_done{0};
  std::atomic<std::uint64_t> files_found{0};
  std::atomic<std::uint8_t> phase{0};  // a JobPhase
  std::atomic<std::uint8_t> cancel{0};

  // Clears every counter, the phase and the cancel flag. The owner calls it
  // before it hands the state to a new job (a cancel set after that belongs
  // to the job).
  void reset();
  // What every operation does when it starts: counters to 0 and its first
  // phase. The cancel flag is left alone, so a cancel that arrived while the
  // job was being started is not lost.
  void begin(JobPhase first);
  void set_phase(JobPhase p) { phase.store(std::uint8_t(p), std::memory_order_relaxed); }
  JobPhase current_phase() const { return JobPhase(phase.load(std::memory_order_relaxed)); }
  bool cancelled() const { return cancel.load(std::memory_order_relaxed) != 0; }
  void request_cancel() { cancel.store(1, std::memory_order_relaxed); }
};

// An add's done count as the compressor gets through the work: the writer
// hands the entry stream to the compressor far ahead of it (the block engine
// queues up to a block's window, zstd's workers buffer whole jobs), so
// counting input as it is written would show most of a job as 99 %. The
// writer notes which input a stretch of the entry stream carries; the
// compressor reports the stream bytes it has compressed; bytes_done follows
// the input of what is compressed, in between two notes in proportion. The
// phase turns Finishing once the compressor is past the last entry.
//
// Threads: carried() and entries_end() on the writer's thread; consumed()
// on whichever thread compresses (two block workers may call at once).
// mutex_ guards the notes and the counts.
class CompressedInput {
 public:
  explicit CompressedInput(ProgressState& progress) : progress_(progress) {}
  CompressedInput(const CompressedInput&) = delete;
  CompressedInput& operator=(const CompressedInput&) = delete;

  // The first stream_end bytes of the entry stream carry input_done input bytes.
  void carried(std::uint64_t stream_end, std::uint64_t input_done);
  // The last entry ends at stream_end: Finishing once that much is compressed.
  void entries_end(std::uint64_t stream_end);
  // n more stream bytes are compressed.
  void consumed(std::uint64_t n);
  // consumed() as a callback for the compressor (this object must outlive it).
  std::function<void(std::uint64_t)> callback() {
    return [this](std::uint64_t n) { consumed(n); };
  }

 private:
  struct Note {
    std::uint64_t stream_end;
    std::uint64_t input_done;
  };
  void publish();  // under mutex_
  ProgressState& progress_;
  std::mutex mutex_;
  std::deque<Note> notes_;  // not yet reached by the compressor, in stream order
  Note reached_{0, 0};      // the last note the compressor got past
  std::uint64_t compressed_ = 0;
  std::uint64_t published_ = 0;
  std::optional<std::uint64_t> entries_end_;
};

// The console's progress state (one job per process), and the default of
// every call that takes one.
extern ProgressState PROGRESS;

inline bool cancel_requested(const ProgressState& progress = PROGRESS) { return progress.cancelled(); }

// How often long loops look at the cancel flag: after every this many bytes.
inline constexpr std::uint64_t CANCEL_POLL_BYTES = std::uint64_t(4) << 20;

}  // namespace orvex
