/*
 * Computes Huffman code lengths from symbol counts by merging the two lightest nodes of a heap
 * until one root is left. Nodes taken from the heap are appended to a list, and depths are then
 * read off that list from the root down. The order of equal nodes decides which symbols get which
 * length, so comparisons and heap steps affect the result.
 */
#include "deftrace/deflate/huffman_calc.h"

#include <algorithm>

#include "util/fault.h"

namespace orvex::deftrace {

namespace {

struct Node {
  bool leaf = true;
  std::uint32_t symbol = 0;
  std::uint32_t left = 0;   // list positions of the children (internal nodes)
  std::uint32_t right = 0;
  std::uint32_t weight = 0;
  std::uint32_t height = 0;
};

bool smaller(const Node& x, const Node& y) {
  // Equal weights favour the lower subtree, and full ties count as smaller. Changing <= to < would
  // alter the heap order and so the lengths.
  return x.weight < y.weight || (x.weight == y.weight && x.height <= y.height);
}

void sift_down(std::vector<Node>& heap, std::size_t i) {
  const std::size_t n = heap.size();
  Node v = heap[i];
  for (;;) {
    std::size_t j = 2 * i + 1;
    if (j >= n) break;
    if (j + 1 < n && smaller(heap[j + 1], heap[j])) ++j;
    if (smaller(v, heap[j])) break;
    heap[i] = heap[j];
    i = j;
  }
  heap[i] = v;
}

}  // namespace

std::vector<std::uint8_t> calc_huffman_bit_lengths(std::span<const std::uint16_t> counts, std::uint32_t max_length) {
  std::vector<Node> heap;
  std::uint32_t s_max = 0;
  for (std::uint32_t s = 0; s < counts.size(); ++s) {
    if (counts[s] != 0) {
      Node leaf;
      leaf.symbol = s;
      leaf.weight = counts[s];
      heap.push_back(leaf);
      s_max = s;
    }
  }
  if (heap.size() < 2) {
    // Reached with no symbol at all or with symbol 0 alone; a second symbol is added so that two
    // 1-bit codes exist.
    if (s_max == 0) return {1, 1};
    std::vector<std::uint8_t> out(s_max + 1, 0);
    out[0] = 1;
    out[s_max] = 1;
    return out;
  }
  const std::size_t leaves = heap.size();
  for (std::size_t i = leaves / 2; i-- > 0;) sift_down(heap, i);

  std::vector<Node> list;
  list.reserve(2 * leaves);
  Node parent;
  for (;;) {
    const bool two_left = heap.size() == 2;
    const Node n = heap.front();
    heap.front() = heap.back();
    heap.pop_back();
    if (!heap.empty()) sift_down(heap, 0);
    // The second lightest node is read but left in place, since the parent overwrites it below.
    // With two nodes left there is nothing more to merge, and the parent becomes the root.
    const Node m = heap.front();
    const std::uint32_t n_pos = static_cast<std::uint32_t>(list.size());
    list.push_back(n);
    list.push_back(m);
    parent = Node{};
    parent.leaf = false;
    parent.left = n_pos + 1;  // m
    parent.right = n_pos;     // n
    parent.weight = n.weight + m.weight;
    parent.height = std::max(n.height, m.height) + 1;
    if (two_left) break;
    heap.front() = parent;
    sift_down(heap, 0);
  }
  list.push_back(parent);

  // Depths: parents come after their children in the list.
  std::vector<std::uint32_t> depth(list.size(), 0);
  // Walking backwards meets each parent before its children, so its depth is final when they
  // receive theirs. The root is last in the list and keeps depth 0.
  for (std::size_t i = list.size(); i-- > 0;) {
    if (!list[i].leaf) {
      depth[list[i].left] = depth[i] + 1;
      depth[list[i].right] = depth[i] + 1;
    }
  }
  std::vector<std::uint8_t> out(s_max + 1, 0);
  std::vector<std::uint32_t> count(max_length + 1, 0);
  std::uint32_t overflow = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].leaf) continue;
    std::uint32_t d = depth[i];
    if (d > max_length) {
      d = max_length;
      ++overflow;
    }
    ++count[d];
    out[list[i].symbol] = static_cast<std::uint8_t>(d);
  }
  if (overflow > 0) {
    while (overflow > 0) {
      std::uint32_t b = max_length - 1;
      while (b > 0 && count[b] == 0) --b;
      ORVEX_CHECK(b > 0);
      --count[b];
      count[b + 1] += 2;
      --count[max_length];
      overflow = overflow >= 2 ? overflow - 2 : 0;
    }
    // Least weight first gets the longest remaining length.
    std::uint32_t b = max_length;
    // Leaves appear in the order they left the heap, and b only moves down, so lengths never grow
    // along the list. The lengths stored earlier are all replaced here.
    for (const Node& node : list) {
      if (!node.leaf) continue;
      while (b > 0 && count[b] == 0) --b;
      ORVEX_CHECK(b > 0);
      out[node.symbol] = static_cast<std::uint8_t>(b);
      --count[b];
    }
  }
  return out;
}

}  // namespace orvex::deftrace
