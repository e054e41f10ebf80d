// KeptObjects: what is given back is taken again, most recent first, and no
// more than the limit is kept; the rest, and what is kept at the end, is
// destroyed exactly once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "util/kept_objects.h"

namespace orvex {
namespace {

struct Counted {
  explicit Counted(int id, int& alive) : id(id), alive(alive) { ++alive; }
  ~Counted() { --alive; }
  int id;
  int& alive;
};

TEST(KeptObjectsTest, KeepsUpToTheLimitAndHandsBackTheLatestFirst) {
  int alive = 0;
  {
    KeptObjects<Counted> kept(2);
    EXPECT_EQ(kept.take(), nullptr);
    kept.give(nullptr);
    EXPECT_EQ(kept.take(), nullptr);
    for (int id = 1; id <= 3; ++id) kept.give(std::make_unique<Counted>(id, alive));
    EXPECT_EQ(alive, 2);  // the third was over the limit
    auto second = kept.take();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->id, 2);
    kept.give(std::move(second));
    auto again = kept.take();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 2);
    auto first = kept.take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(kept.take(), nullptr);
    kept.give(std::move(first));
    EXPECT_EQ(alive, 2);  // one kept, one held here
  }
  EXPECT_EQ(alive, 0);
}

TEST(KeptObjectsTest, ThreadsShareIt) {
  KeptObjects<int> kept(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&kept] {
      for (int i = 0; i < 1000; ++i) {
        auto p = kept.take();
        if (!p) p = std::make_unique<int>(0);
        ++*p;
        kept.give(std::move(p));
      }
    });
  }
  for (auto& t : threads) t.join();
  int uses = 0;
  while (auto p = kept.take()) uses += *p;
  EXPECT_EQ(uses, 4000);  // never more than four alive, none lost
}

}  // namespace
}  // namespace orvex
