// Standard output on a full disk: the commands that write data or block lines
// there end with a write error, never with success or an internal fault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "cmd_support.h"

namespace orvex::test {
namespace {

// orvex with its standard output on /dev/full. The shell only redirects: the
// arguments reach orvex as "$@", never as shell text.
Outcome orvex_to_full_disk(const std::vector<std::string>& args) {
  std::vector<std::string> sh = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", ORVEX_BINARY};
  sh.insert(sh.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.env_unset = {"ORVEX_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY"};
  auto r = platform::run_process(sh, options);
  if (!r) {
    ADD_FAILURE() << "cannot run orvex: " << r.error().text();
    return {};
  }
  return {r->exit_code, r->stdout_text, r->stderr_text};
}

class FullOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvex-full-output-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
    write_file(dir_ / "in/a.txt", read_file("/usr/share/common-licenses/GPL-3"));
    write_file(dir_ / "in/b.txt", "small\n");
    ASSERT_EQ(orvex({"a", "-q", "small.orv", "in"}).code, 0);
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FullOutputTest, PrintReportsTheFailedFlush) {
  for (const char* name : {"in/b.txt", "in/a.txt"}) {
    Outcome p = orvex_to_full_disk({"p", "small.orv", name});
    EXPECT_EQ(p.code, 2) << name;
    EXPECT_EQ(p.err, "ERROR: Write error: No space left on device (os error 28)\n") << name;
  }
}

TEST_F(FullOutputTest, AddsBlockLinesEndInAWriteError) {
  Outcome a = orvex_to_full_disk({"a", "big.orv", "in"});
  EXPECT_EQ(a.code, 2);
  EXPECT_EQ(a.err, "ERROR: Write error: No space left on device (os error 28)\n");
  EXPECT_FALSE(fs::exists(dir_ / "big.orv"));
  EXPECT_TRUE(temp_leftovers(dir_).empty());
}

TEST_F(FullOutputTest, ExtractToAFileNamedAsAFolderIsRefused) {
  write_file(dir_ / "afile", "x");
  Outcome x = orvex({"x", "small.orv", "afile/"});
  EXPECT_EQ(x.code, 2);
  EXPECT_EQ(x.err, "ERROR: Destination 'afile/' is not a folder.\n");
}

// What a run of orvex did: its exit code, its standard error, and the bytes
// it read (the kernel's count of the process, taken before it is reaped).
struct CountedRun {
  int code = -1;
  std::string err;
  std::uint64_t bytes_read = 0;
};

// orvex with its standard output on `out_fd` (closed here once it started).
// Standard error goes to a scratch file, so nothing waits on a reader.
CountedRun orvex_counted(const std::vector<std::string>& args, int out_fd, const fs::path& err_path) {
  CountedRun run;
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return run;
  }
  if (pid == 0) {
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in_fd = ::open("/dev/null", O_RDONLY);
    if (err_fd < 0 || in_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0)
      ::_exit(127);
    ::unsetenv("ORVEX_PASSWORD");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(ORVEX_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ORVEX_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out_fd);
  siginfo_t info{};
  // WNOWAIT leaves the ended process in place, so its I/O count can be read.
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) ADD_FAILURE() << "waitid failed";
  std::string io = read_file(fs::path("/proc") / std::to_string(pid) / "io");
  if (auto at = io.find("rchar: "); at != std::string::npos) run.bytes_read = std::strtoull(io.c_str() + at + 7, nullptr, 10);
  else ADD_FAILURE() << "no rchar in /proc/" << pid << "/io";
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_file(err_path);
  return run;
}

// Standard output that stops taking bytes: a pipe whose reader has gone (as
// `| head -1` leaves it), or a full disk. Every command must stop at its first
// failed write, long before it has read the archive, and never end in success.
class StoppedOutputTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::mt19937_64 random(21);
    for (int i = 1; i <= 24; ++i) {
      std::string bytes(std::size_t(1) << 20, '\0');
      for (auto& c : bytes) c = char(random());
      write_file(dir_ / "in" / std::to_string(i), bytes);
    }
    ASSERT_EQ(orvex({"a", "-q", "-m1", "big.orv", "in"}).code, 0);
    archive_size_ = fs::file_size(dir_ / "big.orv");
  }

 public:
  CountedRun into_closed_pipe(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return {};
    }
    ::close(fds[0]);
    return orvex_counted(args, fds[1], dir_ / "stderr.txt");
  }
  CountedRun onto_full_disk(const std::vector<std::string>& args) {
    return orvex_counted(args, ::open("/dev/full", O_WRONLY), dir_ / "stderr.txt");
  }

 protected:
  // Every command that writes to standard output as it reads the archive.
  const std::vector<std::vector<std::string>> commands_ = {
      {"l", "big.orv"},   {"v", "big.orv"},         {"lb", "big.orv"},
      {"t", "big.orv"},   {"p", "big.orv"},         {"x", "-o+", "big.orv", "-d", "out"},
      {"e", "-o+", "big.orv", "-d", "flat"},        {"d", "copy.orv", "in/1"},
  };
  std::uint64_t archive_size_ = 0;
};

TEST_F(StoppedOutputTest, ReadingTheWholeArchiveIsWhatTheCountMeasures) {
  CountedRun all = orvex_counted({"lb", "big.orv"}, ::open("/dev/null", O_WRONLY), dir_ / "stderr.txt");
  EXPECT_EQ(all.code, 0);
  EXPECT_GE(all.bytes_read, archive_size_);
}

TEST_F(StoppedOutputTest, EveryCommandStopsAtTheFirstFailedWrite) {
  struct Sink {
    const char* name;
    CountedRun (StoppedOutputTest::*run)(const std::vector<std::string>&);
    const char* err;  // a closed pipe ends the command quietly
  };
  const Sink sinks[] = {
      {"closed pipe", &StoppedOutputTest::into_closed_pipe, ""},
      {"full disk", &StoppedOutputTest::onto_full_disk, "ERROR: Write error: No space left on device (os error 28)\n"},
  };
  const std::string original = read_file(dir_ / "big.orv");
  for (const Sink& sink : sinks) {
    for (const auto& args : commands_) {
      fs::copy_file(dir_ / "big.orv", dir_ / "copy.orv", fs::copy_options::overwrite_existing);
      fs::remove_all(dir_ / "out");
      fs::remove_all(dir_ / "flat");
      CountedRun r = (this->*sink.run)(args);
      std::string what = sink.name;
      what.append(": orvex ").append(args[0]);
      EXPECT_EQ(r.code, 2) << what;
      EXPECT_EQ(r.err, sink.err) << what;
      // The first line is written after at most one file of the archive.
      EXPECT_LT(r.bytes_read, archive_size_ / 4) << what;
      EXPECT_TRUE(read_file(dir_ / "copy.orv") == original) << what << ": the archive changed";
      EXPECT_TRUE(temp_leftovers(dir_).empty()) << what;
      for (const char* folder : {"out", "flat"}) {
        std::size_t files = 0;
        if (fs::exists(dir_ / folder))
          for (auto& e : fs::recursive_directory_iterator(dir_ / folder)) files += e.is_regular_file() ? 1 : 0;
        EXPECT_LE(files, 1u) << what << ": extraction went on into " << folder;
      }
    }
  }
}

TEST_F(StoppedOutputTest, HelpAndVersionReportTheirFailedWrite) {
  for (const char* word : {"-h", "--version"}) {
    CountedRun r = onto_full_disk({word});
    EXPECT_EQ(r.code, 2) << word;
    EXPECT_EQ(r.err, "ERROR: Write error: No space left on device (os error 28)\n") << word;
  }
}

}  // namespace
}  // namespace orvex::test
