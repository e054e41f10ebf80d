// A few objects of one kind kept for reuse by any thread: the fuzz build
// hands a coder's context (and the large buffers it holds) from one input to
// the next instead of allocating and freeing them thousands of times a
// second. take() is empty when nothing is kept; give() keeps at most the
// limit and drops the rest.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace orvex {

template <class T, class Deleter = std::default_delete<T>>
class KeptObjects {
 public:
  using Ptr = std::unique_ptr<T, Deleter>;

  explicit KeptObjects(std::size_t limit) : limit_(limit) {}

  Ptr take() {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return Ptr(nullptr, Deleter());
    Ptr p = std::move(kept_.back());
    kept_.pop_back();
    return p;
  }

  void give(Ptr p) {
    if (!p) return;
    std::lock_guard lock(mutex_);
    if (kept_.size() < limit_) kept_.push_back(std::move(p));
    // else p is dropped here
  }

 private:
  std::mutex mutex_;
  std::vector<Ptr> kept_;
  const std::size_t limit_;
};

}  // namespace orvex
