// The PPMd variant I context model: sub-allocator, model restart, and the
// model update after each symbol. Every step is part of the stream format
// (allocation decides when the memory is full and the model restarts), so the
// order of operations below must not change.
#include "engine/ppmd_model.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace orvex::ppmd::detail {

namespace {

// Stamp that insert_node puts on every free block; glue_free_blocks recognises a free neighbour in
// memory by it.
constexpr std::uint32_t EMPTY_NODE = 0xFFFFFFFF;
constexpr std::uint16_t INIT_BIN_ESC[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

constexpr std::uint32_t u2b(unsigned nu) { return static_cast<std::uint32_t>(nu) * UNIT_SIZE; }

}  // namespace

Model::Model() {
  unsigned k = 0;
  // Block sizes step by 1 unit for the first four indexes, then by 2, 3 and finally 4, giving 1,
  // 2, 3, 4, 6, 8, 10, 12, 15 and so on. A request is rounded up: 5 units map to index 4, whose
  // blocks hold 6.
  for (unsigned i = 0; i < NUM_INDEXES; i++) {
    unsigned step = (i >= 12 ? 4 : (i >> 2) + 1);
    do {
      units2indx_[k++] = static_cast<std::uint8_t>(i);
    } while (--step);
    indx2units_[i] = static_cast<std::uint8_t>(k);
  }

  ns2bsindx_[0] = 0 << 1;
  ns2bsindx_[1] = 1 << 1;
  std::memset(ns2bsindx_ + 2, 2 << 1, 9);
  std::memset(ns2bsindx_ + 11, 3 << 1, 256 - 11);

  unsigned i = 0;
  for (; i < 5; i++) ns2indx_[i] = static_cast<std::uint8_t>(i);
  unsigned m = i;
  k = 1;
  // From 5 on the values come in runs that grow by one: 5 once, 6 twice (entries 6 and 7), 7 three
  // times (8 to 10). k counts down the rest of the current run.
  for (; i < 260; i++) {
    ns2indx_[i] = static_cast<std::uint8_t>(m);
    if (--k == 0) k = (++m) - 4;
  }

  dummy_see_.shift = PERIOD_BITS;
  dummy_see_.summ = 0;
  dummy_see_.count = 64;
  std::memset(free_list_, 0, sizeof(free_list_));
  std::memset(stamps_, 0, sizeof(stamps_));
}

Model::~Model() { std::free(base_); }

bool Model::allocate(std::uint32_t size) {
  std::free(base_);
  base_ = nullptr;
  // The offset is 1 to 4, never 0, so the end of the arena is a multiple of 4 from base_ and no
  // position in it has offset 0, which the links use for none.
  align_offset_ = 4 - (size & 3);
  // calloc: the block is zero-filled, and for a large block the pages are only
  // committed when the model reaches them. The model jumps all over its
  // memory, so huge pages spare it most address-translation misses.
  const std::size_t bytes = static_cast<std::size_t>(align_offset_) + size;
  base_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
  if (base_ == nullptr) return false;
  platform::advise_huge_pages(base_, bytes);
  size_ = size;
  return true;
}

void Model::init(unsigned max_order) {
  max_order_ = max_order;
  // The arena must already have been allocated, since the restart writes the order-0 context into
  // it at once.
  restart_model();
}

// ---- sub-allocator ----

void Model::insert_node(void* p, unsigned indx) {
  Node* n = static_cast<Node*>(p);
  n->stamp = EMPTY_NODE;
  n->next = free_list_[indx];
  n->nu = i2u(indx);
  free_list_[indx] = ref(p);
  stamps_[indx]++;
}

void* Model::remove_node(unsigned indx) {
  // The list must not be empty; callers test free_list_ first.
  Node* n = node(free_list_[indx]);
  free_list_[indx] = n->next;
  stamps_[indx]--;
  return n;
}

void Model::split_block(void* p, unsigned old_indx, unsigned new_indx) {
  // The front of the block stays with the caller and the rest goes to the free lists. A rest that
  // matches no block size is cut in two: 28 units split for 15 leave 13, stored as 12 and 1.
  unsigned nu = i2u(old_indx) - i2u(new_indx);
  std::uint8_t* ptr = static_cast<std::uint8_t*>(p) + u2b(i2u(new_indx));
  unsigned i = u2i(nu);
  if (i2u(i) != nu) {
    unsigned k = i2u(--i);
    // The tail is at most 3 units, and for such small sizes the index is simply the unit count
    // less one.
    insert_node(ptr + u2b(k), nu - k - 1);
  }
  insert_node(ptr, i);
}

void Model::glue_free_blocks() {
  // Merging is costly, so it is not repeated until 8192 further searches have found no larger free
  // block. A restart sets the count to 0, so the first rare allocation after it merges.
  glue_count_ = 1 << 13;
  std::memset(stamps_, 0, sizeof(stamps_));

  // The order-0 context always holds the top unit, so no guard is needed at
  // the end; free blocks may reach lo_unit_, so it gets a guard stamp.
  if (lo_unit_ != hi_unit_) reinterpret_cast<Node*>(lo_unit_)->stamp = 0;

  // Collect every free block into one list, merging each with the free blocks
  // that follow it in memory.
  std::uint32_t head = 0;
  std::uint32_t* prev = &head;
  for (unsigned i = 0; i < NUM_INDEXES; i++) {
    std::uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0) {
      Node* n = node(next);
      std::uint32_t nu = n->nu;
      *prev = next;
      next = n->next;
      // A block that has already been absorbed is not linked: prev stays put, so the next write
      // through it overwrites the link to this one.
      if (nu != 0) {
        prev = &n->next;
        Node* n2;
        while ((n2 = n + nu)->stamp == EMPTY_NODE) {
          nu += n2->nu;
          // Zero units mark a block as absorbed. If it is met later in the free lists it is left
          // out above; if it was collected earlier, the refill loop skips it.
          n2->nu = 0;
          n->nu = nu;
        }
      }
    }
  }
  *prev = 0;

  // Refill the free lists from the merged blocks.
  while (head != 0) {
    Node* n = node(head);
    std::uint32_t nu = n->nu;
    // The link must be read before insert_node reuses the node's fields.
    head = n->next;
    if (nu == 0) continue;
    // The test is strict, so at least one unit is left for the code below. A run of 301 units
    // becomes 128, 128, 44 and 1.
    for (; nu > 128; nu -= 128, n += 128) insert_node(n, NUM_INDEXES - 1);
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
      unsigned k = i2u(--i);
      insert_node(n + k, static_cast<unsigned>(nu) - k - 1);
    }
    insert_node(n, i);
  }
}

// Last resorts, in order: merge the free blocks if that is due, split the next larger free block,
// then take room from the text area below units_start_. A null result makes update_model restart
// the model.
void* Model::alloc_units_rare(unsigned indx) {
  if (glue_count_ == 0) {
    glue_free_blocks();
    if (free_list_[indx] != 0) return remove_node(indx);
  }
  unsigned i = indx;
  do {
    if (++i == NUM_INDEXES) {
      std::uint32_t num_bytes = u2b(i2u(indx));
      glue_count_--;
      // The comparison is strict so that text_ stays below units_start_.
      if (static_cast<std::uint32_t>(units_start_ - text_) > num_bytes) {
        units_start_ -= num_bytes;
        return units_start_;
      }
      return nullptr;
    }
  } while (free_list_[i] == 0);
  void* r = remove_node(i);
  split_block(r, i, indx);
  return r;
}

void* Model::alloc_units(unsigned indx) {
  // An exact free block is preferred to the untouched gap between lo_unit_ and hi_unit_;
  // alloc_context tries these two the other way round.
  if (free_list_[indx] != 0) return remove_node(indx);
  std::uint32_t num_bytes = u2b(i2u(indx));
  if (num_bytes <= static_cast<std::uint32_t>(hi_unit_ - lo_unit_)) {
    void* r = lo_unit_;
    lo_unit_ += num_bytes;
    return r;
  }
  return alloc_units_rare(indx);
}

void* Model::shrink_units(void* old_ptr, unsigned old_nu, unsigned new_nu) {
  unsigned i0 = u2i(old_nu);
  unsigned i1 = u2i(new_nu);
  if (i0 == i1) return old_ptr;
  // A free block of the smaller size is used first, with the old block released whole; only
  // without one is the old block split in place. The array may therefore move, and callers must
  // store the returned pointer.
  if (free_list_[i1] != 0) {
    void* p = remove_node(i1);
    std::memcpy(p, old_ptr, u2b(new_nu));
    insert_node(old_ptr, i0);
    return p;
  }
  split_block(old_ptr, i0, i1);
  return old_ptr;
}

Context* Model::alloc_context() {
  // Contexts take one unit from the top of the gap while alloc_units takes from its bottom, so the
  // gap is used up when the two pointers meet.
  if (hi_unit_ != lo_unit_) {
    hi_unit_ -= UNIT_SIZE;
    return reinterpret_cast<Context*>(hi_unit_);
  }
  if (free_list_[0] != 0) return static_cast<Context*>(remove_node(0));
  return static_cast<Context*>(alloc_units_rare(0));
}

// ---- model ----

void Model::restart_model() {
  std::memset(free_list_, 0, sizeof(free_list_));
  std::memset(stamps_, 0, sizeof(stamps_));
  text_ = base_ + align_offset_;
  hi_unit_ = text_ + size_;
  // About seven eighths of the memory go to units and the rest, at the low end, to the text.
  // Dividing first gives a whole number of units and keeps the product within 32 bits at the 1 GiB
  // limit.
  lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / UNIT_SIZE * 7 * UNIT_SIZE;
  glue_count_ = 0;

  order_fall_ = max_order_;
  // Order 6 gives -7; orders of 12 and above all give -13.
  run_length_ = init_rl_ = -static_cast<std::int32_t>((max_order_ < 12) ? max_order_ : 12) - 1;
  prev_success_ = 0;

  hi_unit_ -= UNIT_SIZE;
  min_context_ = max_context_ = reinterpret_cast<Context*>(hi_unit_);
  min_context_->suffix = 0;
  // num_stats holds the number of symbols less one, so 255 means all 256, and 0 means a single
  // symbol kept inside the context itself.
  min_context_->num_stats = 255;
  min_context_->flags = 0;
  // Each of the 256 symbols counts 1, and the extra 1 is the share of the escape.
  min_context_->summ_freq = 256 + 1;
  found_state_ = reinterpret_cast<State*>(lo_unit_);
  lo_unit_ += u2b(256 / 2);
  min_context_->stats = ref(found_state_);
  for (unsigned i = 0; i < 256; i++) {
    State* s = &found_state_[i];
    s->symbol = static_cast<std::uint8_t>(i);
    s->freq = 1;
    set_successor(s, 0);
  }

  unsigned i = 0;
  for (unsigned m = 0; m < 25; m++) {
    while (ns2indx_[i] == m) i++;
    for (unsigned k = 0; k < 8; k++) {
      // i is now the first position whose ns2indx_ value exceeds m. For m = 0 it is 1, so the
      // first entry is 16384 - 15581 / 2 = 8594.
      std::uint16_t val = static_cast<std::uint16_t>(BIN_SCALE - INIT_BIN_ESC[k] / (i + 1));
      for (unsigned r = 0; r < 64; r += 8) bin_summ_[m][k + r] = val;
    }
  }

  i = 0;
  for (unsigned m = 0; m < 24; m++) {
    while (ns2indx_[i + 3] == m + 3) i++;
    for (unsigned k = 0; k < 32; k++) {
      See* s = &see_[m][k];
      s->shift = PERIOD_BITS - 4;
      s->summ = static_cast<std::uint16_t>((2 * i + 5) << s->shift);
      s->count = 7;
    }
  }
}

// Halves the frequencies of the current context, keeps its symbols sorted by falling frequency and
// drops those that reach zero.
void Model::rescale() {
  Context* mc = min_context_;
  State* stats = stats_of(mc);
  State* s = found_state_;

  // Move the found state to the front.
  if (s != stats) {
    State tmp = *s;
    do s[0] = s[-1];
    while (--s != stats);
    *s = tmp;
  }
  // The loop below subtracts the other old frequencies too, which leaves only the escape's share
  // of the total.
  unsigned esc_freq = mc->summ_freq - s->freq;
  s->freq = static_cast<std::uint8_t>(s->freq + 4);
  // With an adder of 1 a frequency of 1 stays 1; with 0 it becomes 0 and the symbol is dropped.
  unsigned adder = (order_fall_ != 0);
  s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
  unsigned sum_freq = s->freq;

  unsigned i = mc->num_stats;
  do {
    esc_freq -= (++s)->freq;
    s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
    sum_freq += s->freq;
    if (s[0].freq > s[-1].freq) {
      State* s1 = s;
      State tmp = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && tmp.freq > s1[-1].freq);
      *s1 = tmp;
    }
  } while (--i);

  // Sorting has put any zero frequencies at the end, so checking the last state is enough. i is 0
  // here and counts them.
  if (s->freq == 0) {
    unsigned num_stats = mc->num_stats;
    do {
      i++;
    } while ((--s)->freq == 0);
    // Each dropped symbol had a frequency of 1, which now passes to the escape.
    esc_freq += i;
    mc->num_stats = static_cast<std::uint8_t>(mc->num_stats - i);
    if (mc->num_stats == 0) {
      State tmp = *stats;
      // Twice the frequency over the escape share, rounded up: 10 with an escape of 3 gives 22 / 3
      // = 7. The divisor is not zero because the dropped symbols were just added to it.
      tmp.freq = static_cast<std::uint8_t>((2 * tmp.freq + esc_freq - 1) / esc_freq);
      if (tmp.freq > MAX_FREQ / 3) tmp.freq = MAX_FREQ / 3;
      // Two states fit in a unit, so five symbols (num_stats 4) occupy 3 units. The survivor was
      // copied to tmp first because insert_node writes into the block.
      insert_node(stats, u2i((num_stats + 2) >> 1));
      mc->flags = static_cast<std::uint8_t>((mc->flags & 0x10) + 0x08 * (tmp.symbol >= 0x40));
      *(found_state_ = one_state(mc)) = tmp;
      return;
    }
    unsigned n0 = (num_stats + 2) >> 1;
    unsigned n1 = (mc->num_stats + 2) >> 1;
    if (n0 != n1) mc->stats = ref(shrink_units(stats, n0, n1));
    // Flag 0x08 says that some symbol is 0x40 or above. The dropped symbols may have been the only
    // such ones, so it is worked out again.
    mc->flags &= static_cast<std::uint8_t>(~0x08);
    s = stats_of(mc);
    mc->flags = static_cast<std::uint8_t>(mc->flags | 0x08 * (s->symbol >= 0x40));
    i = mc->num_stats;
    do {
      mc->flags = static_cast<std::uint8_t>(mc->flags | 0x08 * ((++s)->symbol >= 0x40));
    } while (--i);
  }
  mc->summ_freq = static_cast<std::uint16_t>(sum_freq + esc_freq - (esc_freq >> 1));
  mc->flags |= 0x04;
  found_state_ = stats_of(mc);
}

// Turns a successor that still points into the text into real contexts. It walks down the
// suffixes, gathering the states that share that text position, then builds one context for each
// from the shortest up, and returns the longest. skip leaves out the found state, whose link the
// caller sets; s1, if given, is the state already located in the first suffix.
Context* Model::create_successors(bool skip, State* s1, Context* c) {
  State* fs = found_state_;
  std::uint32_t up_branch = successor(fs);
  State* ps[MAX_ORDER_LIMIT + 1];
  unsigned num_ps = 0;
  if (!skip) ps[num_ps++] = fs;

  while (c->suffix) {
    State* s;
    c = suffix_of(c);
    if (s1) {
      s = s1;
      s1 = nullptr;
    } else if (c->num_stats != 0) {
      // The search has no end test: a symbol held by a context is also held by its suffixes.
      for (s = stats_of(c); s->symbol != fs->symbol; s++) {
      }
      if (s->freq < MAX_FREQ - 9) {
        s->freq++;
        c->summ_freq++;
      }
    } else {
      s = one_state(c);
      s->freq = static_cast<std::uint8_t>(s->freq + (!suffix_of(c)->num_stats & (s->freq < 24)));
    }
    std::uint32_t succ = successor(s);
    if (succ != up_branch) {
      c = ctx(succ);
      if (num_ps == 0) return c;
      break;
    }
    ps[num_ps++] = s;
  }
  if (num_ps == 0) return c;

  State up_state;
  // The byte at the text position is the symbol that followed last time, so it becomes the only
  // symbol of each new context, with the position after it as its successor.
  up_state.symbol = base_[up_branch];
  set_successor(&up_state, up_branch + 1);
  std::uint8_t flags = static_cast<std::uint8_t>(0x10 * (fs->symbol >= 0x40) + 0x08 * (up_state.symbol >= 0x40));

  if (c->num_stats == 0) {
    up_state.freq = one_state(c)->freq;
  } else {
    State* s;
    for (s = stats_of(c); s->symbol != up_state.symbol; s++) {
    }
    unsigned cf = s->freq - 1u;
    // The starting frequency follows the symbol's weight in the shorter context. With s0 = 10, cf
    // = 1 gives 1, cf = 3 gives 2 and cf = 8 gives 1 + 25 / 10 = 3.
    unsigned s0 = c->summ_freq - c->num_stats - cf;
    up_state.freq = static_cast<std::uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }

  do {
    Context* c1 = alloc_context();
    // The chain may be half linked at this point; that does no harm only because a null result
    // leads update_model to restart the model.
    if (c1 == nullptr) return nullptr;
    c1->num_stats = 0;
    c1->flags = flags;
    *one_state(c1) = up_state;
    c1->suffix = ref(c);
    set_successor(ps[--num_ps], ref(c1));
    c = c1;
  } while (num_ps != 0);
  return c;
}

// Handles a found state without a successor: it and the matching states in shorter contexts get
// the current text position, each adding one to order_fall_, until a state with a successor or the
// order-0 context is reached.
Context* Model::reduce_order(State* s1, Context* c) {
  State* s = nullptr;
  Context* c1 = c;
  State* fs = found_state_;
  std::uint32_t up_branch = ref(text_);

  set_successor(fs, up_branch);
  order_fall_++;

  for (;;) {
    if (s1) {
      c = suffix_of(c);
      s = s1;
      s1 = nullptr;
    } else {
      if (!c->suffix) return c;
      c = suffix_of(c);
      if (c->num_stats) {
        for (s = stats_of(c); s->symbol != fs->symbol; s++) {
        }
        if (s->freq < MAX_FREQ - 9) {
          s->freq = static_cast<std::uint8_t>(s->freq + 2);
          c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 2);
        }
      } else {
        s = one_state(c);
        s->freq = static_cast<std::uint8_t>(s->freq + (s->freq < 32));
      }
    }
    if (successor(s)) break;
    set_successor(s, up_branch);
    order_fall_++;
  }

  // An offset up to the text position is not a context yet, so it is built now. create_successors
  // works from found_state_, which is switched for the call and then put back.
  if (successor(s) <= up_branch) {
    found_state_ = s;
    Context* succ = create_successors(false, nullptr, c);
    set_successor(s, succ == nullptr ? 0 : ref(succ));
    found_state_ = fs;
  }

  if (order_fall_ == 1 && c1 == max_context_) {
    set_successor(fs, successor(s));
    // Takes back the byte that update_model has just appended, as the found state no longer points
    // behind it. update_model does the same only when the two contexts differ, so the byte is
    // never removed twice.
    text_--;
  }
  if (successor(s) == 0) return nullptr;
  return ctx(successor(s));
}

// Learns the symbol in found_state_ after it was coded: strengthens it in the next shorter
// context, finds or builds the context to continue from, and adds the symbol to every context that
// escaped. Running out of memory at any point restarts the model and abandons the rest of the
// update.
void Model::update_model() {
  State* fs = found_state_;
  std::uint32_t f_successor = successor(fs);
  unsigned f_freq = fs->freq;
  std::uint8_t f_symbol = fs->symbol;
  State* s = nullptr;

  if (f_freq < MAX_FREQ / 4 && min_context_->suffix != 0) {
    Context* c = suffix_of(min_context_);
    if (c->num_stats == 0) {
      s = one_state(c);
      if (s->freq < 32) s->freq++;
    } else {
      s = stats_of(c);
      if (s->symbol != f_symbol) {
        do {
          s++;
        } while (s->symbol != f_symbol);
        // Moves the symbol up by at most one place, and s follows it because it is handed on
        // below.
        if (s[0].freq >= s[-1].freq) {
          State tmp = s[0];
          s[0] = s[-1];
          s[-1] = tmp;
          s--;
        }
      }
      if (s->freq < MAX_FREQ - 9) {
        s->freq = static_cast<std::uint8_t>(s->freq + 2);
        c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 2);
      }
    }
  }

  Context* c = max_context_;
  if (order_fall_ == 0 && f_successor) {
    // At full order with a known successor no context has escaped, so nothing is added to the text
    // or to other contexts.
    Context* cs = create_successors(true, s, min_context_);
    if (cs == nullptr) {
      restart_model();
      return;
    }
    set_successor(fs, ref(cs));
    max_context_ = cs;
    return;
  }

  *text_++ = f_symbol;
  // The position just after the symbol, where the next one will be stored, serves as successor
  // until a context is built there.
  std::uint32_t succ = ref(text_);
  if (text_ >= units_start_) {
    restart_model();
    return;
  }

  if (!f_successor) {
    Context* cs = reduce_order(s, min_context_);
    if (cs == nullptr) {
      restart_model();
      return;
    }
    f_successor = ref(cs);
  } else if (base_ + f_successor < units_start_) {
    // Anything below units_start_ lies in the text, so the successor has to be built before it can
    // become the current context.
    Context* cs = create_successors(false, s, min_context_);
    if (cs == nullptr) {
      restart_model();
      return;
    }
    f_successor = ref(cs);
  }

  if (--order_fall_ == 0) {
    // The order is back at its maximum, so the new states can link straight to the context and
    // need no text position.
    succ = f_successor;
    text_ -= (max_context_ != min_context_);
  }

  unsigned ns = min_context_->num_stats;
  unsigned s0 = min_context_->summ_freq - ns - f_freq;
  std::uint8_t flag = static_cast<std::uint8_t>(0x08 * (f_symbol >= 0x40));

  // Visits the contexts that did not know the symbol, from the longest down to the one that coded
  // it, which is left out.
  for (; c != min_context_; c = suffix_of(c)) {
    unsigned ns1 = c->num_stats;
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        // The stats array is full: grow it by one unit.
        unsigned old_nu = (ns1 + 1) >> 1;
        unsigned i = u2i(old_nu);
        // Moves only when the size index changes. Eight symbols fill 4 units and the ninth needs a
        // larger block; that block holds 6 units, so the eleventh fits without a move.
        if (i != u2i(old_nu + 1)) {
          void* p = alloc_units(i + 1);
          if (p == nullptr) {
            restart_model();
            return;
          }
          void* old_ptr = stats_of(c);
          std::memcpy(p, old_ptr, u2b(old_nu));
          insert_node(old_ptr, i);
          c->stats = ref(p);
        }
      }
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + (3 * ns1 + 1 < ns));
    } else {
      // A second symbol no longer fits inside the context, so both go into a one-unit array.
      State* s2 = static_cast<State*>(alloc_units(0));
      if (s2 == nullptr) {
        restart_model();
        return;
      }
      *s2 = *one_state(c);
      c->stats = ref(s2);
      if (s2->freq < MAX_FREQ / 4 - 1)
        s2->freq = static_cast<std::uint8_t>(s2->freq << 1);
      else
        s2->freq = MAX_FREQ - 4;
      // The escape's share starts from init_esc_, which the coder sets when a one-symbol context
      // misses.
      c->summ_freq = static_cast<std::uint16_t>(s2->freq + init_esc_ + (ns > 2));
    }
    // The ratio of cf to sf sets the new symbol's first frequency, from 1 to 7. With f_freq 2,
    // summ_freq 10 and s0 20, cf is 64 and sf 30, so the symbol starts at 2 and summ_freq rises to
    // 14.
    std::uint32_t cf = 2 * f_freq * (c->summ_freq + 6u);
    std::uint32_t sf = s0 + c->summ_freq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + cf);
    }
    State* s2 = stats_of(c) + ns1 + 1;
    set_successor(s2, succ);
    s2->symbol = f_symbol;
    s2->freq = static_cast<std::uint8_t>(cf);
    c->flags |= flag;
    c->num_stats = static_cast<std::uint8_t>(ns1 + 1);
  }
  max_context_ = min_context_ = ctx(f_successor);
}

}  // namespace orvex::ppmd::detail
