#include "archive/errors.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(ToCommandError, Rules) {
  struct Case {
    IoError error;
    const char* context;
    ErrorClass cls;
    const char* message;
  } cases[] = {
      {auth_failed_error(), "Write error", ErrorClass::WrongPassword,
       "Wrong password, or the archive is damaged / has been tampered with."},
      {io_error(IoErrorKind::UnexpectedEof, "x"), "Verifying end of archive", ErrorClass::Damaged,
       "Verifying end of archive: unexpected end of archive (file truncated?)"},
      {io_error(IoErrorKind::Other, "Corrupted block detected"), "Reading archive", ErrorClass::Damaged,
       "Archive is damaged: Corrupted block detected"},
      {io_error(IoErrorKind::Other, "boom"), "Reading", ErrorClass::Damaged, "Archive is damaged: boom"},
      {io_error(IoErrorKind::Other, "boom"), "Read", ErrorClass::Fatal, "Read: boom"},
      {io_error(IoErrorKind::Other, "boom"), "Write error", ErrorClass::Fatal, "Write error: boom"},
      {io_error(IoErrorKind::InvalidData, "invalid encrypted chunk size"), "Reading archive", ErrorClass::Damaged,
       "Reading archive: invalid encrypted chunk size"},
      {os_error(28), "Write error", ErrorClass::Fatal, "Write error: No space left on device (os error 28)"},
  };
  for (auto& c : cases) {
    auto e = to_command_error(c.error, c.context);
    EXPECT_EQ(e.error_class, c.cls) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(ExitCodes, PerClass) {
  EXPECT_EQ(exit_code_of(ErrorClass::Usage), 7);
  EXPECT_EQ(exit_code_of(ErrorClass::Fatal), 2);
  EXPECT_EQ(exit_code_of(ErrorClass::Damaged), 3);
  EXPECT_EQ(exit_code_of(ErrorClass::WrongPassword), 11);
  EXPECT_EQ(exit_code_of(ErrorClass::NothingMatched), 10);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(CompressedInput, DoneFollowsTheCompressedStreamAndFinishingWaitsForIt) {
  ProgressState progress;
  progress.begin(JobPhase::Compressing);
  CompressedInput counted(progress);
  // Entry 1: 1000 input bytes carried by stream bytes 0..1100 (record,
  // data, CRC); entry 2: a filtered body of 400 stream bytes for 2000 input
  // bytes; the last entry ends at 1500.
  counted.carried(1050, 1000);
  EXPECT_EQ(progress.bytes_done.load(), 0u) << "queued is not done";
  counted.carried(1500, 3000);
  counted.entries_end(1500);
  struct Step {
    std::uint64_t consumed;
    std::uint64_t done;
    JobPhase phase;
  };
  const Step steps[] = {
      {525, 500, JobPhase::Compressing},    // half of the first stretch
      {525, 1000, JobPhase::Compressing},   // the first note reached
      {100, 1444, JobPhase::Compressing},   // a third of the body: 1000 + 2000 * 100/450
      {349, 2995, JobPhase::Compressing},   // never past the next note before it
      {1, 3000, JobPhase::Finishing},       // through the last entry
      {20, 3000, JobPhase::Finishing},      // the end record: nothing more to count
  };
  for (const Step& s : steps) {
    counted.consumed(s.consumed);
    EXPECT_EQ(progress.bytes_done.load(), s.done) << s.consumed;
    EXPECT_EQ(progress.current_phase(), s.phase) << s.consumed;
  }
}

TEST(CompressedInput, ACompressorAheadOfTheNotesCountsWhenTheyCome) {
  // A codec that compresses inside write() reports before the writer notes
  // what the bytes carried.
  ProgressState progress;
  progress.begin(JobPhase::Compressing);
  CompressedInput counted(progress);
  counted.consumed(600);
  EXPECT_EQ(progress.bytes_done.load(), 0u);
  counted.carried(600, 512);
  EXPECT_EQ(progress.bytes_done.load(), 512u);
  counted.carried(600, 512);  // the same point noted again: nothing moves back
  counted.entries_end(600);
  EXPECT_EQ(progress.current_phase(), JobPhase::Finishing);
  EXPECT_EQ(progress.bytes_done.load(), 512u);
}

}  // namespace
}  // namespace orvex
