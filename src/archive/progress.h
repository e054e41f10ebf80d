// Progress and cancel state of one job. The caller owns it: the console uses
// the process-wide PROGRESS, each window one per job slot. The running
// operation and its worker threads write it with atomic stores and adds; the
// owner reads it with loads and sets cancel. Fields are not mutually
// consistent at any instant.
//
// What the counters mean, per operation:
//   add:                bytes_total = input bytes found by the scan,
//                       bytes_done = input bytes read so far,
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

// The console's progress state (one job per process), and the default of
// every call that takes one.
extern ProgressState PROGRESS;

inline bool cancel_requested(const ProgressState& progress = PROGRESS) { return progress.cancelled(); }

// How often long loops look at the cancel flag: after every this many bytes.
inline constexpr std::uint64_t CANCEL_POLL_BYTES = std::uint64_t(4) << 20;

}  // namespace orvex
