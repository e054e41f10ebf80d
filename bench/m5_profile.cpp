// Where the time of -m5 goes. Given the input folder and an unencrypted -m5
// archive made of it, times each stage of the add on its own:
//   planning        plan_blocks: classification on the threads, the text trial
//   media trials    sniffing and the filter trial of every media file
//   media encoding  the filtered bodies of the files the trial kept filtered
//   Deflate         every container read, analysed and checked, on 1 and on
//                   N threads (prepare_deflate_entry)
//   each block      its encoder alone (one thread) over the block's exact
//                   bytes, taken back out of the archive
// The add runs these at once (analysis ahead of the writer, the two blocks'
// encoders side by side); comparing the sum and the largest stage with the
// add's wall time gives the overlap.
//   m5_profile [-t N] FOLDER ARCHIVE.orv
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/planner.h"
#include "media/media.h"
#include "platform/files.h"
#include "platform/system.h"
#include "recomp/recomp.h"
#include "util/scan_entry.h"
#include "util/stream.h"

using namespace orvex;

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void scan(const std::string& dir, const std::string& stored, std::vector<ScanEntry>& out) {
  auto listed = platform::list_dir(dir);
  if (!listed) return;
  for (const auto& e : *listed) {
    const std::string path = dir + "/" + e.name;
    const std::string name = stored.empty() ? e.name : stored + "/" + e.name;
    if (e.type == platform::FileType::Directory) {
      ScanEntry s;
      s.source_path = path;
      s.stored_name = name;
      s.is_dir = true;
      out.push_back(s);
      scan(path, name, out);
    } else if (e.type == platform::FileType::Regular) {
      auto st = platform::stat_path(path);
      ScanEntry s;
      s.source_path = path;
      s.stored_name = name;
      s.size = st ? st->size : 0;
      out.push_back(s);
    }
  }
}

struct Block {
  EngineSpec spec;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, platform::processor_count());
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) threads = unsigned(std::stoul(argv[++i]));
    else args.push_back(argv[i]);
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: m5_profile [-t N] FOLDER ARCHIVE.orv\n");
    return 2;
  }
  std::vector<ScanEntry> entries;
  scan(args[0], "", entries);
  std::printf("%zu entries, %u threads\n", entries.size(), threads);

  auto t = Clock::now();
  auto planned = plan_blocks(entries, {}, true, threads,
                             [](platform::File& f, std::uint64_t size) { return sniff_media_file(f, size).kind != MediaKind::None; });
  const double plan_s = since(t);
  if (!std::holds_alternative<std::vector<PlanStep>>(planned)) return 1;
  std::printf("%-34s %9.2f s\n", "planning (classify + text trial)", plan_s);

  const int effort = media_filter_effort(2, 19);
  double trial_s = 0, encode_s = 0, deflate1_s = 0, deflateN_s = 0;
  std::uint64_t media = 0, filtered = 0, containers = 0, container_bytes = 0;
  for (const PlanStep& step : std::get<std::vector<PlanStep>>(planned)) {
    const ScanEntry& e = entries[std::size_t(step.index)];
    if (e.is_dir) continue;
    auto f = platform::open_read(e.source_path);
    if (!f) continue;
    auto size = f->size();
    if (!size) continue;
    t = Clock::now();
    MediaInfo info = sniff_media_file(*f, *size);
    FilterChoice choice;
    if (info.kind != MediaKind::None) {
      ++media;
      choice = select_media_filter(*f, info, FilterMode::Auto, 2, effort, threads);
    }
    trial_s += since(t);
    if (choice.use_filter) {
      ++filtered;
      std::vector<std::uint8_t> body;
      VectorSink sink(body);
      FileByteSource source(*f);
      t = Clock::now();
      (void)write_filtered_body(sink, source, *size, info, choice.method, effort, threads);
      encode_s += since(t);
      continue;
    }
    const DeflateContainer c = probe_deflate_container(*f, *size);
    if (c == DeflateContainer::None) continue;
    auto bytes = read_whole_file(*f, *size);
    if (!bytes) continue;
    ++containers;
    container_bytes += bytes->size();
    t = Clock::now();
    (void)prepare_deflate_entry(*bytes, c, 1, deftrace_codec(), default_recomp_budget(bytes->size()));
    deflate1_s += since(t);
    t = Clock::now();
    (void)prepare_deflate_entry(std::move(*bytes), c, threads, deftrace_codec(), default_recomp_budget(*size));
    deflateN_s += since(t);
  }
  std::printf("%-34s %9.2f s   (%llu media files)\n", "media trials", trial_s, (unsigned long long)media);
  std::printf("%-34s %9.2f s   (%llu kept filtered)\n", "media encoding", encode_s, (unsigned long long)filtered);
  std::printf("%-34s %9.2f s   (%llu containers, %.1f MB)\n", "Deflate analysis, 1 thread", deflate1_s,
              (unsigned long long)containers, double(container_bytes) / 1e6);
  std::printf("%-34s %9.2f s\n", ("Deflate analysis, " + std::to_string(threads) + " threads").c_str(), deflateN_s);

  // The blocks' bytes, as the archive holds them.
  auto file = platform::open_read(args[1]);
  if (!file) return 1;
  std::uint8_t header[12];
  if (!read_exact(*std::make_unique<FileByteSource>(*file), MutableByteSpan(header, 12))) return 1;
  if (header[10] != 2 || header[9] != 0) {
    std::fprintf(stderr, "not an unencrypted -m5 archive\n");
    return 1;
  }
  auto source = std::make_unique<FileByteSource>(*file);
  BlockReader reader(std::move(source), BlockReader::ReadMode::Sequential);
  std::vector<Block> blocks;
  std::vector<std::uint8_t> buf(1 << 20);
  for (;;) {
    auto n = reader.read(buf);
    if (!n) {
      std::fprintf(stderr, "read error: %s\n", n.error().text().c_str());
      return 1;
    }
    if (*n == 0) break;
    if (blocks.size() < reader.block_count()) blocks.push_back({*reader.spec(), {}});
    blocks.back().bytes.insert(blocks.back().bytes.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*n));
  }
  for (const Block& b : blocks) {
    // trial_compress runs the block's encoder alone, over a byte counter.
    t = Clock::now();
    auto out = trial_compress(b.bytes, b.spec);
    const double s = since(t);
    if (!out) return 1;
    std::printf("%-34s %9.2f s   (%.1f MB in, %.1f MB out, %.2f MB/s)\n", describe_engine(b.spec).c_str(), s,
                double(b.bytes.size()) / 1e6, double(*out) / 1e6, double(b.bytes.size()) / 1e6 / s);
  }
  return 0;
}
