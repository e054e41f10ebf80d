/*
 * Decodes blocks ahead of the caller by passing them along as segments, which hold an input queue,
 * an output queue and a decoder thread. The reader thread parses a header, starts the decoder,
 * publishes the segment and only then copies frames into it, so copying and decoding overlap.
 * BlockPrefetcher::read takes segments from the front of ready_, empties the output queue and
 * joins the decoder before it moves on. Errors travel through the same queues as the data, behind
 * the bytes queued before them.
 */
#include "engine/block_prefetch.h"

#include <algorithm>
#include <cstring>

#include "engine/block_codec.h"
#include "util/bytes.h"
#include "util/work_buffer.h"

namespace orvex::engine_detail {

namespace {
constexpr std::size_t MAX_BLOCKS_IN_FLIGHT = 2;
constexpr std::size_t INPUT_LIMIT = std::size_t(64) << 20;   // compressed bytes ahead of a decoder
constexpr std::size_t OUTPUT_LIMIT = std::size_t(64) << 20;  // decoded bytes ahead of the caller
constexpr std::size_t COPY_PIECE = 65536;
constexpr std::size_t DECODE_PIECE = work_buffer_size(262144);

IoError abandoned() { return io_error(IoErrorKind::Other, "block reader abandoned"); }
}  // namespace

// The limit is tested before the chunk is added, so the queue can pass it by almost one chunk:
// with 67108863 bytes queued under a limit of 67108864, a 65536-byte push still goes in.
bool ByteQueue::push(ByteSpan data) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || queued_ < limit_; });
  if (stopped_) return false;
  chunks_.emplace_back(data.begin(), data.end());
  queued_ += data.size();
  // Notified with the lock held: once it is released, the consumer of a block's last chunk may
  // finish the block and the queue may be destroyed.
  changed_.notify_all();
  return true;
}

void ByteQueue::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void ByteQueue::fail(IoError error, bool fatal) {
  std::lock_guard lock(mutex_);
  if (!error_) {
    error_ = std::move(error);
    fatal_ = fatal;
  }
  changed_.notify_all();
}

void ByteQueue::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

bool ByteQueue::fatal() {
  std::lock_guard lock(mutex_);
  return fatal_;
}

Result<std::size_t> ByteQueue::read(MutableByteSpan buf) {
  if (buf.empty()) return std::size_t(0);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_ > 0 || ended_ || error_ || stopped_; });
  // Tested before the error, end and stop states, so bytes pushed ahead of them are still
  // delivered.
  if (queued_ > 0) {
    std::size_t done = 0;
    while (done < buf.size() && !chunks_.empty()) {
      auto& front = chunks_.front();
      std::size_t n = std::min(buf.size() - done, front.size() - front_pos_);
      std::memcpy(buf.data() + done, front.data() + front_pos_, n);
      done += n;
      front_pos_ += n;
      if (front_pos_ == front.size()) {
        chunks_.pop_front();
        front_pos_ = 0;
      }
    }
    queued_ -= done;
    changed_.notify_all();
    return done;
  }
  if (error_) return *error_;
  if (ended_) return std::size_t(0);
  return abandoned();
}

namespace {
// The decoder's view of its block's input queue.
class QueueSource final : public ByteSource {
 public:
  explicit QueueSource(ByteQueue& q) : q_(q) {}
  Result<std::size_t> read(MutableByteSpan buf) override { return q_.read(buf); }

 private:
  ByteQueue& q_;
};
}  // namespace

struct BlockPrefetcher::Segment {
  enum class Kind : std::uint8_t { Block, End, Failure };
  Kind kind = Kind::Block;
  EngineSpec spec;
  IoError error;
  ByteQueue input{INPUT_LIMIT};
  ByteQueue output{OUTPUT_LIMIT};
  std::thread decoder;

  // The fatal flag matches the sequential BlockReader: a failed open or close loses the source, so
  // later reads must give the bad-state error, while a failed decoder read leaves the block
  // current and its error is returned again.
  void decode() {
    auto dec = open_block_decoder(spec, std::make_unique<FrameReader>(std::make_unique<QueueSource>(input)));
    if (!dec) return output.fail(std::move(dec).error(), true);
    std::vector<std::uint8_t> piece(DECODE_PIECE);
    for (;;) {
      auto got = (*dec)->read(piece);
      if (!got) return output.fail(std::move(got).error(), false);
      if (*got == 0) break;
      if (!output.push(ByteSpan(piece.data(), *got))) return;
    }
    // The output ends only after this check, so data left over behind the codec's end reaches the
    // caller as an error after the decoded bytes, not as a clean end.
    auto frames = close_block_decoder(std::move(*dec));
    if (!frames) return output.fail(std::move(frames).error(), true);
    output.end();
  }

  // Stops both queues because the decoder may be waiting on either one, for input or for room in
  // the output.
  void stop_and_join() {
    input.stop();
    output.stop();
    if (decoder.joinable()) decoder.join();
  }
};

BlockPrefetcher::BlockPrefetcher() = default;

BlockPrefetcher::~BlockPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // The reader thread may be waiting to push into a full input queue, and joining it would then
    // never return. The segment it fills is already published, so it is found here or in current_.
    for (auto& seg : ready_) {
      seg->input.stop();
      seg->output.stop();
    }
    changed_.notify_all();
  }
  if (current_) {
    current_->input.stop();
    current_->output.stop();
  }
  if (reader_.joinable()) reader_.join();
  for (auto& seg : ready_) seg->stop_and_join();
  if (current_) current_->stop_and_join();
}

void BlockPrefetcher::start(std::unique_ptr<ByteSource> source) {
  source_ = std::move(source);
  reader_ = std::thread([this] {
    try {
      reader_main();
    } catch (const std::exception& fault) {
      auto seg = std::make_unique<Segment>();
      seg->kind = Segment::Kind::Failure;
      seg->error = internal_fault_error(fault.what());
      publish(std::move(seg));
    }
  });
}

bool BlockPrefetcher::publish(std::unique_ptr<Segment> seg) {
  std::unique_lock lock(mutex_);
  if (stop_) {
    lock.unlock();
    seg->stop_and_join();
    return false;
  }
  // End and Failure segments are not counted, since read() lowers the count only after a finished
  // block.
  if (seg->kind == Segment::Kind::Block) ++in_flight_;
  ready_.push_back(std::move(seg));
  changed_.notify_all();
  return true;
}

void BlockPrefetcher::reader_main() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Only this thread raises in_flight_, so room found here is still there at publish. With
      // blocks 1 and 2 published, the header of block 3 is not read until the caller has used up
      // block 1.
      changed_.wait(lock, [&] { return stop_ || in_flight_ < MAX_BLOCKS_IN_FLIGHT; });
      if (stop_) return;
    }
    auto header = read_block_header(*source_);
    auto seg = std::make_unique<Segment>();
    if (!header || !*header) {
      seg->kind = header ? Segment::Kind::End : Segment::Kind::Failure;
      if (!header) seg->error = std::move(header).error();
      publish(std::move(seg));
      return;
    }
    seg->spec = **header;
    Segment& s = *seg;
    s.decoder = std::thread([&s] {
      try {
        s.decode();
      } catch (const std::exception& fault) {
        s.output.fail(internal_fault_error(fault.what()), true);
      }
    });
    // Not published: the reader is being dropped and s is gone.
    if (!publish(std::move(seg))) return;
    // The segment may be gone once its last frame is queued: s is not used after.
    if (!copy_frames(s)) {
      // The source is lost; a caller that gets past this block's error finds the reader broken.
      auto broken = std::make_unique<Segment>();
      broken->kind = Segment::Kind::Failure;
      broken->error = bad_state_error();
      publish(std::move(broken));
      return;
    }
  }
}

// Copies length-prefixed frames up to and including the zero length that ends the block. False
// means the source cannot go on to another header or the queue was stopped; either way the reader
// thread ends.
bool BlockPrefetcher::copy_frames(Segment& seg) {
  std::vector<std::uint8_t> piece(COPY_PIECE);
  for (;;) {
    std::uint8_t len[4];
    Status st = read_exact(*source_, MutableByteSpan(len, 4));
    if (!st) {
      seg.input.fail(std::move(st).error(), true);
      return false;
    }
    const std::uint32_t frame = load_le32(len);
    if (frame > ENGINE_FRAME_LIMIT) {
      // The decoder's frame reader reads the length and names the fault.
      if (seg.input.push(ByteSpan(len, 4))) seg.input.end();
      return false;
    }
    if (frame == 0) return seg.input.push(ByteSpan(len, 4));
    if (!seg.input.push(ByteSpan(len, 4))) return false;
    std::uint32_t left = frame;
    while (left > 0) {
      auto got = source_->read(MutableByteSpan(piece.data(), std::min<std::size_t>(left, piece.size())));
      if (!got) {
        seg.input.fail(std::move(got).error(), true);
        return false;
      }
      if (*got == 0) {
        seg.input.end();  // the frame reader reports the truncation
        return false;
      }
      left -= std::uint32_t(*got);
      // The last push of a block (its zero frame) comes after this one.
      if (!seg.input.push(ByteSpan(piece.data(), *got))) return false;
    }
  }
}

// buf must not be empty, because a zero from the output queue is taken as the end of the block.
// Nothing is published after an End segment, so a further call would wait; BlockReader::read
// returns early in both cases.
Result<std::size_t> BlockPrefetcher::read(MutableByteSpan buf, std::optional<EngineSpec>& spec,
                                          std::uint32_t& count) {
  for (;;) {
    if (broken_) return bad_state_error();
    if (!current_) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !ready_.empty(); });
      if (ready_.empty()) return abandoned();
      current_ = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      if (current_->kind == Segment::Kind::Failure) {
        broken_ = true;
        IoError e = current_->error;
        current_.reset();
        return e;
      }
      if (current_->kind == Segment::Kind::End) {
        current_.reset();
        return std::size_t(0);
      }
      spec = current_->spec;
      count += 1;
    }
    auto got = current_->output.read(buf);
    if (!got) {
      if (current_->output.fatal()) broken_ = true;
      return got;
    }
    if (*got > 0) return got;
    // The block ended cleanly: its decoder has finished.
    current_->decoder.join();
    current_.reset();
    std::lock_guard lock(mutex_);
    --in_flight_;
    changed_.notify_all();
  }
}

}  // namespace orvex::engine_detail
