// Encoding of independent blocks on several threads. Each worker takes the
// next block index from an atomic counter and writes only its own result
// slot, so no other state is shared; the results are collected in block
// order, which keeps the bytes independent of the thread count.
#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "oac/oac.h"

namespace orvex {

Result<std::vector<std::vector<std::uint8_t>>> oac_encode_blocks_checked(
    std::span<const OacSamples> blocks, unsigned bits, unsigned effort, unsigned threads) {
  std::vector<std::optional<Result<std::vector<std::uint8_t>>>> results(blocks.size());
  std::vector<std::exception_ptr> faults(blocks.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= blocks.size()) return;
      try {
        results[i].emplace(oac_encode_block_checked(blocks[i], bits, effort));
      } catch (...) {
        faults[i] = std::current_exception();
      }
    }
  };
  const std::size_t workers = std::min<std::size_t>(threads == 0 ? 1 : threads, blocks.size());
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    try {
      for (std::size_t t = 0; t < workers; ++t) pool.emplace_back(work);
    } catch (...) {
      // A thread that cannot be started: finish with the ones running.
      for (auto& th : pool) th.join();
      throw;
    }
    for (auto& th : pool) th.join();
  }
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (faults[i]) std::rethrow_exception(faults[i]);
    if (!*results[i]) return std::move(*results[i]).error();
    out.push_back(std::move(*results[i]).value());
  }
  return out;
}

}  // namespace orvex
