// Frame times of the browser's archive panel on a 100,000-entry archive in a
// real window (Xvfb or SDL's offscreen driver): scrolling the file list,
// typing a search, and the folder tree fully expanded; and the peak memory.
// Not a test: it prints figures.
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "gui/gui.h"
#include "gui/harness.h"
#include "orview/browser.h"
#include "orview_screens/screens.h"
#include "util/crc32.h"

using namespace orvex;
using namespace orvex::orview;

namespace {

// Writes the archive's records straight through the writer, so no source files are needed on disk.
// The order is fixed: begin, the entries, the end record, then finish. The first step that fails
// makes it return false.
bool write_archive(const std::string& path, int folders, int files_per_folder) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = CompressionMethod::Store;
  auto begun = begin_archive_write(params);
  if (!std::holds_alternative<ArchiveWriter>(begun)) return false;
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  // Taken after the writer has moved out of the variant, so the reference belongs to the local
  // writer, which stays in place until finish_archive_write.
  CompressSink& sink = writer.sink();
  std::uint64_t count = 0;
  const std::string data = "x";
  ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  for (int d = 0; d < folders; ++d) {
    // Ten folders share a group, so folder 123 is stored as "group 12/folder 123". The groups get
    // no record of their own and appear only in the paths.
    std::string folder = "group " + std::to_string(d / 10) + "/folder " + std::to_string(d);
    if (!write_entry_record(sink, EntryType::Folder, folder, 1700000000, 0755, std::nullopt)) return false;
    ++count;
    for (int f = 0; f < files_per_folder; ++f) {
      // Files 0, 3, 6 and so on become .png and the others .txt, which gives the list more than
      // one file type.
      std::string name = folder + "/file " + std::to_string(f) + (f % 3 ? ".txt" : ".png");
      // Each file is its record, then exactly as many data bytes as the record declares, then the
      // checksum of those bytes.
      if (!write_entry_record(sink, EntryType::File, name, 1700000000 + f, 0644, data.size())) return false;
      if (!sink.write(bytes)) return false;
      if (!write_entry_crc(sink, crc32_update(0, bytes))) return false;
      ++count;
    }
  }
  // The count covers folders as well as files: 400 + 400 * 250 = 100,400 for the call in main.
  if (!write_end_record(sink, count)) return false;
  // The result carries a value when finishing failed, hence the negation.
  return !finish_archive_write(std::move(writer)).has_value();
}

struct Stats {
  double mean = 0, p95 = 0, max = 0;
};
// Takes its own copy to sort, so the caller's order is kept. At least one sample is needed, for
// the division and for back().
Stats stats(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  Stats s;
  for (double v : ms) s.mean += v;
  s.mean /= double(ms.size());
  // The index is rounded down: for 200 samples, 199 * 0.95 = 189.05 picks index 189, the 190th
  // smallest.
  s.p95 = ms[std::size_t(double(ms.size() - 1) * 0.95)];
  s.max = ms.back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  const std::string archive = dir + "/orview-bench-100k.orv";
  // 400 folders of 250 files: 100,400 entries.
  if (!write_archive(archive, 400, 250)) {
    std::fprintf(stderr, "could not write the archive\n");
    return 1;
  }
  gui::configure_skins_from_settings();
  // Replaces sound output with a function that does nothing while the frames are measured; the
  // hook is cleared again at the end.
  gui::set_sound_hook([](int) {});
  auto opened = gui::Window::open("orview bench", 1120, 720, gui::browser_font_families());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  auto window = std::move(*opened);
  DesktopHooks hooks;
  auto app = create_browser_app(std::nullopt, std::nullopt, hooks);
  open_archive(*app, archive, nullptr);
  // The archive is opened by a background job, and handle_finished_job has to be called repeatedly
  // until it has taken over the result and app->job is empty. The short sleep avoids a busy loop.
  while (app->job) {
    handle_finished_job(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!app->view) return 1;
  // The runs below change search, scrolling and expansion directly in this view, in place of mouse
  // and keyboard input.
  ArchiveView& v = *app->view;
  std::printf("entries: %zu\n", v.listing.entries.size());
  ScreensState state;
  FrameInput input;
  auto run = [&](int frames, const std::function<void(int)>& before) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < frames; ++i) {
      // The change is made before the clock starts, so only the work it causes inside the frame is
      // timed, such as rebuilding the rows.
      before(i);
      window->poll_events();
      input.now = Clock::now();
      auto t0 = std::chrono::steady_clock::now();
      (void)window->frame_to_screen([&](gui::Ui& ui) {
        // This clock runs inside the frame callback, so the screens' time is a part of the frame
        // time measured around it.
        auto u0 = std::chrono::steady_clock::now();
        update_browser(ui, *app, state, input);
        cpu.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - u0).count());
      });
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return std::pair(stats(ms), stats(cpu));
  };
  // The whole frame (with the software rasteriser) and the screens' own share.
  auto report = [](const char* what, std::pair<Stats, Stats> r) {
    std::printf("%-32s frame mean %6.2f p95 %6.2f ms | screens mean %5.2f p95 %5.2f max %6.2f ms\n", what,
                r.first.mean, r.first.p95, r.second.mean, r.second.p95, r.second.max);
  };
  // A folder of 250 files; then the whole-archive search results (100,000 rows).
  run(10, [](int) {});
  v.search = "file";
  v.rows_dirty = true;
  // These frames absorb the rebuild for the new search, and their result is dropped, so the next
  // run measures scrolling alone.
  run(5, [](int) {});
  std::printf("rows in the search: %zu\n", v.rows.size());
  // The offset goes from 0 to 199 * 3000 = 597,000, so each frame shows a different stretch of
  // rows.
  report("scrolling 100k search rows", run(200, [&](int i) { v.list_scroll = float(i) * 3000.0f; }));
  // Typing a search: one character a frame, the rows rebuilt each time.
  const std::string typed = "file 12";
  report("typing a search (rebuild/frame)", run(int(typed.size()) * 4, [&](int i) {
           // A character is added every fourth frame: frame 0 searches "f", frame 4 "fi" and frame
           // 24 the full "file 12". The mean therefore mixes 7 rebuilding frames with 21 that only
           // redraw.
           if (i % 4 == 0) {
             v.search = typed.substr(0, std::size_t(i / 4) + 1);
             v.rows_dirty = true;
             // The previous run left the list far down, and a new search starts at the top.
             v.list_scroll = 0;
           }
         }));
  // Ends the search, so that the following runs measure the tree without search results.
  v.search.clear();
  v.rows_dirty = true;
  for (NodeIndex n = 0; n < v.nodes.size(); ++n)
    if (v.nodes[n].is_dir) v.expanded.insert(n);
  report("tree fully expanded, scrolling", run(200, [&](int i) { v.tree_scroll = float(i) * 30.0f; }));
  // Nothing is changed here, but the tree is still fully expanded and scrolled to where the last
  // run ended.
  report("idle panel", run(100, [](int) {}));
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in KiB, so one division gives MiB. The peak covers the whole process,
  // including writing the archive and all the runs above.
  std::printf("peak memory: %.1f MiB\n", double(ru.ru_maxrss) / 1024.0);
  gui::set_sound_hook({});
  return 0;
}
