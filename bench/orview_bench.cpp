// The browser on large archives: the time from opening to a listed tree
// against `orvex l` of the same archive, the search per keystroke over every
// name, and the peak memory per entry of a listed tree.
//
//   orview_bench [corpus-folder]   100,000 small files, then the folder at -m5
//   orview_bench list <archive>    (internal) lists one archive and exits
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ops/ops.h"
#include "orview/browser.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

using namespace orvex;
using namespace orvex::orview;
using Seconds = std::chrono::duration<double>;

namespace {

double since(std::chrono::steady_clock::time_point t) {
  return Seconds(std::chrono::steady_clock::now() - t).count();
}

// Lists the archive and builds the tree the window shows.
std::size_t open_tree(const std::string& archive, ArchiveView* out = nullptr) {
  // The listing runs directly on this thread, so the shared job state is a local used for this one
  // call.
  JobShared shared;
  auto listed = list_archive_entries(archive, nullptr, shared);
  if (auto* e = std::get_if<CommandError>(&listed)) {
    std::fprintf(stderr, "listing failed: %s\n", e->message.c_str());
    std::exit(1);
  }
  // The count has to be taken here, because the next line moves the listing into the view.
  std::size_t n = std::get<ArchiveListing>(listed).entries.size();
  ArchiveView view = build_archive_view(archive, nullptr, std::move(std::get<ArchiveListing>(listed)));
  refresh_rows(view);
  // Without out, the view is destroyed before the function returns, so the callers' timings then
  // include freeing the tree.
  if (out) *out = std::move(view);
  return n;
}

// Adds the inputs to a new archive, and ends the program on failure since the measurements depend
// on it. Method 1 is given level 1 to make the large archive quickly; other methods keep the
// request's default level.
void make_archive(const std::string& archive, const std::vector<std::string>& inputs, std::uint32_t method) {
  AddRequest request;
  request.options.archive = archive;
  request.options.names = inputs;
  request.options.method = method;
  if (method == 1) request.options.level = 1;
  request.options.path_mode = PathMode::NamesOnly;
  request.options.overwrite = OverwriteMode::Overwrite;
  auto added = add_archive(request, JobContext{});
  if (auto* e = std::get_if<CommandError>(&added)) {
    std::fprintf(stderr, "add failed: %s\n", e->message.c_str());
    std::exit(1);
  }
}

// Through time(1): a small parent, so the child's peak is its own.
std::uint64_t peak_kib_of_listing(const std::string& self, const std::string& archive) {
  // Starts this same program in its list mode. The %M format makes time print the peak resident
  // size in KiB on the error stream.
  auto r = platform::run_process({"/usr/bin/time", "-f", "%M", self, "list", archive});
  if (!r || r->exit_code != 0) return 0;
  std::string text = r->stderr_text;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // The figure is the last line, after anything the child itself wrote there. With "note\n5120\n"
  // the loop above drops the final break, rfind gives 4, and the number is parsed from index 5 as
  // 5120.
  std::size_t line = text.rfind('\n');
  return std::strtoull(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10);
}

// Prints the three figures for one archive: listing time against the console, search time over the
// queries, and memory per entry. The empty archive serves as the memory baseline.
void measure(const std::string& self, const std::string& label, const std::string& archive,
             const std::string& empty_archive, const std::vector<std::string>& queries) {
  // The tree, three times; the best run counts, as for orvex l.
  double tree = 1e9;
  std::size_t entries = 0;
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    entries = open_tree(archive);
    // The minimum is the run least disturbed by other activity or a cold file cache.
    tree = std::min(tree, since(t));
  }
  double cli = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    // This time includes starting the process and collecting its output, which the tree's time
    // does not.
    auto r = platform::run_process({ORVEX_BINARY, "l", archive});
    cli = std::min(cli, since(t));
    if (!r || r->exit_code != 0) std::fprintf(stderr, "orvex l failed\n");
  }
  std::printf("%s: %zu entries, archive %s\n", label.c_str(), entries, archive.c_str());
  std::printf("  listed tree: %.3f s   orvex l: %.3f s   ratio %.2f\n", tree, cli, tree / cli);

  ArchiveView view;
  // A further, untimed opening that keeps its view for the searches.
  open_tree(archive, &view);
  double worst = 0;
  double total = 0;
  std::size_t hits = 0;
  for (const std::string& q : queries) {
    view.search = q;
    // The search text is set directly on the view, so the rows must be marked stale by hand for
    // refresh_rows to rebuild them. Both are set before the clock starts.
    view.rows_dirty = true;
    auto t = std::chrono::steady_clock::now();
    refresh_rows(view);
    double s = since(t);
    if (std::getenv("ORVIEW_BENCH_VERBOSE")) std::printf("    '%s': %.2f ms, %zu rows\n", q.c_str(), 1000 * s, view.rows.size());
    worst = std::max(worst, s);
    total += s;
    hits = view.rows.size();
  }
  std::printf("  search per keystroke over %zu names: mean %.2f ms, worst %.2f ms (last query: %zu rows)\n",
              view.nodes.size() - 1, 1000 * total / double(queries.size()), 1000 * worst, hits);

  // The baseline holds the program's fixed cost, which is subtracted from the peak. With 10,000
  // KiB for the empty archive and 40,000 KiB for 100,000 entries, the result is 30,000 * 1024 /
  // 100,000, or about 307 bytes per entry.
  std::uint64_t base = peak_kib_of_listing(self, empty_archive);
  std::uint64_t peak = peak_kib_of_listing(self, archive);
  // A zero means that a measurement failed, for instance where time is not installed; the memory
  // line is then left out.
  if (base && peak && entries)
    std::printf("  peak memory: %.0f bytes per entry (peak %llu KiB, empty archive %llu KiB)\n",
                double(peak - base) * 1024.0 / double(entries), static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(base));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before any other work: peak_kib_of_listing starts the program this way, and making
  // files here would add to the peak being measured.
  if (argc == 3 && std::string(argv[1]) == "list") {
    open_tree(argv[2]);
    return 0;
  }
  std::string self = argv[0];
  // A bare name was found through the search path, so the executable's folder is put in front to
  // let the child start the same binary.
  if (self.find('/') == std::string::npos) self = platform::exe_dir() + "/" + self;
  // The current time in the name keeps the scratch folders of separate runs apart.
  std::string root = platform::temp_dir() + "/orview-bench-" + std::to_string(platform::unix_now());
  (void)platform::make_dirs(root + "/many");
  (void)platform::make_dirs(root + "/none/empty");
  std::printf("making 100,000 files...\n");
  // 500 folders of 200 files make the 100,000. Numbers are padded to three digits, so folder 7 and
  // file 42 give dir007/File_007_042.txt.
  for (int d = 0; d < 500; ++d) {
    std::string dir = fmt::format("{}/many/dir{:03}", root, d);
    (void)platform::make_dirs(dir);
    for (int f = 0; f < 200; ++f) {
      auto file = platform::create_truncate_nofollow(fmt::format("{}/File_{:03}_{:03}.txt", dir, d, f));
      std::string text = fmt::format("entry {} of folder {}\n", f, d);
      if (file) (void)file->write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
  }
  // Holds just an empty folder, so listing it costs little beyond starting up.
  make_archive(root + "/empty.orv", {root + "/none/empty"}, 1);
  make_archive(root + "/many.orv", {root + "/many"}, 1);
  // Grows one character at a time as a user would type, then tries a non-ASCII letter, the folder
  // names and a text that no name contains. The row count printed by measure belongs to the last
  // of these.
  std::vector<std::string> typing = {"f", "fi", "fil", "file", "file_", "file_1", "file_12", "file_123", "file_123_",
                                     "file_123_1", "é", "dir", "zzz"};
  measure(self, "100,000 files (-m1)", root + "/many.orv", root + "/empty.orv", typing);
  if (argc >= 2) {
    make_archive(root + "/corpus.orv", {argv[1]}, 2);
    measure(self, std::string(argv[1]) + " (-m5)", root + "/corpus.orv", root + "/empty.orv",
            {"r", "re", "rea", "read", "readm", "readme", "c", "co", "cop", "copy"});
  }
  std::printf("scratch folder %s (remove it when done)\n", root.c_str());
  return 0;
}
