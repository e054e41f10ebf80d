/*
 * Decides the order in which entries are stored and where blocks begin. plan_blocks() has worker
 * threads class each entry as text or binary from its first bytes, then sorts both groups so that
 * similar names lie together. Binary entries get LZMA2 with a dictionary fitted to their total
 * size; for text, a sample is compressed with PPMd and LZMA2 and the smaller result wins. The
 * steps list the binary group first, and only the first step of a group carries a spec.
 */
#include "engine/planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "platform/console.h"
#include "util/ascii.h"
#include "util/fault.h"

namespace orvex {

namespace {
constexpr std::size_t MAX_CLASSIFY_THREADS = 16;
constexpr std::size_t CLASSIFY_READ = 16384;
// Holds the four parts of SAMPLE_PART bytes that sample_text_group() gathers, so its buffer is
// reserved once.
constexpr std::size_t SAMPLE_CAPACITY = 4194304;
constexpr std::size_t SAMPLE_PART = 1048576;
constexpr std::uint64_t MIB = 1048576;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return ~std::uint64_t(0);
  return r;
}

}  // namespace

ClassifySlices classification_slices(std::size_t count, std::uint64_t threads) {
  std::size_t n = 1;
  if (threads != 0) n = std::size_t(std::min<std::uint64_t>({threads, count, MAX_CLASSIFY_THREADS}));
  // No entries would give 0 workers and a division by zero below.
  if (n == 0) n = 1;
  std::size_t slice = (count + n - 1) / n;
  if (slice == 0) return {1, 0};
  // The worker count is derived again, because rounding the slice up can leave workers without
  // entries: 9 entries on 8 threads make slices of 2, which need only 5.
  return {(count + slice - 1) / slice, slice};
}

BlockClass classify_prefix(ByteSpan prefix, std::uint64_t size, bool recompression) {
  const std::size_t n = prefix.size();
  if (n == 0) return {false, size};
  const std::uint8_t* p = prefix.data();
  bool zip = n >= 4 && p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x03 && p[3] == 0x04;
  bool pdf = n >= 5 && std::string_view(reinterpret_cast<const char*>(p), 5) == "%PDF-";
  bool gzip = n >= 3 && p[0] == 0x1F && p[1] == 0x8B && p[2] == 0x08;
  // Containers stay binary, but recompression counts them at six times their size. That raises the
  // dictionary: 10 MiB counts as 60 MiB and gets 64 MiB instead of 16.
  if (zip || pdf || gzip) return {false, recompression ? saturating_mul(size, 6) : size};
  std::uint64_t control = 0, high = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    // One zero byte settles it, whatever the percentages below would say.
    if (b == 0) return {false, size};
    if (b >= 0x80) {
      ++high;
    } else if ((b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D) || b == 0x7F) {
      ++control;
    }
  }
  // Integer forms of "over 1% control" and "over 30% high bytes". In a prefix of 16384 bytes, 163
  // control bytes still pass as text and 164 do not; for high bytes the limit lies between 4915
  // and 4916.
  if (control * 100 > n || high * 100 > std::uint64_t(n) * 30) return {false, size};
  return {true, size};
}

// Runs on several threads at once, each with its own slice of entries and the matching slice of
// classes, so results need no lock. A file that cannot be opened or read is not an error here: it
// counts as binary and stays in the plan.
void classify_files_worker(std::span<const ScanEntry> entries, std::span<BlockClass> classes,
                           bool recompression, const MediaProbe& media_probe, ProgressState& progress) {
  ORVEX_CHECK(entries.size() == classes.size());
  std::vector<std::uint8_t> buf(CLASSIFY_READ);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The rest of the slice stays unclassified, so the caller must test for cancellation before
    // using classes.
    if (progress.cancelled()) return;
    const ScanEntry& e = entries[i];
    if (e.is_dir) {
      classes[i] = {false, 0};
      continue;
    }
    auto file = platform::open_read(e.source_path);
    BlockClass c{false, 0};
    if (file) {
      auto sz = file->size();
      // The opened file's size is preferred to the scan's, which may be out of date.
      std::uint64_t size = sz ? *sz : e.size;
      auto got = file->read(buf);
      if (!got || *got == 0) {
        c = {false, size};
      } else {
        c = classify_prefix(ByteSpan(buf.data(), *got), size, recompression);
        // The probe runs only on prefixes that passed as text, and can only move them to binary.
        if (c.is_text && media_probe && media_probe(*file, size)) c.is_text = false;
      }
    }
    classes[i] = c;
    // Relaxed order is enough for a progress count; the classes themselves become visible to the
    // planner through join().
    progress.entries_done.fetch_add(1, std::memory_order_relaxed);
  }
}

// Sorts directories first, then by extension, lower-case base name, full stored name and old
// position. The position makes every key different, so the order is fixed although std::sort is
// not stable.
void sort_block_group(std::vector<std::size_t>& group, const std::vector<ScanEntry>& entries) {
  using Key = std::tuple<int, std::string, std::string, std::string_view, std::size_t>;
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(group.size());
  for (std::size_t pos = 0; pos < group.size(); ++pos) {
    const ScanEntry& e = entries[group[pos]];
    std::string_view stored = e.stored_name;
    std::size_t slash = stored.rfind('/');
    std::string lower = ascii_lower(slash == std::string_view::npos ? stored : stored.substr(slash + 1));
    std::size_t dot = lower.rfind('.');
    // A leading dot does not start an extension: ".profile" has none, while "a.tar.gz" has "gz".
    // The copy is made before lower is moved into the key.
    std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : lower.substr(dot + 1);
    keyed.push_back({Key{e.is_dir ? 0 : 1, std::move(ext), std::move(lower), stored, pos}, group[pos]});
  }
  // std::string compares with char_traits<char>, which compares as unsigned char: byte-wise.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) group[i] = keyed[i].second;
}

std::uint32_t lzma2_dictionary_for(std::uint64_t total) {
  // Doubles from 1 MiB until the total fits or 128 MiB is reached: 5 MiB gives 8 MiB.
  std::uint64_t dict = MIB;
  while (dict < total && dict < 128 * MIB) dict <<= 1;
  return std::uint32_t(dict);
}

// Takes twelve times the text size, rounded up to a fixed step: 2 MiB of text needs 24 MiB and
// gets 32. Anything over 128 MiB, an overflow included, gets 192.
std::uint32_t ppmd_memory_for(std::uint64_t total) {
  std::uint64_t m;
  if (__builtin_mul_overflow(total, std::uint64_t(12), &m)) return std::uint32_t(192 * MIB);
  for (std::uint64_t step : {16 * MIB, 32 * MIB, 64 * MIB, 128 * MIB}) {
    if (m <= step) return std::uint32_t(step);
  }
  return std::uint32_t(192 * MIB);
}

std::vector<std::uint8_t> sample_text_group(const std::vector<std::size_t>& group,
                                            const std::vector<ScanEntry>& entries) {
  std::vector<std::uint8_t> sample;
  sample.reserve(SAMPLE_CAPACITY);
  const std::size_t m = group.size();
  for (std::size_t k = 0; k < 4; ++k) {
    // Set from the current size, so a part that found too little data does not enlarge the next
    // one.
    const std::size_t budget = sample.size() + SAMPLE_PART;
    // Parts begin at each quarter of the sorted group, which spreads the sample over different
    // extensions: ten files give starts 0, 2, 5 and 7. Small files are followed by their
    // neighbours until the part is full.
    for (std::size_t i = k * m / 4; i < m && sample.size() < budget; ++i) {
      auto file = platform::open_read(entries[group[i]].source_path);
      if (!file) continue;
      while (sample.size() < budget) {
        std::size_t at = sample.size();
        // Grown to the full part for the read, then cut back to what arrived. A read error counts
        // as the end of the file, since the sample only guides the choice.
        sample.resize(budget);
        auto got = file->read(MutableByteSpan(sample.data() + at, budget - at));
        std::size_t n = got ? *got : 0;
        sample.resize(at + n);
        if (n == 0) break;
      }
    }
  }
  return sample;
}

EngineSpec pick_text_spec(const EngineSpec& ppmd_spec, const Result<std::uint64_t>& ppmd_size,
                          const EngineSpec& lzma_spec, const Result<std::uint64_t>& lzma_size) {
  // PPMd is also the answer when either trial failed or both sizes are equal.
  if (!ppmd_size || !lzma_size) return ppmd_spec;
  return lzma_size.value() < ppmd_size.value() ? lzma_spec : ppmd_spec;
}

std::vector<PlanStep> plan_single_block(std::size_t count) {
  std::vector<PlanStep> steps(count);
  for (std::size_t i = 0; i < count; ++i) steps[i].index = i;
  return steps;
}

CommandResult<std::vector<PlanStep>> plan_blocks(const std::vector<ScanEntry>& entries, const BlockLineSink& lines,
                                                 bool recompression, std::uint64_t threads,
                                                 const MediaProbe& media_probe, ProgressState& progress) {
  progress.entries_done.store(0);
  // Returns an error only when the line could not be written; without a sink for lines, planning
  // goes on silently.
  auto line = [&](const std::string& text) -> std::optional<CommandError> {
    if (!lines) return std::nullopt;
    if (auto st = lines(text); !st) return command_error(ErrorClass::Fatal, "Write error: " + st.error().text());
    return std::nullopt;
  };
  const std::size_t count = entries.size();
  std::vector<BlockClass> classes(count);
  const ClassifySlices slices = classification_slices(count, threads);
  {
    std::vector<std::thread> workers;
    // An exception leaving a thread would end the process, so each worker stores its own in a
    // separate slot. They are rethrown only after every worker is joined.
    std::vector<std::exception_ptr> faults(slices.threads);
    for (std::size_t t = 0; t < slices.threads && slices.slice > 0; ++t) {
      std::size_t begin = t * slices.slice;
      std::size_t end = std::min(begin + slices.slice, count);
      workers.emplace_back([&, t, begin, end] {
        try {
          classify_files_worker(std::span(entries).subspan(begin, end - begin),
                                std::span(classes).subspan(begin, end - begin), recompression, media_probe,
                                progress);
        } catch (...) {
          faults[t] = std::current_exception();
        }
      });
    }
    for (auto& w : workers) w.join();
    for (auto& f : faults) {
      if (f) std::rethrow_exception(f);
    }
  }
  // Must precede the grouping, as cancelled workers leave entries without a real class.
  if (progress.cancelled()) return cancelled_error();

  std::vector<std::size_t> text, binary;
  std::uint64_t text_total = 0, binary_total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto& group = classes[i].is_text ? text : binary;
    auto& total = classes[i].is_text ? text_total : binary_total;
    group.push_back(i);
    // A total that overflows stays at the maximum and so selects the largest dictionary or memory.
    if (__builtin_add_overflow(total, classes[i].size, &total)) total = ~std::uint64_t(0);
  }
  sort_block_group(text, entries);
  sort_block_group(binary, entries);

  std::vector<PlanStep> steps;
  steps.reserve(count);
  auto append = [&](const std::vector<std::size_t>& group, const EngineSpec& spec) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      // A spec marks the start of a block; the group's other entries, with none, continue it.
      steps.push_back({group[i], i == 0 ? std::optional<EngineSpec>(spec) : std::nullopt});
    }
  };
  if (!binary.empty()) {
    EngineSpec spec = EngineSpec::lzma2(lzma2_dictionary_for(binary_total), 3, 0, 2);
    if (auto e = line(fmt::format("Binary block: {} entries, {}\n", binary.size(), describe_engine(spec)))) return *e;
    append(binary, spec);
  }
  if (!text.empty()) {
    EngineSpec ppmd_spec = EngineSpec::ppmd(8, ppmd_memory_for(text_total));
    // LZMA2 allows lc + lp up to 4, so lc 4 needs lp 0. Text gets pb 0 because its bytes have no
    // fixed alignment.
    EngineSpec lzma_spec = EngineSpec::lzma2(lzma2_dictionary_for(text_total), 4, 0, 0);
    EngineSpec spec;
    {
      std::vector<std::uint8_t> sample = sample_text_group(text, entries);
      Result<std::uint64_t> ppmd_size = io_error(IoErrorKind::Other, "");
      Result<std::uint64_t> lzma_size = io_error(IoErrorKind::Other, "");
      if (threads >= 2) {
        // The two trials are independent; their sizes do not depend on running together.
        std::exception_ptr fault;
        std::thread lzma([&] {
          try {
            lzma_size = trial_compress(sample, lzma_spec);
          } catch (...) {
            fault = std::current_exception();
          }
        });
        ppmd_size = trial_compress(sample, ppmd_spec);
        // Until this join, lzma_size and fault belong to the other thread.
        lzma.join();
        if (fault) std::rethrow_exception(fault);
      } else {
        ppmd_size = trial_compress(sample, ppmd_spec);
        lzma_size = trial_compress(sample, lzma_spec);
      }
      spec = pick_text_spec(ppmd_spec, ppmd_size, lzma_spec, lzma_size);
    }
    if (auto e = line(fmt::format("Text block:   {} files, {}\n", text.size(), describe_engine(spec)))) return *e;
    append(text, spec);
  }
  return steps;
}

}  // namespace orvex
