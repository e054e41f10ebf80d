/*
 * Checks that an internal fault gives one line on stderr and the result 2, and that muting leaves
 * stderr empty. The first test calls the reporter directly; the death tests raise the fault on a
 * second thread, in a child process, since it ends the process.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cli/entry.h"
#include "util/fault.h"

namespace orvex {
namespace {

TEST(FaultReportTest, ReportedUnlessMuted) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(report_internal_fault(InternalFault("index out of range")), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orvex: internal fault: index out of range\n");

  ::testing::internal::CaptureStderr();
  with_fault_report_muted([] { EXPECT_EQ(report_internal_fault(InternalFault("quiet")), 2); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

void fault_on_worker(bool muted) {
  install_fault_report_hook();
  std::thread([muted] {
    FAULT_REPORT_MUTED = muted;
    // The flag is set on this same thread before the fault; join() keeps the child alive until the
    // fault strikes.
    internal_fault("worker broke");
  }).join();
}

TEST(FaultReportDeathTest, WorkerFaultIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fault_on_worker(false), "orvex: internal fault: worker broke");
}

TEST(FaultReportDeathTest, MutedWorkerFaultIsSilent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
  // abort() ends a Windows process with exit code 3.
  EXPECT_EXIT(fault_on_worker(true), ::testing::ExitedWithCode(3), "^$");
#else
  // The pattern matches only empty stderr, so the process must still die by abort, but without a
  // word.
  EXPECT_EXIT(fault_on_worker(true), ::testing::KilledBySignal(SIGABRT), "^$");
#endif
}

}  // namespace
}  // namespace orvex
