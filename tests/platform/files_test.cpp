// The file services of the platform layer: replacing moves, reads at offsets,
// regular-file opens that never wait, the rewrite lock, and system calls
// interrupted by a signal that the layer repeats instead of failing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/positional.h"

namespace fs = std::filesystem;
using namespace orvex;

namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "orvex-platform-";
    name += std::to_string(::getpid());
    name += '-';
    name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(PlatformFiles, RenameNoreplaceNeverOverwrites) {
  write(path("a"), "new");
  write(path("b"), "old");
  Status st = platform::rename_noreplace(path("a"), path("b"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(read(path("a")), "new");
  EXPECT_EQ(read(path("b")), "old");

  ASSERT_TRUE(platform::rename_noreplace(path("a"), path("c")));
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_EQ(read(path("c")), "new");

  Status missing = platform::rename_noreplace(path("nothing"), path("d"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
}

TEST_F(PlatformFiles, ReadAtLeavesThePositionAlone) {
  write(path("f"), "0123456789");
  auto f = platform::open_read(path("f"));
  ASSERT_TRUE(f);
  struct Case {
    std::uint64_t offset;
    std::size_t want;
    std::string expect;
  };
  const Case cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 10, "89"}, {10, 4, ""}, {1000, 4, ""}, {~0ULL, 4, ""}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> buf(c.want);
    auto n = platform::read_at(*f, c.offset, buf);
    ASSERT_TRUE(n) << c.offset;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + std::ptrdiff_t(*n)), c.expect) << c.offset;
  }
  std::vector<std::uint8_t> head(3);
  auto n = f->read(head);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(head.begin(), head.end()), "012");
  ASSERT_TRUE(platform::seek_to(*f, 9));
  n = f->read(head);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
}

TEST_F(PlatformFiles, OpenReadRegularNeverWaitsOnAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX files; Windows has none";
#else
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  auto f = platform::open_read_regular(path("fifo"));  // would block forever without a writer if it waited
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text(), "not a regular file");
  auto d = platform::open_read_regular(dir_.string());
  ASSERT_FALSE(d);
  write(path("plain"), "abc");
  auto p = platform::open_read_regular(path("plain"));
  ASSERT_TRUE(p);
  std::vector<std::uint8_t> buf(8);
  auto n = p->read(buf);  // blocking mode is back for the regular file
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
#endif
}

// The windows' reads of settings, skins and images: a FIFO, a folder or a
// device is refused at once; a regular file (also behind a link) is read whole
// within its cap.
TEST_F(PlatformFiles, ReadRegularFileContentsNeverWaits) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX files; Windows has none";
#else
  ASSERT_EQ(::mkfifo(path("fifo.json").c_str(), 0600), 0);
  write(path("plain"), "abc");
  fs::create_symlink(path("plain"), path("link"));
  fs::create_symlink(path("fifo.json"), path("link-to-fifo"));
  struct Case {
    std::string path;
    const char* error;  // "" when read
  } cases[] = {
      {path("plain"), ""},
      {path("link"), ""},
      {path("fifo.json"), "not a regular file"},
      {path("link-to-fifo"), "not a regular file"},
      {dir_.string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = platform::read_regular_file_contents(c.path, 16);
    if (*c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(std::string(r->begin(), r->end()), "abc");
    }
  }
  auto missing = platform::read_regular_file_contents(path("missing"), 16);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  auto big = platform::read_regular_file_contents(path("plain"), 2);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "file is too large");
#endif
}

TEST_F(PlatformFiles, CreateNewTakesTheModeLessTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits, only the read-only attribute";
#else
  const mode_t old = ::umask(022);
  struct Case {
    std::uint32_t mode;
    std::uint32_t expect;
  };
  const Case cases[] = {{0755, 0755}, {0600, 0600}, {0777, 0755}, {04755, 0755}, {0444, 0444}};
  int i = 0;
  for (const auto& c : cases) {
    std::string p = path("m");
    p += std::to_string(i++);
    auto f = platform::create_new(p, c.mode);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_all(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("x"), 1)));
    auto st = platform::lstat_path(p);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->mode, c.expect) << std::oct << c.mode;
  }
  ::umask(old);
#endif
}

TEST_F(PlatformFiles, RewriteLockIsExclusiveAndTouchesNothingWhenHeld) {
  const std::string p = path("x.orv.tmp");
  write(p, "left over from an earlier run");
  auto first = platform::open_locked_for_rewrite(p);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(fs::file_size(p), 0u) << "a left-over file nobody holds is reused, emptied";
  const std::string body = "being written";
  ASSERT_TRUE((*first)->write_all(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));

  auto second = platform::open_locked_for_rewrite(p);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(read(p), body) << "the held file was not emptied";

  // A duplicate keeps the lock after the first handle is closed.
  auto dup = (*first)->duplicate();
  ASSERT_TRUE(dup);
  ASSERT_TRUE((*first)->close());
  auto third = platform::open_locked_for_rewrite(p);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->has_value());
  ASSERT_TRUE(dup->close());

  auto fourth = platform::open_locked_for_rewrite(p);
  ASSERT_TRUE(fourth);
  EXPECT_TRUE(fourth->has_value());
}

TEST_F(PlatformFiles, RewriteLockFollowsTheNameNotAMovedFile) {
  // The holder moves its file into place; a lock must then be taken on a new
  // file at the temporary name, never on the moved one.
  const std::string tmp = path("x.orv.tmp");
  auto holder = platform::open_locked_for_rewrite(tmp);
  ASSERT_TRUE(holder && holder->has_value());
  ASSERT_TRUE(platform::rename_replace(tmp, path("x.orv")));
  auto next = platform::open_locked_for_rewrite(tmp);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->has_value());
  EXPECT_FALSE(platform::same_file(tmp, path("x.orv")));
}

TEST_F(PlatformFiles, RewriteLockRefusesLinksAndFifos) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX files; Windows has none";
#else
  fs::create_symlink(path("target"), path("link.tmp"));
  auto l = platform::open_locked_for_rewrite(path("link.tmp"));
  EXPECT_FALSE(l);
  EXPECT_FALSE(fs::exists(path("target")));
  ASSERT_EQ(::mkfifo(path("fifo.tmp").c_str(), 0600), 0);
  auto f = platform::open_locked_for_rewrite(path("fifo.tmp"));
  EXPECT_FALSE(f);
#endif
}

TEST_F(PlatformFiles, SetModeOnAnOpenFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits, only the read-only attribute";
#else
  auto f = platform::create_new(path("m"), 0644);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->set_mode(0600));
  auto st = platform::lstat_path(path("m"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->mode, 0600u);
#endif
}

// ---- interrupted calls ------------------------------------------------------

#ifndef _WIN32
std::atomic<int> SIGNALS_HANDLED{0};
void count_signal(int) { SIGNALS_HANDLED.fetch_add(1); }

// A handler without SA_RESTART, so a blocked read or write really returns
// EINTR to the layer each time the signal arrives.
struct InterruptingHandler {
  struct sigaction old {};
  InterruptingHandler() {
    struct sigaction sa {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGUSR1, &sa, &old);
    SIGNALS_HANDLED = 0;
  }
  ~InterruptingHandler() { ::sigaction(SIGUSR1, &old, nullptr); }
};

// A pipe whose far end is served by a helper thread. The helper waits until
// this thread is about to block on the pipe, interrupts it with SIGUSR1
// until a few signals were handled, and only then does its part, so the
// call under test is interrupted while it waits.
struct InterruptedPipe {
  InterruptingHandler handler;
  platform::File reader;
  platform::File writer;
  std::atomic<bool> blocked{false};
  const pthread_t self = ::pthread_self();
  std::thread helper;

  InterruptedPipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    reader = platform::File(fds[0]);
    writer = platform::File(fds[1]);
  }
  template <class Part>
  void serve(Part part) {
    helper = std::thread([this, part] {
      while (!blocked.load()) std::this_thread::yield();
      while (SIGNALS_HANDLED.load() < 5) {
        ::pthread_kill(self, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      part();
    });
  }
  ~InterruptedPipe() {
    if (helper.joinable()) helper.join();
  }
};

TEST(PlatformInterrupted, ReadsAreRepeated) {
  InterruptedPipe pipe;
  const std::string text = "after the signals";
  pipe.serve([&] {
    (void)pipe.writer.write_all(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  });
  std::vector<std::uint8_t> buf(64);
  pipe.blocked = true;
  auto n = pipe.reader.read(buf);  // blocks until the helper writes, through every signal
  pipe.helper.join();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + std::ptrdiff_t(*n)), text);
  EXPECT_GE(SIGNALS_HANDLED.load(), 5);
}

TEST(PlatformInterrupted, WritesAreRepeated) {
  InterruptedPipe pipe;
  const std::size_t total = 1 << 20;  // far more than the pipe holds
  std::vector<std::uint8_t> data(total);
  for (std::size_t i = 0; i < total; ++i) data[i] = std::uint8_t(i * 7);
  std::vector<std::uint8_t> got;
  pipe.serve([&] {
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
      auto n = pipe.reader.read(buf);
      if (!n || *n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*n));
    }
  });
  pipe.blocked = true;
  Status st = pipe.writer.write_all(data);  // blocks on the full pipe, through every signal
  (void)pipe.writer.close();
  pipe.helper.join();
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(got, data);
}
#endif  // signals that interrupt system calls are POSIX

}  // namespace
