// The archiver window's compression job against the console's `orvex a` on
// the same items: wall time and archive bytes. The window runs the same add
// operation with the console's -m5 settings, so both should match.
//
//   archiver_job_bench ORVEX_BINARY OUT_DIR ITEM...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archiver_window/archiver.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace orvex::gui::archiver;

namespace {

struct BenchPort : WindowPort {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  void close() override {}
  void minimise() override {}
  void start_drag() override {}
  void repaint_after(double) override {}
  void set_cursor_not_allowed() override {}
  double input_time() const override { return now(); }
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: archiver_job_bench ORVEX_BINARY OUT_DIR ITEM...\n");
    return 2;
  }
  const std::string orvex = argv[1];
  const fs::path out = argv[2];
  std::vector<std::string> items(argv + 3, argv + argc);
  fs::create_directories(out);
  ::setenv("ORVEX_GUI_MUTE", "1", 1);

  // The window's job, as a drop would start it.
  BenchPort port;
  ArchiverApp app;
  app.destination = (out / "window").string();
  fs::remove_all(app.destination);
  const auto t0 = std::chrono::steady_clock::now();
  start_compression(app, port, items);
  while (std::holds_alternative<WorkingScreen>(app.screen)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    collect_finished_job(app, port);
  }
  const double window_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto* done = std::get_if<DoneScreen>(&app.screen);
  if (!done) {
    std::fprintf(stderr, "window job failed: %s\n", std::get<FailedScreen>(app.screen).message.c_str());
    return 1;
  }

  // The console's add of the same items.
  const fs::path console = out / "console.orv";
  fs::remove(console);
  std::vector<std::string> argv_add = {orvex, "a", "-m5", "-ep", "-q", "-y", console.string()};
  argv_add.insert(argv_add.end(), items.begin(), items.end());
  const auto t1 = std::chrono::steady_clock::now();
  auto run = orvex::platform::run_process(argv_add);
  const double console_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  if (!run || run->exit_code > 1) {
    std::fprintf(stderr, "orvex a failed\n");
    return 1;
  }
  std::printf("window job: %.2f s, %llu bytes (%s)\n", window_s,
              static_cast<unsigned long long>(done->archive_bytes), done->archive_path.c_str());
  std::printf("orvex a   : %.2f s, %llu bytes\n", console_s,
              static_cast<unsigned long long>(fs::file_size(console)));
  return 0;
}
