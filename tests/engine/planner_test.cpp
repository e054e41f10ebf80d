/*
 * Checks how a list of scanned entries becomes a block plan. Each entry is classed as text or
 * binary with a size, the groups are sorted, their totals choose dictionary and memory sizes, and
 * a trial on a sample picks the codec for text. These steps are tested one at a time and then
 * together on real files. The plan refers to entries by index and carries a spec only where a new
 * block begins. PROGRESS is shared, so its counter and cancel flag outlast the test that changes
 * them.
 */
#include "engine/planner.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvex {
namespace {

using test::Bytes;
constexpr std::uint64_t MIB = 1048576;

TEST(Planner, ThreadSlicing) {
  struct Case {
    std::size_t count;
    std::uint64_t threads;
    std::size_t want_threads, want_slice;
  } cases[] = {
      {10, 0, 1, 10}, {100, 8, 8, 13}, {17, 16, 9, 2}, {5, 4, 3, 2},
      {1, 8, 1, 1},   {1000, 64, 16, 63}, {3, 1, 1, 3},
  };
  // Threads are held between 1 and 16, the slice is the count divided by them and rounded up, and
  // threads left without work are dropped. 17 entries on 16 threads give slices of 2, which 9
  // threads use up.
  for (const auto& c : cases) {
    auto s = classification_slices(c.count, c.threads);
    EXPECT_EQ(s.threads, c.want_threads) << c.count << "/" << c.threads;
    EXPECT_EQ(s.slice, c.want_slice) << c.count << "/" << c.threads;
  }
  // The last of 100 entries over 8 threads gets 9.
  EXPECT_EQ(100 - 7 * classification_slices(100, 8).slice, 9u);
}

Bytes with(std::size_t n, std::uint8_t fill, std::size_t k, std::uint8_t special) {
  Bytes b(n, fill);
  // Special bytes go to indices 0, 3, 6 and so on, so (k - 1) * 3 must be below n. With n = 100
  // the count k is also the percentage.
  for (std::size_t i = 0; i < k; ++i) b[i * 3] = special;
  return b;
}

TEST(Planner, ClassifyThresholds) {
  // In 100 bytes, one control byte or 30 bytes from 0x80 up still pass as text; two or 31 do not,
  // and a single zero byte is enough for binary. Tab, carriage return and form feed are free,
  // while 0x0B and 0x7F count as control bytes. With recompression on, a complete signature
  // multiplies the size by six: 3 becomes 18 and 7 becomes 42. The product stops at the largest
  // 64-bit value instead of wrapping.
  struct Case {
    Bytes prefix;
    std::uint64_t size;
    bool recompression;
    BlockClass want;
  } cases[] = {
      {with(100, 'a', 1, 0x01), 100, false, {true, 100}},
      {with(100, 'a', 2, 0x01), 100, false, {false, 100}},
      {with(100, 'a', 2, 0x7F), 100, false, {false, 100}},
      {with(100, 'a', 30, 0x80), 100, false, {true, 100}},
      {with(100, 'a', 31, 0xFF), 100, false, {false, 100}},
      {with(100, 'a', 1, 0x00), 100, false, {false, 100}},
      {with(100, 'a', 20, '\t'), 100, false, {true, 100}},
      {with(100, 'a', 20, '\r'), 100, false, {true, 100}},
      {with(100, 'a', 20, '\f'), 100, false, {true, 100}},
      {with(100, 'a', 2, 0x0B), 100, false, {false, 100}},
      {Bytes{0x1F, 0x8B}, 2, true, {false, 2}},
      {Bytes{0x1F, 0x8B, 0x08}, 3, true, {false, 18}},
      {Bytes{0x1F, 0x8B, 0x08}, 3, false, {false, 3}},
      {Bytes{0x50, 0x4B, 0x03, 0x04}, 10 * MIB, true, {false, 60 * MIB}},
      {Bytes{'%', 'P', 'D', 'F', '-', '1'}, 7, true, {false, 42}},
      {Bytes{'%', 'P', 'D', 'F'}, 4, true, {true, 4}},
      {Bytes{0x50, 0x4B, 0x03, 0x04}, ~std::uint64_t(0) / 2, true, {false, ~std::uint64_t(0)}},
      {Bytes{}, 0, false, {false, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_prefix(c.prefix, c.size, c.recompression), c.want);
}

TEST(Planner, ClassifyFiles) {
  test::TempDir dir;
  std::vector<ScanEntry> entries = {
      {dir.write("empty", Bytes{}), "empty", 0, 0, 0644, false},
      {dir.path() + "/missing", "missing", 0, 77, 0644, false},
      {dir.path(), "folder", 0, 0, 0755, true},
      {dir.write("t.txt", std::string(5000, 'x')), "t.txt", 0, 1, 0644, false},
      {"/usr/lib/x86_64-linux-gnu/libz.so.1", "libz", 0, 0, 0644, false},
  };
  std::vector<BlockClass> classes(entries.size());
  PROGRESS.entries_done.store(0);
  classify_files_worker(entries, classes, true, {});
  EXPECT_EQ(classes[0], (BlockClass{false, 0}));
  // A file that cannot be opened gets size 0, not the scanned 77, and the pass goes on.
  EXPECT_EQ(classes[1], (BlockClass{false, 0}));
  EXPECT_EQ(classes[2], (BlockClass{false, 0}));
  EXPECT_EQ(classes[3], (BlockClass{true, 5000}));  // the size on disk, not the scanned one
  EXPECT_FALSE(classes[4].is_text);
  EXPECT_GT(classes[4].size, 10000u);
  EXPECT_EQ(PROGRESS.entries_done.load(), 4u);  // the folder does not count
  // A media probe turns text candidates into binary ones.
  classify_files_worker(entries, classes, true, [](platform::File&, std::uint64_t) { return true; });
  EXPECT_EQ(classes[3], (BlockClass{false, 5000}));
}

TEST(Planner, DictionaryLadder) {
  struct Case {
    std::uint64_t total;
    std::uint32_t dict;
  } cases[] = {{0, 1 * MIB},           {1 * MIB, 1 * MIB},        {1 * MIB + 1, 2 * MIB},
               {2 * MIB, 2 * MIB},     {3 * MIB, 4 * MIB},        {8 * MIB, 8 * MIB},
               {64 * MIB, 64 * MIB},   {64 * MIB + 1, 128 * MIB}, {~std::uint64_t(0), 128 * MIB}};
  // The result is the smallest power of two in MiB that holds the total, kept between 1 and 128
  // MiB: 3 MiB takes 4, and one byte over 64 MiB takes 128.
  for (const auto& c : cases) EXPECT_EQ(lzma2_dictionary_for(c.total), c.dict) << c.total;
}

TEST(Planner, MemoryLadder) {
  struct Case {
    std::uint64_t total;
    std::uint32_t memory;
  } cases[] = {{0, 16 * MIB},
               {16 * MIB / 12, 16 * MIB},
               {16 * MIB / 12 + 1, 32 * MIB},
               {32 * MIB / 12 + 1, 64 * MIB},
               {128 * MIB / 12, 128 * MIB},
               {128 * MIB / 12 + 1, 192 * MIB},
               {1ull << 40, 192 * MIB},
               {~std::uint64_t(0) / 11, 192 * MIB}};
  // The step chosen is the first of 16, 32, 64, 128 and 192 MiB that holds twelve times the total.
  // 1398101 * 12 = 16777212 fits 16 MiB; one byte more needs 16777224 and so takes 32. Twelve
  // times the last total exceeds 64 bits, and the top step must still come out.
  for (const auto& c : cases) EXPECT_EQ(ppmd_memory_for(c.total), c.memory) << c.total;
}

std::vector<std::string> sorted_names(const std::vector<ScanEntry>& entries) {
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < entries.size(); ++i) group.push_back(i);
  sort_block_group(group, entries);
  std::vector<std::string> names;
  for (auto i : group) names.push_back(entries[i].stored_name);
  return names;
}

TEST(Planner, SortOrder) {
  auto e = [](std::string name, bool dir = false) { return ScanEntry{"", std::move(name), 0, 0, 0644, dir}; };
  // Upper and lower case count as the same extension: b.TXT stands beside a.txt, and md comes
  // before txt.
  EXPECT_EQ(sorted_names({e("b.TXT"), e("a.txt"), e("c.md"), e("z", true)}),
            (std::vector<std::string>{"z", "c.md", "a.txt", "b.TXT"}));
  // Extension after the last dot of the file name only; a leading dot is no extension;
  // equal keys keep their order by the stored name, then by position.
  EXPECT_EQ(sorted_names({e("d/x.c"), e("a.b/README"), e(".bashrc"), e("c/x.c"), e("q/Y.C"), e("p/x.c")}),
            (std::vector<std::string>{".bashrc", "a.b/README", "c/x.c", "d/x.c", "p/x.c", "q/Y.C"}));
  // Bytes above 0x7F sort after ASCII; a proper prefix first.
  EXPECT_EQ(sorted_names({e("\xC3\xA9.txt"), e("z.txt"), e("zz.txt"), e("z.tx")}),
            (std::vector<std::string>{"z.tx", "z.txt", "zz.txt", "\xC3\xA9.txt"}));
}

TEST(Planner, TextTrialPicksPpmdOnATie) {
  EngineSpec p = EngineSpec::ppmd(8, 16 * MIB), l = EngineSpec::lzma2(MIB, 4, 0, 0);
  IoError err = io_error(IoErrorKind::Other, "x");
  EXPECT_EQ(pick_text_spec(p, std::uint64_t(100), l, std::uint64_t(100)), p);
  EXPECT_EQ(pick_text_spec(p, std::uint64_t(100), l, std::uint64_t(99)), l);
  EXPECT_EQ(pick_text_spec(p, std::uint64_t(99), l, std::uint64_t(100)), p);
  // LZMA2 is chosen only when both trials succeeded and its result is strictly smaller. Even a
  // result of 1 does not win against a failed PPMd trial.
  EXPECT_EQ(pick_text_spec(p, err, l, std::uint64_t(1)), p);
  EXPECT_EQ(pick_text_spec(p, std::uint64_t(100), l, err), p);
}

TEST(Planner, SampleWalks) {
  test::TempDir dir;
  // One file: its first MiB four times.
  Bytes big = test::text_bytes(3 * MIB, 1);
  std::vector<ScanEntry> one = {{dir.write("big.txt", big), "big.txt", 0, big.size(), 0644, false}};
  // Four walks of at most 1 MiB each start at positions 0, n/4, 2n/4 and 3n/4, rounded down. With
  // one file all four start at 0.
  Bytes sample = sample_text_group({0}, one);
  ASSERT_EQ(sample.size(), 4 * MIB);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + MIB, sample.begin() + k * MIB)) << k;
  }
  // Five small files: walks from positions 0, 1, 2 and 3 to the end.
  std::vector<ScanEntry> five;
  for (int i = 0; i < 5; ++i) {
    std::string n(1, 'f');
    n.push_back(char('0' + i));
    five.push_back({dir.write(n, std::string(1, char('a' + i))), n, 0, 1, 0644, false});
  }
  sample = sample_text_group({0, 1, 2, 3, 4}, five);
  EXPECT_EQ(std::string(sample.begin(), sample.end()), "abcde" "bcde" "cde" "de");
  // A file that cannot be opened is skipped (six entries: walks from 0, 1, 3, 4).
  five.push_back({dir.path() + "/gone", "gone", 0, 1, 0644, false});
  // The missing entry is at position 1, so the walks from 0 and 1 pass over it, giving abcde and
  // bcde. Position 3 holds entry 2 and position 4 holds entry 3, giving cde and de.
  sample = sample_text_group({0, 5, 1, 2, 3, 4}, five);
  EXPECT_EQ(std::string(sample.begin(), sample.end()), "abcde" "bcde" "cde" "de");
}

struct PlanRun {
  std::vector<PlanStep> steps;
  std::string out;
};

PlanRun run_plan(const std::vector<ScanEntry>& entries, bool quiet, std::uint64_t threads) {
  PlanRun run;
  BlockLineSink lines;
  if (!quiet) lines = [&](const std::string& line) -> Status {
    run.out += line;
    return {};
  };
  auto r = plan_blocks(entries, lines, true, threads);
  EXPECT_EQ(r.index(), 0u);
  if (r.index() == 0) run.steps = std::get<0>(r);
  return run;
}

TEST(Planner, PlansGroupsAndBlockLines) {
  test::TempDir dir;
  Bytes license = test::read_file("/usr/share/common-licenses/GPL-3");
  std::vector<ScanEntry> entries = {
      {dir.write("b.TXT", license), "docs/b.TXT", 0, 0, 0644, false},
      {"/usr/lib/x86_64-linux-gnu/libz.so.1", "lib/libz.so.1", 0, 0, 0644, false},
      {dir.path(), "docs", 0, 0, 0755, true},
      {dir.write("a.txt", std::string("hello\n")), "docs/a.txt", 0, 0, 0644, false},
      {dir.write("c.md", std::string("# title\n")), "docs/c.md", 0, 0, 0644, false},
  };
  auto run = run_plan(entries, false, 3);
  std::uint64_t bin_total = test::read_file("/usr/lib/x86_64-linux-gnu/libz.so.1").size();
  // The line expected below names a 1 MiB dictionary, which holds only while the library is no
  // larger than that.
  ASSERT_LE(bin_total, MIB);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Binary block: 2 entries, LZMA2, 1 MiB dictionary\n");
  std::vector<std::uint64_t> order;
  for (const auto& s : run.steps) order.push_back(s.index);
  // The binary group comes first with the folder and the library. The text group follows by
  // extension, md before txt, and then by stored name, docs/a.txt before docs/b.TXT.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 1, 4, 3, 0}));
  ASSERT_EQ(run.steps.size(), 5u);
  // A spec marks the start of a block, so only the first step of each group has one: step 0 for
  // the two binary entries and step 2 for the three text files.
  EXPECT_EQ(run.steps[0].block, EngineSpec::lzma2(MIB, 3, 0, 2));
  EXPECT_FALSE(run.steps[1].block.has_value());
  ASSERT_TRUE(run.steps[2].block.has_value());
  EXPECT_FALSE(run.steps[3].block.has_value());
  EXPECT_FALSE(run.steps[4].block.has_value());
  const EngineSpec text = *run.steps[2].block;
  EXPECT_TRUE(text == EngineSpec::ppmd(8, 16 * MIB) || text == EngineSpec::lzma2(MIB, 4, 0, 0));
  EXPECT_NE(run.out.find("Text block:   3 files, " + describe_engine(text) + "\n"), std::string::npos);
  EXPECT_EQ(PROGRESS.entries_done.load(), 4u);

  // Quiet prints nothing; the thread count changes nothing.
  auto quiet = run_plan(entries, true, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.steps, run.steps);
  EXPECT_EQ(run_plan(entries, true, 0).steps, run.steps);
  EXPECT_EQ(run_plan(entries, true, 64).steps, run.steps);
}

TEST(Planner, OneGroupOnly) {
  test::TempDir dir;
  std::vector<ScanEntry> bin = {{dir.path(), "d", 0, 0, 0755, true},
                                {dir.write("x.bin", Bytes{0, 1, 2}), "d/x.bin", 0, 3, 0644, false}};
  auto run = run_plan(bin, false, 2);
  // Comparing the whole output also proves that an empty text group prints no line.
  EXPECT_EQ(run.out, "Binary block: 2 entries, LZMA2, 1 MiB dictionary\n");
  ASSERT_EQ(run.steps.size(), 2u);
  EXPECT_TRUE(run.steps[0].block.has_value());
  std::vector<ScanEntry> text = {{dir.write("x.txt", std::string("text\n")), "x.txt", 0, 5, 0644, false}};
  run = run_plan(text, false, 2);
  EXPECT_EQ(run.out.rfind("Text block:   1 files, ", 0), 0u);
  ASSERT_EQ(run.steps.size(), 1u);
  EXPECT_TRUE(run.steps[0].block.has_value());
}

TEST(Planner, CancelFailsThePlan) {
  std::vector<ScanEntry> entries = {{"/usr/share/common-licenses/GPL-3", "GPL-3", 0, 0, 0644, false}};
  PROGRESS.cancel.store(1);
  auto r = plan_blocks(entries, {}, false, 4);
  // The flag is cleared before the assertions, since a failed ASSERT leaves the test at once and
  // would keep later plans in this process cancelled.
  PROGRESS.cancel.store(0);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r).error_class, ErrorClass::Fatal);
  EXPECT_EQ(std::get<1>(r).message, "Cancelled.");
}

TEST(Planner, SingleBlockPlan) {
  auto steps = plan_single_block(3);
  ASSERT_EQ(steps.size(), 3u);
  // The entries stay in their given order and no step carries a spec, not even the first.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[i].index, i);
    EXPECT_FALSE(steps[i].block.has_value());
  }
}

}  // namespace
}  // namespace orvex
