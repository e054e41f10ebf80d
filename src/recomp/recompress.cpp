// Recompressing a container's Deflate streams into a segment stream, checking
// that stream by rebuilding the whole file, and writing and reading it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <new>

#include "recomp/recomp.h"
#include "recomp/recomp_detail.h"
#include "platform/system.h"
#include "util/bytes.h"
#include "util/crc32.h"
#include "util/fault.h"

namespace orvex {

namespace {

constexpr std::size_t RAW_PIECE = 262144;
constexpr std::size_t READ_PIECE = 1u << 20;
constexpr std::size_t WRITE_PIECE = 1u << 20;

IoError invalid(const char* text) { return io_error(IoErrorKind::InvalidData, text); }

// An analysis of outside bytes under the fault guard: a fault inside the
// reconstruction, or an allocation it cannot get, only rejects the start.
AnalysisAttempt guarded_analyze(const DeflateCodec& codec, ByteSpan input, std::uint64_t plain_limit) {
  AnalysisAttempt attempt;
  attempt.input_read = input.size();
  try {
    with_fault_report_muted([&] { codec.analyze(input, plain_limit, RECOMP_CHAIN_LIMIT, attempt); });
  } catch (const InternalFault&) {
    attempt.analysis.reset();
  } catch (const std::bad_alloc&) {
    attempt.analysis.reset();
  }
  return attempt;
}

struct GuardedRebuild {
  RebuildOutcome outcome;
  bool faulted = false;
};

GuardedRebuild guarded_rebuild(const DeflateCodec& codec, ByteSpan plain, ByteSpan record) {
  GuardedRebuild r;
  try {
    r.outcome = with_fault_report_muted([&] { return codec.rebuild(plain, record); });
  } catch (const InternalFault&) {
    r.faulted = true;
  } catch (const std::bad_alloc&) {
    r.faulted = true;
  }
  return r;
}

void append_raw_item(std::vector<std::uint8_t>& out, ByteSpan raw) {
  out.push_back(DEFLATE_SEGMENT_RAW);
  std::uint8_t n[8];
  store_le64(n, raw.size());
  out.insert(out.end(), n, n + 8);
  out.insert(out.end(), raw.begin(), raw.end());
}

// Where the items of a segment stream come from: the chunk framing of an
// archive entry, or a segment stream in memory (verification).
class SegmentInput {
 public:
  virtual ~SegmentInput() = default;
  virtual Status read_exact(MutableByteSpan buf) = 0;
  // n bytes, valid until storage changes; storage grows with the bytes that
  // actually arrive, so a damaged length allocates no more than is there.
  virtual Result<ByteSpan> take(std::uint64_t n, std::vector<std::uint8_t>& storage) = 0;
  // Passes over n bytes without keeping them.
  virtual Status skip(std::uint64_t n) = 0;
};

class SourceSegmentInput final : public SegmentInput {
 public:
  explicit SourceSegmentInput(ByteSource& source) : source_(source) {}
  Status read_exact(MutableByteSpan buf) override { return orvex::read_exact(source_, buf); }
  Result<ByteSpan> take(std::uint64_t n, std::vector<std::uint8_t>& storage) override {
    storage.clear();
    while (storage.size() < n) {
      const std::size_t old = storage.size();
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(READ_PIECE, n - old));
      storage.resize(old + piece);
      ORVEX_TRY(orvex::read_exact(source_, MutableByteSpan(storage).subspan(old, piece)));
    }
    return ByteSpan(storage);
  }
  Status skip(std::uint64_t n) override {
    std::uint8_t scratch[65536];
    while (n > 0) {
      const std::size_t piece = std::size_t(std::min<std::uint64_t>(n, sizeof scratch));
      ORVEX_TRY(orvex::read_exact(source_, MutableByteSpan(scratch, piece)));
      n -= piece;
    }
    return {};
  }

 private:
  ByteSource& source_;
};

class MemorySegmentInput final : public SegmentInput {
 public:
  explicit MemorySegmentInput(ByteSpan data) : data_(data) {}
  Status read_exact(MutableByteSpan buf) override {
    if (data_.size() - pos_ < buf.size()) return invalid("Deflate segment stream is truncated");
    std::memcpy(buf.data(), data_.data() + pos_, buf.size());
    pos_ += buf.size();
    return {};
  }
  Result<ByteSpan> take(std::uint64_t n, std::vector<std::uint8_t>&) override {
    if (data_.size() - pos_ < n) return invalid("Deflate segment stream is truncated");
    ByteSpan out = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  Status skip(std::uint64_t n) override {
    if (data_.size() - pos_ < n) return invalid("Deflate segment stream is truncated");
    pos_ += static_cast<std::size_t>(n);
    return {};
  }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
};

// Takes rebuilt bytes and compares them with the original file, byte for byte.
class CompareSink final : public ByteSink {
 public:
  explicit CompareSink(ByteSpan original) : original_(original) {}
  Status write(ByteSpan data) override {
    if (original_.size() - pos_ < data.size() ||
        (!data.empty() && std::memcmp(original_.data() + pos_, data.data(), data.size()) != 0))
      return invalid("rebuilt Deflate data differs from the file");
    crc_ = crc32_update(crc_, data);
    pos_ += data.size();
    return {};
  }
  Status finish() override { return {}; }
  std::uint32_t crc() const { return crc_; }

 private:
  ByteSpan original_;
  std::size_t pos_ = 0;
  std::uint32_t crc_ = 0;
};

// A stream item's rebuild started ahead, found by the decoder at the item.
class AheadClaims {
 public:
  virtual ~AheadClaims() = default;
  // The rebuild of the item whose header was just read, if one was started.
  virtual bool claim(std::uint64_t p, std::uint32_t q, GuardedRebuild& rebuilt, const std::function<Status()>& pass) = 0;
};

Status run_segments(SegmentInput& in, std::uint64_t size, ByteSink& out, const DeflateCodec& codec,
                    AheadClaims* ahead = nullptr) {
  std::uint64_t produced = 0;
  std::vector<std::uint8_t> raw_buf, plain_buf, record_buf;
  while (true) {
    std::uint8_t tag = 0;
    ORVEX_TRY(in.read_exact(MutableByteSpan(&tag, 1)));
    switch (tag) {
      case DEFLATE_SEGMENT_RAW: {
        std::uint8_t nb[8];
        ORVEX_TRY(in.read_exact(nb));
        std::uint64_t n = load_le64(nb);
        if (n > size - produced) return invalid("Deflate segment is longer than the file");
        while (n > 0) {
          const std::uint64_t piece = std::min<std::uint64_t>(n, RAW_PIECE);
          auto bytes = in.take(piece, raw_buf);
          if (!bytes) return std::move(bytes).error();
          ORVEX_TRY(out.write(*bytes));
          produced += piece;
          n -= piece;
        }
        break;
      }
      case DEFLATE_SEGMENT_STREAM: {
        std::uint8_t hb[12];
        ORVEX_TRY(in.read_exact(hb));
        const std::uint64_t p = load_le64(hb);
        const std::uint32_t q = load_le32(hb + 8);
        if (p > RECOMP_PLAIN_LIMIT || q > RECOMP_RECORD_LIMIT) return invalid("Deflate segment exceeds the limits");
        GuardedRebuild rebuilt;
        // The bytes are passed over first, so a truncated item fails as it
        // does without the rebuild ahead.
        Status passed;
        if (!ahead || !ahead->claim(p, q, rebuilt, [&] {
              passed = in.skip(p + std::uint64_t(q));
              return passed;
            })) {
          auto plain = in.take(p, plain_buf);
          if (!plain) return std::move(plain).error();
          auto record = in.take(q, record_buf);
          if (!record) return std::move(record).error();
          rebuilt = guarded_rebuild(codec, *plain, *record);
        } else if (!passed) {
          return passed;
        }
        if (rebuilt.faulted) return invalid("cannot rebuild a Deflate stream (damaged data)");
        if (rebuilt.outcome.error)
          return io_error(IoErrorKind::InvalidData, "cannot rebuild a Deflate stream (" + *rebuilt.outcome.error + ")");
        if (rebuilt.outcome.deflate.size() > size - produced)
          return invalid("Deflate segment is longer than the file");
        // The item's buffers are not needed any more: release them before the
        // output write so one item's memory is held once.
        plain_buf = {};
        record_buf = {};
        ORVEX_TRY(out.write(rebuilt.outcome.deflate));
        produced += rebuilt.outcome.deflate.size();
        break;
      }
      case DEFLATE_SEGMENT_END:
        if (produced != size) return invalid("Deflate data has the wrong length");
        return {};
      default:
        return invalid("unknown Deflate segment type");
    }
  }
}

}  // namespace

RecompBudget default_recomp_budget(std::uint64_t length) {
  const std::uint64_t slack = std::uint64_t{16} << 20;
  return {RECOMP_FILE_PLAIN_BUDGET, 8 * length + slack, RECOMP_FILE_PLAIN_BUDGET + 8 * length + slack};
}

namespace recomp_detail {

StreamTry try_deflate_stream(const DeflateCodec& codec, ByteSpan bytes, std::uint64_t offset, std::uint64_t end,
                             std::uint64_t plain_limit, bool check) {
  StreamTry t;
  t.end = end;
  t.plain_limit = plain_limit;
  const ByteSpan input = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(end - offset));
  t.attempt = guarded_analyze(codec, input, plain_limit);
  if (!check || !t.attempt.analysis) return t;
  const DeflateAnalysis& a = *t.attempt.analysis;
  const std::uint64_t clen = a.compressed_length;
  if (!stream_acceptable(a, input.size(), plain_limit)) return t;  // rejected whatever came before it: no rebuild needed
  GuardedRebuild rebuilt = guarded_rebuild(codec, a.plain, a.record);
  t.verified = !rebuilt.faulted && !rebuilt.outcome.error && rebuilt.outcome.deflate.size() == clen &&
               std::memcmp(rebuilt.outcome.deflate.data(), input.data(), static_cast<std::size_t>(clen)) == 0;
  return t;
}

std::optional<RecompResult> commit_deflate_streams(ByteSpan bytes, DeflateContainer container,
                                                   std::vector<DeflateCandidate> candidates,
                                                   const RecompBudget& budget, const StreamTrySource& source,
                                                   bool need_verified, const std::function<void(std::uint64_t)>& on_keep) {
  const std::uint64_t length = bytes.size();
  if (candidates.empty()) return std::nullopt;

  RecompResult result;
  std::uint64_t pos = 0;
  std::uint64_t plain_left = budget.plain_bytes;
  std::uint64_t input_left = budget.input_bytes;
  std::uint64_t decoded_left = budget.decoded_bytes;
  bool reserved = false;
  auto keep = [&](std::uint64_t n) {
    if (on_keep) on_keep(n);
  };
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const DeflateCandidate c = candidates[k];
    if (c.offset < pos) continue;  // inside a stream already accepted
    // Past the budget the rest of the file stays raw.
    if (input_left == 0 || decoded_left == 0 || plain_left == 0) break;
    std::uint64_t limit = std::min(c.limit, length);
    if (limit <= c.offset) continue;
    limit = std::min(limit, c.offset + input_left);
    const std::uint64_t input_size = limit - c.offset;
    const std::uint64_t plain_limit = std::min({RECOMP_PLAIN_LIMIT, plain_left, decoded_left});

    std::optional<StreamTry> tried = source(k, c, limit, plain_limit);
    if (!tried) return std::nullopt;  // abandoned
    AnalysisAttempt& attempt = tried->attempt;
    const std::uint64_t read = std::min<std::uint64_t>(attempt.input_read, input_size);
    const std::uint64_t decoded = std::min(attempt.plain_decoded, decoded_left);
    result.input_spent += read;
    input_left -= read;
    result.decoded_spent += decoded;
    decoded_left -= decoded;
    if (!attempt.analysis) continue;

    DeflateAnalysis& a = *attempt.analysis;
    if (!stream_acceptable(a, input_size, plain_limit)) continue;
    const std::uint64_t clen = a.compressed_length;
    const std::uint64_t q = a.record.size();
    const std::uint64_t p = a.plain.size();
    // The whole file is checked only when every stream is: one that does not
    // rebuild to its own bytes would fail that check, so the file goes plain.
    if (need_verified && !tried->verified) return std::nullopt;

    if (!reserved) {
      // Plain text is usually several times its Deflate form; the budget caps the guess.
      result.segments.reserve(static_cast<std::size_t>(std::min(4 * length, length + budget.plain_bytes) + 64));
      reserved = true;
    }
    const std::size_t before = result.segments.size();
    if (c.offset > pos) append_raw_item(result.segments, bytes.subspan(pos, c.offset - pos));
    result.segments.push_back(DEFLATE_SEGMENT_STREAM);
    std::uint8_t hb[12];
    store_le64(hb, p);
    store_le32(hb + 8, static_cast<std::uint32_t>(q));
    result.segments.insert(result.segments.end(), hb, hb + 12);
    result.segments.insert(result.segments.end(), a.plain.begin(), a.plain.end());
    result.segments.insert(result.segments.end(), a.record.begin(), a.record.end());
    keep(result.segments.size() - before);
    tried.reset();

    pos = c.offset + clen;
    plain_left -= p;
    ++result.streams;
    result.replaced_bytes += clen;
    result.plain_bytes += p;

    if (container == DeflateContainer::Gzip) {
      const std::uint64_t g = pos + 8;  // after the member's trailer
      if (g < length) {
        if (auto next = gzip_member_data_start(bytes, g)) candidates.push_back({*next, length});
      }
    }
  }
  if (result.streams == 0) return std::nullopt;
  const std::size_t before = result.segments.size();
  if (pos < length) append_raw_item(result.segments, bytes.subspan(pos));
  result.segments.push_back(DEFLATE_SEGMENT_END);
  keep(result.segments.size() - before);
  return result;
}

}  // namespace recomp_detail

std::optional<RecompResult> recompress_deflate_streams(ByteSpan bytes, DeflateContainer container,
                                                       const DeflateCodec& codec, const RecompBudget& budget) {
  using namespace recomp_detail;
  StreamTrySource inline_source = [&](std::size_t, const DeflateCandidate& c, std::uint64_t end,
                                      std::uint64_t plain_limit) -> std::optional<StreamTry> {
    return try_deflate_stream(codec, bytes, c.offset, end, plain_limit, false);
  };
  return commit_deflate_streams(bytes, container, find_deflate_starts(bytes, container), budget, inline_source, false,
                                {});
}

std::optional<RecompResult> recompress_deflate_streams(ByteSpan bytes, DeflateContainer container) {
  return recompress_deflate_streams(bytes, container, deftrace_codec(), default_recomp_budget(bytes.size()));
}

Status check_deflate_segments(ByteSpan segments, ByteSpan original, std::uint32_t crc, const DeflateCodec& codec) {
  MemorySegmentInput in(segments);
  CompareSink sink(original);
  ORVEX_TRY(run_segments(in, original.size(), sink, codec));
  if (in.remaining() != 0) return invalid("data after the end of the Deflate segment stream");
  if (sink.crc() != crc) return invalid("rebuilt Deflate data has the wrong CRC-32");
  return {};
}

std::optional<RecompResult> verify_deflate_segments(std::optional<RecompResult> result, ByteSpan original,
                                                    std::uint32_t crc, const DeflateCodec& codec) {
  if (!result) return std::nullopt;
  if (!check_deflate_segments(result->segments, original, crc, codec)) return std::nullopt;
  return result;
}

std::optional<RecompResult> verify_deflate_segments(std::optional<RecompResult> result, ByteSpan original,
                                                    std::uint32_t crc) {
  return verify_deflate_segments(std::move(result), original, crc, deftrace_codec());
}

Status write_deflate_segment_body(ByteSink& sink, ByteSpan segments) {
  const std::uint8_t header[3] = {std::uint8_t(FilterId::Deflate), DEFLATE_FILTER_METHOD, 0};
  ORVEX_TRY(sink.write(header));
  ChunkWriter chunks(sink);
  for (std::size_t at = 0; at < segments.size(); at += WRITE_PIECE)
    ORVEX_TRY(chunks.write(segments.subspan(at, std::min(WRITE_PIECE, segments.size() - at))));
  return chunks.finish();
}

namespace {

Result<DeflateEntryOutcome> write_entry_body(ByteSink& sink, ByteSpan bytes, std::uint32_t crc_of_bytes,
                                             const std::optional<RecompResult>& result,
                                             const std::function<Status(bool filtered)>& write_record) {
  DeflateEntryOutcome outcome;
  outcome.crc = crc_of_bytes;
  if (result) {
    outcome.recompressed = true;
    outcome.streams = result->streams;
    outcome.replaced_bytes = result->replaced_bytes;
    outcome.plain_bytes = result->plain_bytes;
    ORVEX_TRY(write_record(true));
    ORVEX_TRY(write_deflate_segment_body(sink, result->segments));
  } else {
    ORVEX_TRY(write_record(false));
    for (std::size_t at = 0; at < bytes.size(); at += WRITE_PIECE)
      ORVEX_TRY(sink.write(bytes.subspan(at, std::min(WRITE_PIECE, bytes.size() - at))));
  }
  std::uint8_t crc[4];
  store_le32(crc, outcome.crc);
  ORVEX_TRY(sink.write(crc));
  return outcome;
}

}  // namespace

Result<DeflateEntryOutcome> write_deflate_recompressed_entry(ByteSink& sink, ByteSpan bytes, DeflateContainer container,
                                                             const std::function<Status(bool filtered)>& write_record,
                                                             const DeflateCodec& codec, const RecompBudget& budget) {
  const std::uint32_t crc = crc32_update(0, bytes);
  std::optional<RecompResult> result =
      verify_deflate_segments(recompress_deflate_streams(bytes, container, codec, budget), bytes, crc, codec);
  return write_entry_body(sink, bytes, crc, result, write_record);
}

Result<DeflateEntryOutcome> write_prepared_deflate_entry(ByteSink& sink, const PreparedDeflate& prepared,
                                                         const std::function<Status(bool filtered)>& write_record) {
  return write_entry_body(sink, prepared.bytes, prepared.crc, prepared.result, write_record);
}

Result<DeflateEntryOutcome> write_deflate_recompressed_entry(ByteSink& sink, ByteSpan bytes, DeflateContainer container,
                                                             const std::function<Status(bool filtered)>& write_record) {
  return write_deflate_recompressed_entry(sink, bytes, container, write_record, deftrace_codec(),
                                          default_recomp_budget(bytes.size()));
}

std::string deflate_progress_suffix(DeflateContainer container, const DeflateEntryOutcome& outcome) {
  if (!outcome.recompressed) return "";
  return std::string("   [") + deflate_container_name(container) + " " + std::to_string(outcome.streams) +
         (outcome.streams == 1 ? " stream" : " streams") + " recompressed]";
}

namespace {

// Stream items waiting for their rebuild, one or several rebuilt as one job;
// the job owns their plain text and records until it has run.
class RebuildJob final : public recomp_detail::Job {
 public:
  explicit RebuildJob(const DeflateCodec& codec) : codec_(codec) {}
  RebuildJob(const DeflateCodec& codec, std::vector<std::uint8_t> plain, std::vector<std::uint8_t> record)
      : codec_(codec) {
    add(std::move(plain), std::move(record));
  }
  // Before the job is submitted; returns the item's index.
  std::size_t add(std::vector<std::uint8_t> plain, std::vector<std::uint8_t> record) {
    held_ += plain.size() + record.size();
    items_.push_back({std::move(plain), std::move(record)});
    rebuilt_.emplace_back();
    return items_.size() - 1;
  }
  std::size_t size() const { return items_.size(); }
  std::uint64_t held() const { return held_; }
  // Runs once: a job dropped by a stopping pool may still be run by its owner.
  void run() override {
    if (ran_) return;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      rebuilt_[i] = guarded_rebuild(codec_, items_[i].plain, items_[i].record);
      items_[i] = {};
    }
    ran_ = true;
  }
  GuardedRebuild& rebuilt(std::size_t i = 0) { return rebuilt_[i]; }

 private:
  struct Item {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> record;
  };
  const DeflateCodec& codec_;
  std::vector<Item> items_;
  std::vector<GuardedRebuild> rebuilt_;
  std::uint64_t held_ = 0;
  bool ran_ = false;
};

// An item read but not yet written: the start of a raw item (its length is
// checked against the file only when everything before it is written, as a
// one-thread run checks it), a piece of raw bytes, or a stream.
struct WaitingItem {
  enum class Kind : std::uint8_t { RawStart, RawPiece, Stream } kind = Kind::RawPiece;
  std::uint64_t raw_length = 0;
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<RebuildJob> job;
  bool submitted = false;
  std::uint64_t weight = 0;
};

// Reads items ahead of the writing while earlier streams rebuild on workers.
// The first failure in item order is the one returned, with everything before
// it written, exactly as the one-thread loop does.
class SegmentPipeline {
 public:
  SegmentPipeline(ByteSource& source, std::uint64_t size, ByteSink& out, const DeflateCodec& codec, unsigned threads,
                  std::uint64_t budget)
      : in_(source), size_(size), out_(out), codec_(codec), threads_(threads), budget_(budget) {}

  Status run() {
    std::uint8_t tag = 0;
    for (;;) {
      if (auto st = in_.read_exact(MutableByteSpan(&tag, 1)); !st) return fail_after(std::move(st).error());
      switch (tag) {
        case DEFLATE_SEGMENT_RAW:
          ORVEX_TRY(raw_item());
          break;
        case DEFLATE_SEGMENT_STREAM:
          ORVEX_TRY(stream_item());
          break;
        case DEFLATE_SEGMENT_END:
          ORVEX_TRY(write_until(0, 0));
          if (produced_ != size_) return invalid("Deflate data has the wrong length");
          return {};
        default:
          return fail_after(invalid("unknown Deflate segment type"));
      }
    }
  }

 private:
  // A failure of reading or of the item's own fields comes after every item
  // before it: those are written (or fail) first.
  Status fail_after(IoError error) {
    ORVEX_TRY(write_until(0, 0));
    return error;
  }

  Status raw_item() {
    std::uint8_t nb[8];
    if (auto st = in_.read_exact(nb); !st) return fail_after(std::move(st).error());
    std::uint64_t n = load_le64(nb);
    if (waiting_.empty()) {
      if (n > size_ - produced_) return invalid("Deflate segment is longer than the file");
    } else {
      push({WaitingItem::Kind::RawStart, n, {}, nullptr, false, 0});
    }
    while (n > 0) {
      const std::uint64_t piece = std::min<std::uint64_t>(n, RAW_PIECE);
      std::vector<std::uint8_t> storage;
      auto bytes = in_.take(piece, storage);
      if (!bytes) return fail_after(std::move(bytes).error());
      if (waiting_.empty()) {
        ORVEX_TRY(out_.write(*bytes));
        produced_ += piece;
      } else {
        push({WaitingItem::Kind::RawPiece, 0, std::move(storage), nullptr, false, piece});
        ORVEX_TRY(write_until(budget_, max_items()));
      }
      n -= piece;
    }
    return {};
  }

  Status stream_item() {
    std::uint8_t hb[12];
    if (auto st = in_.read_exact(hb); !st) return fail_after(std::move(st).error());
    const std::uint64_t p = load_le64(hb);
    const std::uint32_t q = load_le32(hb + 8);
    if (p > RECOMP_PLAIN_LIMIT || q > RECOMP_RECORD_LIMIT) return fail_after(invalid("Deflate segment exceeds the limits"));
    std::vector<std::uint8_t> plain, record;
    if (auto got = in_.take(p, plain); !got) return fail_after(std::move(got).error());
    if (auto got = in_.take(q, record); !got) return fail_after(std::move(got).error());
    auto job = std::make_shared<RebuildJob>(codec_, std::move(plain), std::move(record));
    ++streams_;
    // One stream alone is rebuilt here: workers pay off from the second on.
    if (streams_ == 2 && !pool_) {
      pool_ = std::make_unique<recomp_detail::WorkPool>(threads_ - 1, UINT64_MAX);
      for (auto& w : waiting_) {
        if (w.kind == WaitingItem::Kind::Stream && !w.submitted) {
          pool_->submit(w.job, 0, 0, 0);
          w.submitted = true;
        }
      }
    }
    bool submitted = false;
    if (pool_) {
      pool_->submit(job, 0, 0, 0);
      submitted = true;
    }
    push({WaitingItem::Kind::Stream, 0, {}, std::move(job), submitted, p + q});
    return write_until(budget_, max_items());
  }

  void push(WaitingItem item) {
    waiting_bytes_ += item.weight;
    waiting_.push_back(std::move(item));
  }

  std::size_t max_items() const { return 16 * std::size_t(threads_); }

  // Writes the oldest items while more than bytes or items wait.
  Status write_until(std::uint64_t bytes, std::size_t items) {
    while (!waiting_.empty() && (waiting_bytes_ > bytes || waiting_.size() > items)) ORVEX_TRY(write_front());
    return {};
  }

  Status write_front() {
    WaitingItem w = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= w.weight;
    switch (w.kind) {
      case WaitingItem::Kind::RawStart:
        if (w.raw_length > size_ - produced_) return invalid("Deflate segment is longer than the file");
        return {};
      case WaitingItem::Kind::RawPiece:
        ORVEX_TRY(out_.write(w.bytes));
        produced_ += w.bytes.size();
        return {};
      case WaitingItem::Kind::Stream:
        break;
    }
    if (w.submitted) {
      if (!pool_->run_or_wait(w.job)) internal_fault("a Deflate rebuild was dropped");
    } else {
      w.job->run();
    }
    const GuardedRebuild& rebuilt = w.job->rebuilt();
    if (rebuilt.faulted) return invalid("cannot rebuild a Deflate stream (damaged data)");
    if (rebuilt.outcome.error)
      return io_error(IoErrorKind::InvalidData, "cannot rebuild a Deflate stream (" + *rebuilt.outcome.error + ")");
    if (rebuilt.outcome.deflate.size() > size_ - produced_) return invalid("Deflate segment is longer than the file");
    ORVEX_TRY(out_.write(rebuilt.outcome.deflate));
    produced_ += rebuilt.outcome.deflate.size();
    return {};
  }

  SourceSegmentInput in_;
  const std::uint64_t size_;
  ByteSink& out_;
  const DeflateCodec& codec_;
  const unsigned threads_;
  const std::uint64_t budget_;
  std::uint64_t produced_ = 0;  // bytes written to out_
  std::deque<WaitingItem> waiting_;
  std::uint64_t waiting_bytes_ = 0;
  std::uint32_t streams_ = 0;
  // Declared last: dropped first, so its workers are gone before the items.
  std::unique_ptr<recomp_detail::WorkPool> pool_;
};

}  // namespace

Status decode_deflate_segments(ByteSource& in, std::uint64_t size, ByteSink& out, const DeflateCodec& codec,
                               unsigned threads, std::uint64_t memory_budget) {
  if (threads == 0) threads = std::max(1u, platform::processor_count());
  if (threads <= 1) {
    SourceSegmentInput input(in);
    return run_segments(input, size, out, codec);
  }
  if (memory_budget == 0) memory_budget = recomp_detail::deflate_memory_budget();
  SegmentPipeline pipeline(in, size, out, codec, threads, memory_budget);
  return pipeline.run();
}

Status decode_deflate_segments(ByteSource& in, std::uint64_t size, ByteSink& out) {
  return decode_deflate_segments(in, size, out, deftrace_codec(), 0);
}

DeflateSegmentDecoder deflate_segment_decoder(unsigned threads) {
  return [threads](ChunkReader& in, std::uint64_t size, ByteSink& out) {
    return decode_deflate_segments(in, size, out, deftrace_codec(), threads);
  };
}


// ---- rebuilds ahead of the reader -------------------------------------------------

// Small streams are gathered into one job: a jar's hundreds of small classes
// would otherwise cost more in hand-offs between threads than in rebuilding.
// A batch ends at this much plain text and record, at this many streams, or
// at a raw item too long to hold back from the caller.
constexpr std::uint64_t AHEAD_BATCH_BYTES = 256 * 1024;
constexpr std::size_t AHEAD_BATCH_ITEMS = 64;
constexpr std::uint64_t AHEAD_BATCH_RAW = 64 * 1024;
// What the caller may be kept from at most, raw items between streams included.
constexpr std::uint64_t AHEAD_BATCH_HELD = 1024 * 1024;

struct DeflateRebuildsAhead::State final : AheadClaims {
  struct Batch {
    std::shared_ptr<RebuildJob> job;
    std::size_t outstanding = 0;  // items not yet let go (under mutex)
  };
  struct Started {
    std::shared_ptr<Batch> batch;
    std::size_t index = 0;
    std::uint64_t p = 0;
    std::uint32_t q = 0;
  };

  State(unsigned workers, std::function<bool()> cancelled, const DeflateCodec& codec_in)
      : codec(codec_in), pool(workers, UINT64_MAX, std::move(cancelled)) {}

  const DeflateCodec& codec;
  std::mutex mutex;                         // guards started, source and every batch's count
  std::map<std::uint64_t, Started> started;  // by the item's offset after its header
  AheadSource* source = nullptr;
  std::uint64_t position = 0;               // the caller's (its thread only)
  // Last: its workers are gone before the jobs they run.
  recomp_detail::WorkPool pool;

  static std::uint64_t held(const Started& s) { return s.p + s.q; }

  // The batch's job is given back to the pool with its last item.
  void let_go(std::vector<Started> gone) {
    AheadSource* src = nullptr;
    std::vector<std::shared_ptr<RebuildJob>> finished;
    {
      std::lock_guard lock(mutex);
      src = source;
      for (auto& s : gone)
        if (--s.batch->outstanding == 0) finished.push_back(s.batch->job);
    }
    for (auto& job : finished) pool.retire(job);
    if (src)
      for (auto& s : gone) src->release_memory(held(s));
  }

  void passed(std::uint64_t pos) {
    position = pos;
    std::vector<Started> gone;
    {
      std::lock_guard lock(mutex);
      while (!started.empty() && started.begin()->first < pos) {
        gone.push_back(std::move(started.begin()->second));
        started.erase(started.begin());
      }
    }
    if (!gone.empty()) let_go(std::move(gone));
  }

  bool claim(std::uint64_t p, std::uint32_t q, GuardedRebuild& rebuilt, const std::function<Status()>& pass) override {
    Started s;
    {
      std::lock_guard lock(mutex);
      auto it = started.find(position);
      if (it == started.end()) return false;
      s = std::move(it->second);
      started.erase(it);
    }
    if (s.p != p || s.q != q) {  // not this item after all: rebuild it here
      let_go({std::move(s)});
      return false;
    }
    if (pass()) {
      RebuildJob& job = *s.batch->job;
      if (!pool.run_or_wait(s.batch->job)) job.run();
      rebuilt = std::move(job.rebuilt(s.index));
    }
    let_go({std::move(s)});
    return true;
  }

  // The scout's open batch: its items are registered, and the bytes read
  // since its first item are held back from the caller until it is submitted,
  // so the caller never waits for a job nobody can start.
  struct OpenBatch {
    std::shared_ptr<Batch> batch;
    std::uint64_t key = 0;
    bool holding = false;
    std::uint64_t held_from = 0;  // stream offset where the holding began
  };

  void submit(OpenBatch& open, AheadSource& src) {
    if (open.batch) {
      pool.submit(open.batch->job, 0, open.key, 0);
      open.batch.reset();
    }
    if (open.holding) {
      open.holding = false;
      src.release();
    }
  }

  void scout(ChunkReader& in, AheadSource& src) {
    {
      std::lock_guard lock(mutex);
      source = &src;
    }
    OpenBatch open;
    scout_items(in, src, open);
    submit(open, src);
  }

  void scout_items(ChunkReader& in, AheadSource& src, OpenBatch& open) {
    for (;;) {
      std::uint8_t tag = 0;
      if (!in.read_exact(MutableByteSpan(&tag, 1))) return;
      if (tag == DEFLATE_SEGMENT_RAW) {
        std::uint8_t nb[8];
        if (!in.read_exact(nb)) return;
        const std::uint64_t n = load_le64(nb);
        if (n > AHEAD_BATCH_RAW) submit(open, src);
        SourceSegmentInput raw(in);
        if (!raw.skip(n)) return;
        if (open.holding && src.position() - open.held_from > AHEAD_BATCH_HELD) submit(open, src);
        continue;
      }
      if (tag != DEFLATE_SEGMENT_STREAM) return;  // the end, or damage the caller will meet
      // Nothing of the item reaches the caller before its rebuild is registered.
      if (!open.holding) {
        src.hold();
        open.holding = true;
        open.held_from = src.position();
      }
      std::uint8_t hb[12];
      if (!in.read_exact(hb)) return;
      const std::uint64_t key = src.position();
      const std::uint64_t p = load_le64(hb);
      const std::uint32_t q = load_le32(hb + 8);
      if (p > RECOMP_PLAIN_LIMIT || q > RECOMP_RECORD_LIMIT) return;
      SourceSegmentInput item(in);
      std::vector<std::uint8_t> plain, record;
      if (!item.take(p, plain) || !item.take(q, record)) return;
      if (!open.batch) {
        open.batch = std::make_shared<Batch>();
        open.batch->job = std::make_shared<RebuildJob>(codec);
        open.key = key;
      }
      Started s{open.batch, open.batch->job->add(std::move(plain), std::move(record)), p, q};
      src.hold_memory(held(s));
      {
        std::lock_guard lock(mutex);
        ++open.batch->outstanding;
        started[key] = std::move(s);
      }
      const RebuildJob& job = *open.batch->job;
      if (job.held() >= AHEAD_BATCH_BYTES || job.size() >= AHEAD_BATCH_ITEMS) submit(open, src);
    }
  }
};

DeflateRebuildsAhead::DeflateRebuildsAhead(unsigned threads, std::function<bool()> cancelled,
                                           const DeflateCodec& codec) {
  if (threads == 0) threads = std::max(1u, platform::processor_count());
  // The caller's thread rebuilds too while it waits for an item.
  state_ = std::make_unique<State>(std::max(1u, threads - 1), std::move(cancelled), codec);
}

DeflateRebuildsAhead::~DeflateRebuildsAhead() = default;

void DeflateRebuildsAhead::scout(ChunkReader& in, AheadSource& src) { state_->scout(in, src); }

void DeflateRebuildsAhead::consumed(std::uint64_t position) { state_->passed(position); }

DeflateSegmentDecoder DeflateRebuildsAhead::decoder() {
  State* state = state_.get();
  return [state](ChunkReader& in, std::uint64_t size, ByteSink& out) {
    SourceSegmentInput input(in);
    return run_segments(input, size, out, state->codec, state);
  };
}

std::uint64_t DeflateRebuildsAhead::memory_budget() { return recomp_detail::deflate_memory_budget(); }

}  // namespace orvex
