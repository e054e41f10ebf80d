// PPMd variant I revision 1: the range coders and the symbol coding on top of
// the shared context model (ppmd_model.h).
//
// The range coder is the carry-less one of variant I: 32-bit low and range,
// a byte is shifted out while the top byte of low is settled or the range has
// fallen below 2^15 (then the range is cut to the next 2^15 boundary). The
// encoder ends with the end-mark symbol (-1: an escape out of the order-0
// context) and four bytes of low, top byte first.
//
// Output is gathered in a local 64 KiB buffer and handed to the sink in
// chunks; input is read from the source in chunks of up to 64 KiB. The
// decoder consumes exactly the coded stream: when the end mark has been
// decoded, every byte that was read ahead and not used is data after the end
// of the stream, reported as "unexpected data after the end of a compressed
// block", the text the block reader uses for the same fault.
#include "engine/ppmd.h"

#include <cstring>
#include <new>
#include <optional>

#include "engine/ppmd_model.h"
#include "util/fault.h"

namespace orvex::ppmd {

namespace {

using detail::BIN_SCALE;
using detail::Context;
using detail::Model;
using detail::See;
using detail::State;

constexpr std::uint32_t TOP = 1u << 24;
constexpr std::uint32_t BOT = 1u << 15;
constexpr std::size_t IO_CHUNK = 64 * 1024;
// Free room kept in the output buffer before each symbol: one symbol codes at
// most MAX_ORDER + 1 decisions, each of which emits at most 4 bytes.
constexpr std::size_t SYMBOL_ROOM = 256;
static_assert(SYMBOL_ROOM >= (MAX_ORDER + 1) * 4 + 4);

constexpr const char* WRONG_PARAMETER = "Wrong PPMd parameter";
constexpr const char* OUT_OF_MEMORY = "Memory allocation error (out of memory?)";
constexpr const char* DECODING_ERROR = "Error during PPMd decoding";

bool parameters_ok(unsigned order, std::uint32_t memory) {
  return order >= MIN_ORDER && order <= MAX_ORDER && memory >= MIN_MEMORY && memory <= MAX_MEMORY;
}

class EncoderImpl final : public Encoder, private Model {
 public:
  explicit EncoderImpl(ByteSink& out) : out_(out), buf_(new std::uint8_t[IO_CHUNK]) {}

  bool setup(unsigned order, std::uint32_t memory) {
    if (!allocate(memory)) return false;
    init(order);
    return true;
  }

  Status write(ByteSpan data) override {
    if (failed_) return unusable();
    const std::uint8_t* p = data.data();
    const std::uint8_t* end = p + data.size();
    while (p != end) {
      if (pos_ > IO_CHUNK - SYMBOL_ROOM) ORVEX_TRY(flush_buffer());
      // Code as many symbols as surely fit before the next check.
      std::size_t fit = (IO_CHUNK - pos_) / SYMBOL_ROOM;
      std::size_t n = static_cast<std::size_t>(end - p);
      if (n > fit) n = fit;
      for (const std::uint8_t* stop = p + n; p != stop; ++p) encode_symbol(*p);
    }
    return {};
  }

  Status finish() override {
    if (failed_) return unusable();
    if (pos_ > IO_CHUNK - SYMBOL_ROOM) ORVEX_TRY(flush_buffer());
    encode_symbol(-1);
    for (int i = 0; i < 4; i++) {
      buf_[pos_++] = static_cast<std::uint8_t>(low_ >> 24);
      low_ <<= 8;
    }
    ORVEX_TRY(flush_buffer());
    failed_ = finished_ = true;  // a finished encoder takes no more symbols
    return {};
  }

 private:
  IoError unusable() const {
    return io_error(IoErrorKind::Other, finished_ ? "PPMd encoder already finished" : "PPMd encoder failed before");
  }

  Status flush_buffer() {
    if (pos_ == 0) return {};
    Status st = out_.write(ByteSpan(buf_.get(), pos_));
    pos_ = 0;
    if (!st) failed_ = true;
    return st;
  }

  void normalize() {
    while ((low_ ^ (low_ + range_)) < TOP || (range_ < BOT && ((range_ = (0u - low_) & (BOT - 1)), true))) {
      buf_[pos_++] = static_cast<std::uint8_t>(low_ >> 24);
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  void encode(std::uint32_t start, std::uint32_t size, std::uint32_t total) {
    range_ /= total;
    ORVEX_CHECK(range_ != 0);
    low_ += start * range_;
    range_ *= size;
    normalize();
  }

  void encode_bit_0(std::uint32_t size0) {
    range_ = (range_ >> 14) * size0;
    normalize();
  }

  void encode_bit_1(std::uint32_t size0) {
    range_ >>= 14;
    low_ += size0 * range_;
    range_ *= BIN_SCALE - size0;
    normalize();
  }

  void encode_symbol(int symbol) {
    Context* mc = min_context_;
    if (mc->num_stats != 0) {
      State* s = stats_of(mc);
      if (s->symbol == symbol) {
        encode(0, s->freq, mc->summ_freq);
        found_state_ = s;
        update1_0();
        return;
      }
      prev_success_ = 0;
      std::uint32_t sum = s->freq;
      unsigned i = mc->num_stats;
      do {
        if ((++s)->symbol == symbol) {
          encode(sum, s->freq, mc->summ_freq);
          found_state_ = s;
          update1();
          return;
        }
        sum += s->freq;
      } while (--i);
      std::memset(char_mask_, 0xFF, sizeof(char_mask_));
      char_mask_[s->symbol] = 0;
      i = mc->num_stats;
      do {
        char_mask_[(--s)->symbol] = 0;
      } while (--i);
      encode(sum, mc->summ_freq - sum, mc->summ_freq);
    } else {
      std::uint16_t* prob = bin_summ();
      State* s = one_state(mc);
      if (s->symbol == symbol) {
        encode_bit_0(*prob);
        *prob = prob_after_hit(*prob);
        found_state_ = s;
        update_bin();
        return;
      }
      encode_bit_1(*prob);
      *prob = prob_after_miss(*prob);
      init_esc_ = EXP_ESCAPE[*prob >> 10];
      std::memset(char_mask_, 0xFF, sizeof(char_mask_));
      char_mask_[s->symbol] = 0;
      prev_success_ = 0;
    }
    for (;;) {
      unsigned num_masked = min_context_->num_stats;
      do {
        order_fall_++;
        if (!min_context_->suffix) return;  // the end mark has been coded
        min_context_ = suffix_of(min_context_);
      } while (min_context_->num_stats == num_masked);

      std::uint32_t esc_freq;
      See* see = make_esc_freq(num_masked, &esc_freq);
      State* s = stats_of(min_context_);
      std::uint32_t sum = 0;
      unsigned i = min_context_->num_stats + 1u;
      do {
        unsigned cur = s->symbol;
        if (static_cast<int>(cur) == symbol) {
          std::uint32_t low = sum;
          State* s1 = s;
          do {
            sum += s->freq & char_mask_[s->symbol];
            s++;
          } while (--i);
          encode(low, s1->freq, sum + esc_freq);
          see_update(see);
          found_state_ = s1;
          update2();
          return;
        }
        sum += s->freq & char_mask_[cur];
        char_mask_[cur] = 0;
        s++;
      } while (--i);
      encode(sum, esc_freq, sum + esc_freq);
      see->summ = static_cast<std::uint16_t>(see->summ + sum + esc_freq);
    }
  }

  static constexpr std::uint8_t EXP_ESCAPE[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

  ByteSink& out_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t pos_ = 0;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  bool failed_ = false;
  bool finished_ = false;
  std::uint8_t char_mask_[256];
};

class DecoderImpl final : public Decoder, private Model {
 public:
  explicit DecoderImpl(ByteSource& in) : in_(in), buf_(new std::uint8_t[IO_CHUNK]) {}

  Status setup(unsigned order, std::uint32_t memory) {
    if (!allocate(memory)) return io_error(IoErrorKind::InvalidData, OUT_OF_MEMORY);
    init(order);
    code_ = 0;
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | next_byte();
    if (input_ended_) {
      std::string why = read_error_ ? read_error_->text() : std::string("failed to fill whole buffer");
      return io_error(IoErrorKind::InvalidData, "Io error: " + why);
    }
    if (code_ == 0xFFFFFFFF) return io_error(IoErrorKind::InvalidData, "Could not initialize the range decoder");
    return {};
  }

  Result<std::size_t> read(MutableByteSpan buf) override {
    if (finished_) return std::size_t{0};
    std::uint8_t* out = buf.data();
    std::size_t n = 0;
    const std::size_t cap = buf.size();
    while (n < cap) {
      int sym = decode_symbol();
      if (input_ended_) {
        // The input ended: what was decoded completely still counts.
        finished_ = true;
        if (sym >= 0) out[n++] = static_cast<std::uint8_t>(sym);
        if (read_error_) return *read_error_;
        return n;
      }
      if (sym < 0) {
        finished_ = true;
        if (sym == -1 && code_ == 0) {
          if (pos_ != end_)
            return io_error(IoErrorKind::InvalidData, "unexpected data after the end of a compressed block");
          return n;
        }
        return io_error(IoErrorKind::InvalidData, DECODING_ERROR);
      }
      out[n++] = static_cast<std::uint8_t>(sym);
    }
    return n;
  }

 private:
  std::uint8_t next_byte() {
    if (pos_ != end_) return buf_[pos_++];
    return refill();
  }

  // Reads the next chunk; at the end of the input (or on a failure, which is
  // kept for the caller) it marks the input ended and yields zero bytes.
  [[gnu::noinline]] std::uint8_t refill() {
    while (!input_ended_) {
      Result<std::size_t> r = in_.read(MutableByteSpan(buf_.get(), IO_CHUNK));
      if (!r) {
        if (r.error().kind != IoErrorKind::UnexpectedEof) read_error_ = r.error();
        break;
      }
      if (*r == 0) break;
      pos_ = 1;
      end_ = *r;
      return buf_[0];
    }
    input_ended_ = true;
    pos_ = end_ = 0;
    return 0;
  }

  void normalize() {
    while ((low_ ^ (low_ + range_)) < TOP || (range_ < BOT && ((range_ = (0u - low_) & (BOT - 1)), true))) {
      code_ = (code_ << 8) | next_byte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  // The count for a decision over total; a value of at least total when the
  // decision cannot be made (input ended, or a range that damaged input has
  // worn down to nothing).
  std::uint32_t threshold(std::uint32_t total) {
    if (input_ended_) return 0xFFFFFFFF;
    range_ /= total;
    if (range_ == 0) return 0xFFFFFFFF;
    return code_ / range_;
  }

  void decode(std::uint32_t start, std::uint32_t size) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    normalize();
  }

  // A symbol, -1 for the end mark, -2 for input that does not decode.
  int decode_symbol() {
    Context* mc = min_context_;
    if (mc->num_stats != 0) {
      State* s = stats_of(mc);
      std::uint32_t count = threshold(mc->summ_freq);
      std::uint32_t hi_cnt = s->freq;
      if (count < hi_cnt) {
        decode(0, s->freq);
        found_state_ = s;
        int sym = s->symbol;
        update1_0();
        return sym;
      }
      prev_success_ = 0;
      unsigned i = mc->num_stats;
      do {
        if ((hi_cnt += (++s)->freq) > count) {
          decode(hi_cnt - s->freq, s->freq);
          found_state_ = s;
          int sym = s->symbol;
          update1();
          return sym;
        }
      } while (--i);
      if (count >= mc->summ_freq) return -2;
      decode(hi_cnt, mc->summ_freq - hi_cnt);
      std::memset(char_mask_, 0xFF, sizeof(char_mask_));
      char_mask_[s->symbol] = 0;
      i = mc->num_stats;
      do {
        char_mask_[(--s)->symbol] = 0;
      } while (--i);
    } else {
      std::uint16_t* prob = bin_summ();
      if (input_ended_) return -2;
      range_ >>= 14;
      std::uint32_t count = code_ / range_;
      if (count < *prob) {
        range_ *= *prob;
        normalize();
        *prob = prob_after_hit(*prob);
        State* s = one_state(mc);
        found_state_ = s;
        int sym = s->symbol;
        update_bin();
        return sym;
      }
      if (count >= BIN_SCALE) return -2;
      decode(*prob, BIN_SCALE - *prob);
      *prob = prob_after_miss(*prob);
      init_esc_ = EXP_ESCAPE[*prob >> 10];
      std::memset(char_mask_, 0xFF, sizeof(char_mask_));
      char_mask_[one_state(mc)->symbol] = 0;
      prev_success_ = 0;
    }
    for (;;) {
      State* ps[256];
      unsigned num_masked = min_context_->num_stats;
      do {
        order_fall_++;
        if (!min_context_->suffix) return -1;
        min_context_ = suffix_of(min_context_);
      } while (min_context_->num_stats == num_masked);

      Context* c = min_context_;
      std::uint32_t hi_cnt = 0;
      State* s = stats_of(c);
      State* const s_end = s + c->num_stats + 1;
      unsigned i = 0;
      const unsigned num = c->num_stats - num_masked;
      do {
        if (s == s_end) return -2;  // cannot happen in a consistent model; never read past the stats
        std::uint8_t m = char_mask_[s->symbol];
        hi_cnt += s->freq & m;
        ps[i] = s++;
        i += m & 1u;
      } while (i != num);

      std::uint32_t freq_sum;
      See* see = make_esc_freq(num_masked, &freq_sum);
      freq_sum += hi_cnt;
      std::uint32_t count = threshold(freq_sum);
      if (count < hi_cnt) {
        State** pps = ps;
        for (hi_cnt = 0; (hi_cnt += (*pps)->freq) <= count; pps++) {
        }
        s = *pps;
        decode(hi_cnt - s->freq, s->freq);
        see_update(see);
        found_state_ = s;
        int sym = s->symbol;
        update2();
        return sym;
      }
      if (count >= freq_sum) return -2;
      decode(hi_cnt, freq_sum - hi_cnt);
      see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
      do {
        char_mask_[ps[--i]->symbol] = 0;
      } while (i != 0);
    }
  }

  static constexpr std::uint8_t EXP_ESCAPE[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

  ByteSource& in_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool input_ended_ = false;
  bool finished_ = false;
  std::optional<IoError> read_error_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_ = 0;
  std::uint8_t char_mask_[256];
};

}  // namespace

Result<std::unique_ptr<Encoder>> Encoder::create(unsigned order, std::uint32_t memory, ByteSink& out) {
  if (!parameters_ok(order, memory)) return io_error(IoErrorKind::Other, WRONG_PARAMETER);
  std::unique_ptr<EncoderImpl> e(new (std::nothrow) EncoderImpl(out));
  if (!e || !e->setup(order, memory)) return io_error(IoErrorKind::Other, OUT_OF_MEMORY);
  return std::unique_ptr<Encoder>(std::move(e));
}

Result<std::unique_ptr<Decoder>> Decoder::create(unsigned order, std::uint32_t memory, ByteSource& in) {
  if (!parameters_ok(order, memory)) return io_error(IoErrorKind::InvalidData, WRONG_PARAMETER);
  std::unique_ptr<DecoderImpl> d(new (std::nothrow) DecoderImpl(in));
  if (!d) return io_error(IoErrorKind::InvalidData, OUT_OF_MEMORY);
  ORVEX_TRY(d->setup(order, memory));
  return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace orvex::ppmd
