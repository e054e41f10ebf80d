// Cancel signals: the first sets the caller's flag and ends a waiting prompt,
// the second ends the process with the signal's own default action. Each case
// runs in a child process of its own (the handlers stay for a process's life).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/signals.h"

using namespace orvex;

namespace {

std::atomic<std::uint8_t> FLAG{0};

class PlatformSignals : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PlatformSignals, FirstSignalOnlySetsTheFlag) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          platform::install_cancel_signals(FLAG);
          if (platform::cancel_signal_received()) ::_exit(3);
          ::raise(sig);
          ::_exit(FLAG.load() == 1 && platform::cancel_signal_received() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << sig;
  }
}

TEST_F(PlatformSignals, SecondSignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        platform::install_cancel_signals(FLAG);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(PlatformSignals, ASignalOnAnotherThreadEndsAWaitingQuestion) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(5);
        ::dup2(fds[0], STDIN_FILENO);  // nothing will ever be written
        platform::install_cancel_signals(FLAG);
        std::thread other([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          ::raise(SIGHUP);  // delivered to this thread, not to the one waiting
        });
        auto line = platform::read_line();
        other.join();
        ::_exit(!line && line.error().cancelled ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformSignals, ParentsIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);  // as under nohup
        platform::install_cancel_signals(FLAG);
        ::raise(SIGHUP);
        ::_exit(platform::cancel_signal_received() ? 7 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
