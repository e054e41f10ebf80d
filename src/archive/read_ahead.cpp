/*
 * Decodes a stream on a thread of its own and passes the bytes in order to one consumer through a
 * queue of byte vectors. The scout, if there is one, reads first, and main then reads on from
 * where it stopped; both go through source_read, which queues a copy of what it returns. consume
 * empties the queue from the front and reports the end or the error only after the last byte. Each
 * side sleeps on its own condition variable, and starving_ lifts the limits while the consumer has
 * nothing to take.
 */
#include "archive/read_ahead_detail.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/fault.h"
#include "util/work_buffer.h"

namespace orvex {

namespace {

constexpr std::size_t FORWARD_PIECE = work_buffer_size(262144);
constexpr std::size_t QUEUE_PIECE = 65536;

}  // namespace

ReadAhead::ReadAhead(ByteSource& decoder, std::uint64_t start, ReadAheadOptions options)
    : decoder_(decoder), options_(std::move(options)), read_pos_(start), source_(*this) {
  thread_ = std::thread([this] { main(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // over_budget turns false once stop_ is set, so a thread waiting for room wakes and source_read
  // returns an error. A decoder read already under way is finished before the join returns.
  room_changed_.notify_all();
  thread_.join();
}

// With the default lead of 1 MiB and nothing held, 1 MiB queued pauses the thread; once a single
// byte is held, only the budget counts. The test comes before a read, so the queue can pass the
// limit by one read.
bool ReadAhead::over_budget() const {
  if (starving_ || stop_) return false;
  if (queued_ + held_ >= options_.budget) return true;
  return held_ == 0 && queued_ >= options_.lead;
}

void ReadAhead::push_locked(ByteSpan data) {
  if (data.empty()) return;
  // Small reads are gathered: 5000 bytes join a last piece of 60000, but 600 more would make 65600
  // and start a new piece. Appending leaves front_pos_ valid even when the last piece is also the
  // front one.
  if (!queue_.empty() && queue_.back().size() + data.size() <= QUEUE_PIECE) {
    queue_.back().insert(queue_.back().end(), data.begin(), data.end());
  } else {
    std::vector<std::uint8_t> piece;
    piece.reserve(std::max(data.size(), QUEUE_PIECE));
    piece.assign(data.begin(), data.end());
    queue_.push_back(std::move(piece));
  }
  queued_ += data.size();
  // The caller has bytes again: the budget holds from here, even before it
  // wakes up.
  starving_ = false;
}

void ReadAhead::publish_pending() {
  std::lock_guard lock(mutex_);
  if (!pending_.empty()) {
    queued_ += pending_.size();
    queue_.push_back(std::move(pending_));
    pending_ = {};
    starving_ = false;
  }
  data_changed_.notify_all();
}

void ReadAhead::finish(std::optional<IoError> error) {
  std::lock_guard lock(mutex_);
  if (!pending_.empty()) {
    queued_ += pending_.size();
    queue_.push_back(std::move(pending_));
    pending_ = {};
  }
  if (!finished_) {
    finished_ = true;
    error_ = std::move(error);
  }
  data_changed_.notify_all();
}

Result<std::size_t> ReadAhead::source_read(MutableByteSpan buf) {
  if (buf.empty()) return std::size_t(0);
  {
    std::unique_lock lock(mutex_);
    if (!holding_) room_changed_.wait(lock, [&] { return !over_budget(); });
    if (stop_) return io_error(IoErrorKind::Other, "reading stopped");
    // The end is remembered, so later reads repeat it without touching the decoder. The lock is
    // dropped before decoding so that the consumer can go on taking bytes meanwhile.
    if (finished_) return error_ ? Result<std::size_t>(*error_) : Result<std::size_t>(std::size_t(0));
  }
  Result<std::size_t> got = std::size_t(0);
  for (;;) {
    got = decoder_.read(buf);
    if (got || got.error().kind != IoErrorKind::Interrupted) break;
  }
  if (!got) {
    finish(got.error());
    return got;
  }
  if (*got == 0) {
    finish(std::nullopt);
    return got;
  }
  const ByteSpan data(buf.data(), *got);
  read_pos_ += *got;
  if (holding_) {
    pending_.insert(pending_.end(), data.begin(), data.end());
  } else {
    std::lock_guard lock(mutex_);
    push_locked(data);
    data_changed_.notify_all();
  }
  return got;
}

Result<std::size_t> ReadAhead::consume(MutableByteSpan buf) {
  if (buf.empty()) return std::size_t(0);
  std::unique_lock lock(mutex_);
  while (queue_.empty() && !finished_) {
    // Set again on each pass because new bytes clear it. Without it, held memory at the budget and
    // an empty queue would leave both threads waiting.
    starving_ = true;
    room_changed_.notify_all();
    data_changed_.wait(lock);
  }
  starving_ = false;
  if (queue_.empty()) {
    if (error_) return *error_;
    return std::size_t(0);
  }
  std::size_t done = 0;
  while (done < buf.size() && !queue_.empty()) {
    std::vector<std::uint8_t>& front = queue_.front();
    const std::size_t n = std::min(buf.size() - done, front.size() - front_pos_);
    std::memcpy(buf.data() + done, front.data() + front_pos_, n);
    done += n;
    front_pos_ += n;
    if (front_pos_ == front.size()) {
      queue_.pop_front();
      front_pos_ = 0;
    }
  }
  queued_ -= done;
  room_changed_.notify_all();
  return done;
}

void ReadAhead::hold_memory(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  held_ += n;
}

void ReadAhead::release_memory(std::uint64_t n) {
  {
    std::lock_guard lock(mutex_);
    // Clamped because held_ is unsigned: releasing 5 with 3 held gives 0 rather than wrapping
    // round.
    held_ -= std::min(held_, n);
  }
  room_changed_.notify_all();
}

void ReadAhead::main() {
  if (options_.scout) {
    try {
      options_.scout(source_);
    } catch (const InternalFault& fault) {
      // A fault of ours while looking ahead ends the reading there, as a
      // fault, never as damage of the archive.
      holding_ = false;
      finish(internal_fault_error(fault.what()));
      return;
    } catch (const std::bad_alloc&) {
      // Speculation only: the bytes still flow below.
    }
    if (holding_) {
      // A scout may return or run out of memory while still holding; its bytes must be queued
      // before the loop below adds later ones.
      holding_ = false;
      publish_pending();
    }
  }
  std::vector<std::uint8_t> piece(FORWARD_PIECE);
  for (;;) {
    auto got = source_read(piece);
    if (!got || *got == 0) break;
  }
  // Has an effect only when stop_ ended the loop, since source_read has already recorded a real
  // end or error and the first record stands.
  finish(io_error(IoErrorKind::Other, "reading stopped"));
}

Result<std::size_t> AheadSource::read(MutableByteSpan buf) { return ahead_.source_read(buf); }
std::uint64_t AheadSource::position() const { return ahead_.read_pos_; }
void AheadSource::hold() { ahead_.holding_ = true; }
void AheadSource::release() {
  ahead_.holding_ = false;
  ahead_.publish_pending();
}
void AheadSource::hold_memory(std::uint64_t n) { ahead_.hold_memory(n); }
void AheadSource::release_memory(std::uint64_t n) { ahead_.release_memory(n); }

}  // namespace orvex
