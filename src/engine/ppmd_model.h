// The PPMd variant I (revision 1) context model shared by the encoder and the
// decoder: the sub-allocator over one block of model memory, the context tree
// and its statistics, the SEE and binary-context tables, and the updates that
// follow every coded symbol. The range coders live with the encoder and the
// decoder (ppmd.cpp); both drive this model through exactly the same calls, so
// every decision here is part of the frozen stream format.
//
// Memory: one zero-filled block of the caller's size (plus at most 4 bytes of
// alignment), taken with calloc so that untouched pages stay uncommitted, and
// advised for huge pages (the model jumps all over tens of MiB).
// Every reference inside the block is a 32-bit offset from its start; 0 means
// none. Only the restart restore method is implemented: when the memory is
// full the model starts again from its initial state.
//
// Single-threaded; owned by one encoder or decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::ppmd::detail {

// 6 bytes: two of them fill one 12-byte unit. The successor is split into two
// halves so that the state needs only 2-byte alignment.
struct State {
  std::uint8_t symbol;
  std::uint8_t freq;
  std::uint16_t successor_low;
  std::uint16_t successor_high;
};
static_assert(sizeof(State) == 6);

// 12 bytes, one unit. num_stats is the number of symbols minus one; a context
// with one symbol keeps it in place of summ_freq and stats (see one_state).
struct Context {
  std::uint8_t num_stats;
  std::uint8_t flags;
  std::uint16_t summ_freq;
  std::uint32_t stats;
  std::uint32_t suffix;
};
static_assert(sizeof(Context) == 12);

// Secondary escape estimation.
struct See {
  std::uint16_t summ;
  std::uint8_t shift;
  std::uint8_t count;
};

inline constexpr unsigned UNIT_SIZE = 12;
inline constexpr unsigned NUM_INDEXES = 38;
inline constexpr unsigned MAX_FREQ = 124;
inline constexpr unsigned INT_BITS = 7;
inline constexpr unsigned PERIOD_BITS = 7;
inline constexpr unsigned BIN_SCALE = 1u << (INT_BITS + PERIOD_BITS);
inline constexpr unsigned MAX_ORDER_LIMIT = 16;

class Model {
 public:
  Model();
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Takes the model memory; false when it cannot be had.
  bool allocate(std::uint32_t size);
  // Starts the model with the given maximum order (2..16).
  void init(unsigned max_order);

 protected:
  Context* ctx(std::uint32_t r) const { return reinterpret_cast<Context*>(base_ + r); }
  State* stats_of(const Context* c) const { return reinterpret_cast<State*>(base_ + c->stats); }
  Context* suffix_of(const Context* c) const { return ctx(c->suffix); }
  static State* one_state(Context* c) { return reinterpret_cast<State*>(&c->summ_freq); }
  std::uint32_t ref(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - base_);
  }
  static std::uint32_t successor(const State* s) {
    return s->successor_low | (static_cast<std::uint32_t>(s->successor_high) << 16);
  }
  static void set_successor(State* s, std::uint32_t v) {
    s->successor_low = static_cast<std::uint16_t>(v);
    s->successor_high = static_cast<std::uint16_t>(v >> 16);
  }

  // The probability of the one symbol of a binary context.
  std::uint16_t* bin_summ() {
    Context* mc = min_context_;
    return &bin_summ_[ns2indx_[one_state(mc)->freq - 1]]
                     [ns2bsindx_[suffix_of(mc)->num_stats] + prev_success_ + mc->flags +
                      ((run_length_ >> 26) & 0x20)];
  }

  See* make_esc_freq(unsigned num_masked, std::uint32_t* esc_freq) {
    Context* mc = min_context_;
    unsigned ns = mc->num_stats;
    if (ns != 0xFF) {
      See* see = see_[ns2indx_[ns + 2] - 3] + (mc->summ_freq > 11 * (ns + 1)) +
                 2 * static_cast<unsigned>(2 * ns < suffix_of(mc)->num_stats + num_masked) + mc->flags;
      unsigned r = see->summ >> see->shift;
      see->summ = static_cast<std::uint16_t>(see->summ - r);
      *esc_freq = r + (r == 0);
      return see;
    }
    *esc_freq = 1;
    return &dummy_see_;
  }

  static void see_update(See* see) {
    if (see->shift < PERIOD_BITS && --see->count == 0) {
      see->summ = static_cast<std::uint16_t>(see->summ << 1);
      see->count = static_cast<std::uint8_t>(3 << see->shift++);
    }
  }

  static std::uint16_t prob_after_hit(std::uint16_t p) {
    return static_cast<std::uint16_t>(p + (1 << INT_BITS) - ((p + (1 << (PERIOD_BITS - 2))) >> PERIOD_BITS));
  }
  static std::uint16_t prob_after_miss(std::uint16_t p) {
    return static_cast<std::uint16_t>(p - ((p + (1 << (PERIOD_BITS - 2))) >> PERIOD_BITS));
  }

  void add_run(std::int32_t n) {
    run_length_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(run_length_) + static_cast<std::uint32_t>(n));
  }

  // The first symbol of a context with several symbols was coded.
  // The next context is usually the found state's successor: start loading it
  // while the statistics are updated.
  void prefetch_successor(const State* s) const { __builtin_prefetch(base_ + successor(s)); }

  void update1_0() {
    State* s = found_state_;
    prefetch_successor(s);
    Context* mc = min_context_;
    prev_success_ = (2u * s->freq >= mc->summ_freq);
    add_run(static_cast<std::int32_t>(prev_success_));
    mc->summ_freq = static_cast<std::uint16_t>(mc->summ_freq + 4);
    s->freq = static_cast<std::uint8_t>(s->freq + 4);
    if (s->freq > MAX_FREQ) rescale();
    next_context();
  }

  // Another symbol of the first context was coded.
  void update1() {
    State* s = found_state_;
    prefetch_successor(s);
    s->freq = static_cast<std::uint8_t>(s->freq + 4);
    min_context_->summ_freq = static_cast<std::uint16_t>(min_context_->summ_freq + 4);
    if (s[0].freq > s[-1].freq) {
      State tmp = s[0];
      s[0] = s[-1];
      s[-1] = tmp;
      found_state_ = --s;
      if (s->freq > MAX_FREQ) rescale();
    }
    next_context();
  }

  // The symbol of a binary context was coded.
  void update_bin() {
    State* s = found_state_;
    prefetch_successor(s);
    s->freq = static_cast<std::uint8_t>(s->freq + (s->freq < 196));
    prev_success_ = 1;
    add_run(1);
    next_context();
  }

  // A symbol was coded after one or more escapes.
  void update2() {
    min_context_->summ_freq = static_cast<std::uint16_t>(min_context_->summ_freq + 4);
    found_state_->freq = static_cast<std::uint8_t>(found_state_->freq + 4);
    if (found_state_->freq > MAX_FREQ) rescale();
    run_length_ = init_rl_;
    update_model();
    min_context_ = max_context_;
  }

  void next_context() {
    std::uint8_t* c = base_ + successor(found_state_);
    if (order_fall_ == 0 && c >= units_start_) {
      min_context_ = max_context_ = reinterpret_cast<Context*>(c);
    } else {
      update_model();
      min_context_ = max_context_;
    }
  }

  Context* min_context_ = nullptr;
  Context* max_context_ = nullptr;
  State* found_state_ = nullptr;
  unsigned order_fall_ = 0;
  unsigned init_esc_ = 0;
  unsigned prev_success_ = 0;
  unsigned max_order_ = 0;
  std::int32_t run_length_ = 0;
  std::int32_t init_rl_ = 0;

  std::uint8_t ns2indx_[260];
  std::uint8_t ns2bsindx_[256];
  See dummy_see_;
  See see_[24][32];
  std::uint16_t bin_summ_[25][64];

 private:
  struct Node {
    std::uint32_t stamp;
    std::uint32_t next;
    std::uint32_t nu;
  };
  static_assert(sizeof(Node) == UNIT_SIZE);

  Node* node(std::uint32_t r) const { return reinterpret_cast<Node*>(base_ + r); }
  unsigned i2u(unsigned indx) const { return indx2units_[indx]; }
  unsigned u2i(unsigned nu) const { return units2indx_[nu - 1]; }

  void restart_model();
  void update_model();
  void rescale();
  Context* create_successors(bool skip, State* s1, Context* c);
  Context* reduce_order(State* s1, Context* c);

  void insert_node(void* p, unsigned indx);
  void* remove_node(unsigned indx);
  void split_block(void* p, unsigned old_indx, unsigned new_indx);
  void glue_free_blocks();
  void* alloc_units_rare(unsigned indx);
  void* alloc_units(unsigned indx);
  void* shrink_units(void* old_ptr, unsigned old_nu, unsigned new_nu);
  Context* alloc_context();

  std::uint32_t size_ = 0;
  std::uint32_t align_offset_ = 0;
  std::uint32_t glue_count_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* lo_unit_ = nullptr;
  std::uint8_t* hi_unit_ = nullptr;
  std::uint8_t* text_ = nullptr;
  std::uint8_t* units_start_ = nullptr;

  std::uint8_t indx2units_[NUM_INDEXES];
  std::uint8_t units2indx_[128];
  std::uint32_t free_list_[NUM_INDEXES];
  std::uint32_t stamps_[NUM_INDEXES];
};

}  // namespace orvex::ppmd::detail
