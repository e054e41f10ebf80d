// Deflate analysis on worker threads: the streams of one container side by
// side, and the containers of an add ahead of its writer.
#include <algorithm>

#include "platform/files.h"
#include "recomp/recomp.h"
#include "recomp/recomp_detail.h"
#include "util/crc32.h"

namespace orvex {

namespace recomp_detail {

namespace {

// One candidate analysed ahead, under the bounds the file's budget allows at
// its start (the commit checks they were the ones that mattered).
class StreamJob final : public Job {
 public:
  StreamJob(const DeflateCodec& codec, ByteSpan bytes, std::uint64_t offset, std::uint64_t end,
            std::uint64_t plain_limit)
      : codec_(codec), bytes_(bytes), offset_(offset), end_(end), plain_limit_(plain_limit) {}
  void run() override { result = try_deflate_stream(codec_, bytes_, offset_, end_, plain_limit_, true); }
  StreamTry result;  // the job's until it is done, then its owner's

 private:
  const DeflateCodec& codec_;
  ByteSpan bytes_;
  std::uint64_t offset_, end_, plain_limit_;
};

}  // namespace

std::uint64_t stream_reservation(std::uint64_t budget, unsigned workers) {
  const std::uint64_t share = budget / (2 * std::uint64_t(std::max(workers, 1u)));
  return std::clamp<std::uint64_t>(share, std::uint64_t{64} << 10, RECOMP_PLAIN_LIMIT);
}

std::optional<RecompResult> recompress_verified_on_pool(ByteSpan bytes, DeflateContainer container,
                                                        const DeflateCodec& codec, const RecompBudget& budget,
                                                        WorkPool& pool, std::uint64_t entry,
                                                        std::uint64_t stream_reserve,
                                                        const std::atomic<bool>* dropped,
                                                        const std::function<void(std::uint64_t)>& on_keep) {
  const std::uint64_t length = bytes.size();
  std::vector<DeflateCandidate> candidates = find_deflate_starts(bytes, container);
  if (candidates.empty()) return std::nullopt;

  // Every candidate is started with the bounds it gets when no stream before it
  // spends anything; the budget only shrinks, so most keep them.
  const std::uint64_t plain_max = std::min({RECOMP_PLAIN_LIMIT, budget.plain_bytes, budget.decoded_bytes});
  std::vector<std::shared_ptr<StreamJob>> jobs(candidates.size());
  if (candidates.size() >= 2) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const DeflateCandidate& c = candidates[k];
      const std::uint64_t limit = std::min(c.limit, length);
      if (limit <= c.offset) continue;
      const std::uint64_t end = std::min(limit, c.offset + budget.input_bytes);
      const std::uint64_t plain_limit = std::min(plain_max, stream_reserve);
      jobs[k] = std::make_shared<StreamJob>(codec, bytes, c.offset, end, plain_limit);
      pool.submit(jobs[k], entry, 1 + k, plain_limit);
    }
  }
  // The jobs read bytes: none may outlive this call.
  struct Retire {
    WorkPool& pool;
    std::vector<std::shared_ptr<StreamJob>>& jobs;
    ~Retire() {
      for (auto& job : jobs) {
        if (job) pool.retire(job);
      }
    }
  } retire{pool, jobs};

  StreamTrySource source = [&](std::size_t k, const DeflateCandidate& c, std::uint64_t end,
                               std::uint64_t plain_limit) -> std::optional<StreamTry> {
    if ((dropped && dropped->load(std::memory_order_relaxed)) || pool.stopping()) return std::nullopt;
    if (k < jobs.size() && jobs[k]) {
      std::shared_ptr<StreamJob> job = std::move(jobs[k]);
      if (!pool.run_or_wait(job)) return std::nullopt;
      StreamTry t = std::move(job->result);
      pool.retire(job);
      if (same_as_under(t, end, plain_limit)) return t;
    }
    // Not started ahead, or started under bounds that made a difference: here,
    // under the real ones.
    const std::uint64_t need = std::min(plain_limit, pool.budget());
    if (!pool.reserve(entry, need)) return std::nullopt;
    StreamTry t = try_deflate_stream(codec, bytes, c.offset, end, plain_limit, true);
    pool.release(need);
    return t;
  };
  return commit_deflate_streams(bytes, container, std::move(candidates), budget, source, true, on_keep);
}

}  // namespace recomp_detail

using namespace recomp_detail;

PreparedDeflate prepare_deflate_entry(std::vector<std::uint8_t> bytes, DeflateContainer container, unsigned threads,
                                      const DeflateCodec& codec, const RecompBudget& budget,
                                      std::uint64_t memory_budget) {
  PreparedDeflate out;
  out.container = container;
  out.crc = crc32_update(0, bytes);
  if (threads <= 1) {
    out.result = verify_deflate_segments(recompress_deflate_streams(bytes, container, codec, budget), bytes, out.crc,
                                         codec);
  } else {
    if (memory_budget == 0) memory_budget = deflate_memory_budget();
    // This thread takes part too: threads - 1 workers beside it.
    WorkPool pool(threads - 1, memory_budget);
    out.result = recompress_verified_on_pool(bytes, container, codec, budget, pool, 0,
                                             stream_reservation(memory_budget, threads), nullptr, {});
  }
  out.bytes = std::move(bytes);
  return out;
}

// ---------------------------------------------------------------------------
// Ahead of the writer

namespace {

class FileJob final : public Job {
 public:
  FileJob(WorkPool& pool, const DeflateCodec& codec, std::string path, std::uint64_t entry,
          std::uint64_t stream_reserve, std::uint64_t claimed)
      : pool_(pool), codec_(codec), path_(std::move(path)), entry_(entry), stream_reserve_(stream_reserve),
        claimed_(claimed) {}

  void run() override {
    prepare();
    // Nothing to hand over: the place ahead goes to the next container.
    if (!prepared) pool_.release_slot(*this);
  }

  std::atomic<bool> dropped{false};
  // The job's until it is done, then the owner's:
  std::optional<PreparedDeflate> prepared;
  std::uint64_t held = 0;  // reserved beyond the job's own reservation

 private:
  void prepare() {
    auto opened = platform::open_read(path_);
    if (!opened) return;
    platform::File file = std::move(opened).value();
    auto sized = file.size();
    if (!sized) return;
    const std::uint64_t size = *sized;
    const DeflateContainer container = probe_deflate_container(file, size);
    if (container == DeflateContainer::None) return;
    if (size > claimed_) {
      if (!pool_.reserve(entry_, size - claimed_)) return;
      held += size - claimed_;
    }
    auto bytes = read_whole_file(file, size);
    // Errors and a file that changed are the writer's to report: it does the
    // file itself when nothing usable is here.
    if (!bytes || bytes->size() != size) return;
    std::uint64_t kept = 0;
    auto on_keep = [&](std::uint64_t n) {
      pool_.reserve_now(n);
      kept += n;
    };
    PreparedDeflate p;
    p.container = container;
    p.crc = crc32_update(0, *bytes);
    p.result = recompress_verified_on_pool(*bytes, container, codec_, default_recomp_budget(size), pool_, entry_,
                                           stream_reserve_, &dropped, on_keep);
    if (!p.result) {
      pool_.release(kept);
      kept = 0;
      // Given up part-way: what is here is not what the writer would make.
      if (dropped.load() || pool_.stopping()) return;
    }
    held += kept;
    p.bytes = std::move(*bytes);
    prepared = std::move(p);
  }

  WorkPool& pool_;
  const DeflateCodec& codec_;
  const std::string path_;
  const std::uint64_t entry_;
  const std::uint64_t stream_reserve_;
  const std::uint64_t claimed_;
};

}  // namespace

// Containers read and analysed ahead of the writer, per worker: enough to keep
// every worker busy while the writer takes them, few enough that a slow
// writer (the block engine's LZMA2) does not gather a budget's worth of plain
// text it will not need for a long time.
constexpr std::size_t CONTAINERS_AHEAD_PER_WORKER = 2;

struct DeflateAhead::State {
  State(unsigned threads, std::uint64_t budget, std::function<bool()> cancelled)
      : pool(threads, budget, std::move(cancelled), CONTAINERS_AHEAD_PER_WORKER * threads) {}
  WorkPool pool;
  std::vector<File> files;
  std::vector<std::shared_ptr<FileJob>> jobs;
  std::size_t cursor = 0;  // the writer's: first file not yet taken or passed

  void let_go(std::size_t i) {
    if (!jobs[i]) return;
    jobs[i]->dropped = true;
    pool.retire(jobs[i]);
    pool.release(jobs[i]->held);
    jobs[i].reset();
  }
};

DeflateAhead::DeflateAhead(std::vector<File> files, unsigned threads, std::function<bool()> cancelled,
                           const DeflateCodec& codec, std::uint64_t memory_budget) {
  if (memory_budget == 0) memory_budget = deflate_memory_budget();
  state_ = std::make_unique<State>(std::max(threads, 1u), memory_budget, std::move(cancelled));
  State& s = *state_;
  s.files = std::move(files);
  s.jobs.resize(s.files.size());
  const std::uint64_t stream_reserve = stream_reservation(memory_budget, threads);
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const std::uint64_t size = s.files[i].size;
    // A size the probe always refuses needs no look ahead: the writer stores
    // such a file as it is (and meets one that grew since the scan itself).
    if (size < RECOMP_MIN_FILE_BYTES || size > RECOMP_MAX_FILE_BYTES) continue;
    const std::uint64_t claimed = size;
    s.jobs[i] = std::make_shared<FileJob>(s.pool, codec, s.files[i].path, i, stream_reserve, claimed);
    s.pool.submit(s.jobs[i], i, 0, claimed, true);
  }
}

DeflateAhead::~DeflateAhead() {
  State& s = *state_;
  for (auto& job : s.jobs) {
    if (job) job->dropped = true;
  }
  s.pool.stop();
  for (std::size_t i = 0; i < s.jobs.size(); ++i) s.let_go(i);
}

std::optional<PreparedDeflate> DeflateAhead::take(const std::string& path, std::uint64_t size,
                                                  DeflateContainer container) {
  State& s = *state_;
  std::size_t i = s.cursor;
  while (i < s.files.size() && s.files[i].path != path) ++i;
  if (i == s.files.size()) return std::nullopt;
  // Files passed over went another way (a media filter): their work goes.
  for (std::size_t j = s.cursor; j < i; ++j) s.let_go(j);
  s.cursor = i + 1;
  s.pool.set_head(i);
  std::shared_ptr<FileJob> job = s.jobs[i];
  std::optional<PreparedDeflate> out;
  if (job && s.pool.run_or_wait(job)) out = std::move(job->prepared);
  s.let_go(i);
  s.pool.set_head(i + 1);
  if (out && (out->container != container || out->bytes.size() != size)) out.reset();
  return out;
}

}  // namespace orvex
