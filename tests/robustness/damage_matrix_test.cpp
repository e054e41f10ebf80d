// The damage matrix: real archives of each method, plain and encrypted (with
// filtered entries when sox and ImageMagick are installed), truncated at record
// chunk and block-frame boundaries and at a spread of offsets, and with one bit flipped at
// a spread of offsets. `t`, `l`, `x` and `p` must end with an orderly error and
// its exit code (Damaged 3, WrongPassword 11; Fatal 2 only for header bytes),
// never a crash, a hang or an internal fault; `x` must leave no partial file
// and write nothing outside its destination.
#include <gtest/gtest.h>

#include <set>

#include "robust_support.h"
#include "util/bytes.h"

namespace orvex::robustness {
namespace {

using testing_support::TempTree;

struct ArchiveKind {
  const char* name;
  const char* level;
  bool encrypted;
};

const ArchiveKind KINDS[] = {
    {"store", "-m0", false}, {"zstd", "-m1", false}, {"block", "-m5", false},
    {"store_enc", "-m0", true}, {"zstd_enc", "-m1", true}, {"block_enc", "-m5", true},
};

enum class Damage { Truncate, Flip };

struct Case {
  Damage damage;
  std::size_t offset;  // truncation length, or the flipped byte
};

// Offsets after which a record of a stored archive begins (file offsets).
std::vector<std::size_t> store_record_boundaries(const std::string& a) {
  std::vector<std::size_t> out;
  std::size_t pos = 12;
  while (pos < a.size()) {
    out.push_back(pos);
    const auto* p = reinterpret_cast<const std::uint8_t*>(a.data());
    const std::uint8_t type = p[pos];
    if (type == 0 || pos + 3 > a.size()) break;
    std::size_t q = pos + 3 + load_le16(p + pos + 1) + 12;
    if (type == 2) {
      pos = q;
      continue;
    }
    if (type != 1 || q + 8 > a.size()) break;  // stored archives have no filtered entries
    const std::uint64_t size = load_le64(p + q);
    out.push_back(q + 8);             // the data
    out.push_back(q + 8 + size);      // the CRC
    pos = q + 8 + size + 4;
  }
  return out;
}

// The boundaries of the encrypted chunks (each a 4-byte length and its bytes).
std::vector<std::size_t> chunk_boundaries(const std::string& a) {
  std::vector<std::size_t> out;
  std::size_t pos = 59;
  const auto* p = reinterpret_cast<const std::uint8_t*>(a.data());
  while (pos + 4 <= a.size()) {
    out.push_back(pos);
    out.push_back(pos + 2);  // inside the length
    out.push_back(pos + 4);  // after the length
    pos += 4 + load_be32(p + pos);
  }
  return out;
}

// The boundaries of the block stream of an unencrypted method-2 archive: each
// block's tag, its parameters and every frame (u32 length and its bytes).
std::vector<std::size_t> block_boundaries(const std::string& a) {
  std::vector<std::size_t> out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(a.data());
  std::size_t pos = 12;
  while (pos < a.size()) {
    out.push_back(pos);
    const std::uint8_t tag = p[pos++];
    if (tag == 0 || tag > 3) break;
    pos += tag == 2 ? 7 : tag == 3 ? 6 : 0;
    for (;;) {
      if (pos + 4 > a.size()) return out;
      out.push_back(pos);
      const std::uint32_t len = load_le32(p + pos);
      pos += 4 + len;
      if (len == 0) break;
    }
  }
  return out;
}

class DamageMatrix : public testing::TestWithParam<ArchiveKind> {
 protected:
  void SetUp() override {
    const ArchiveKind& k = GetParam();
    input_ = tree_.path("input");
    make_input_tree(input_);
    archive_ = tree_.path("good.orv");
    std::vector<std::string> args = {"a", "-q", k.level, archive_, input_};
    if (k.encrypted) args.insert(args.begin() + 2, "-p");
    OrvexRun r = run_orvex(args);
    ASSERT_EQ(r.code, 0) << r.err;
    good_ = read_file(archive_);
    ASSERT_GT(good_.size(), 100u);
    for (const auto& [rel, content] : files_under(input_)) contents_.insert(content);
    OrvexRun t = run_orvex({"t", "-q", archive_});
    ASSERT_EQ(t.code, 0) << t.err;
  }

  std::vector<Case> cases() const {
    const ArchiveKind& k = GetParam();
    std::set<std::size_t> cuts = {0, 5, 11, 12};
    if (k.encrypted) {
      cuts.insert({30, 58, 59});
      for (auto b : chunk_boundaries(good_)) cuts.insert(b);
    } else if (std::string(k.level) == "-m0") {
      for (auto b : store_record_boundaries(good_)) cuts.insert(b);
    } else if (std::string(k.level) == "-m5") {
      for (auto b : block_boundaries(good_)) cuts.insert(b);
    }
    const int spread = k.encrypted ? 3 : 5;  // a key derivation per encrypted run
    for (int i = 1; i <= spread; ++i) cuts.insert(good_.size() * i / (spread + 1));
    cuts.insert(good_.size() - 1);
    std::vector<Case> out;
    for (auto c : cuts)
      if (c < good_.size()) out.push_back({Damage::Truncate, c});
    std::set<std::size_t> flips = {0, 8, 9, 10, 11};
    if (k.encrypted) flips.insert({12, 33, 58, 59, 63});
    for (int i = 1; i <= spread + 2; ++i) flips.insert(good_.size() * i / (spread + 3) + i);
    flips.insert(good_.size() - 1);
    for (auto f : flips)
      if (f < good_.size()) out.push_back({Damage::Flip, f});
    return out;
  }

  // The exit codes a damaged archive may give for this case.
  std::set<int> allowed(const Case& c) const {
    const ArchiveKind& k = GetParam();
    if (c.damage == Damage::Truncate) return {3, 11};
    const std::size_t header = k.encrypted ? 59 : 12;
    // The version byte: version 2 is an older format this reader still takes.
    if (c.offset == 8) return {0, 2, 3, 11};
    if (c.offset < header) return {2, 3, 11};
    if (k.encrypted) return {3, 11};
    // A stored archive has no checksum over names, times and modes: a flip
    // there reads as a valid (different) archive.
    if (std::string(k.level) == "-m0") return {0, 3};
    return {3};
  }

  TempTree tree_;
  std::string input_, archive_, good_;
  std::set<std::string> contents_;
};

TEST_P(DamageMatrix, EveryCommandEndsInAnOrderlyError) {
  const auto all = cases();
  const std::string bad = tree_.path("bad.orv");
  write_file(bad, good_);
  const auto outside_before = paths_under(tree_.root());
  std::map<int, int> tally;
  int runs = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    std::string damaged = good_;
    if (c.damage == Damage::Truncate) damaged.resize(c.offset);
    else damaged[c.offset] = char(damaged[c.offset] ^ (1 << (c.offset % 8)));
    write_file(bad, damaged);
    const std::string label = std::string(c.damage == Damage::Truncate ? "truncated at " : "bit flipped at ") +
                              std::to_string(c.offset) + " of " + std::to_string(good_.size());
    const std::set<int> ok = allowed(c);
    // Plain archives: t and x on every case, l and p on every other one.
    // Encrypted ones (a full key derivation per run): two of the four in turn.
    std::vector<std::string> commands;
    if (!GetParam().encrypted) commands = {"t", "x", i % 2 == 0 ? "l" : "p"};
    else commands = {i % 2 == 0 ? "x" : "t", i % 2 == 0 ? "l" : "p"};
    for (const auto& cmd : commands) {
      const std::string dest = tree_.path("dest");
      std::vector<std::string> args = {cmd, bad};
      if (cmd == "x") args = {"x", "-q", "-o+", bad, "-d", dest};
      if (cmd == "t") args = {"t", "-q", bad};
      OrvexRun r = run_orvex(args, 30000);
      ++runs;
      ++tally[r.code];
      std::string what;
      EXPECT_FALSE(abnormal(r, what)) << cmd << ", " << label << ": " << what << "\n" << r.err;
      EXPECT_TRUE(ok.count(r.code)) << cmd << ", " << label << ": exit " << r.code << "\n" << r.err;
      if (r.code == 3 || r.code == 11 || r.code == 2) {
        EXPECT_TRUE(r.err.starts_with("ERROR: ") || r.err.find("\nERROR: ") != std::string::npos)
            << cmd << ", " << label << ": " << r.err;
      }
      if (r.code == 11) {
        EXPECT_NE(r.err.find("Wrong password, or the archive is damaged / has been tampered with."),
                  std::string::npos)
            << cmd << ", " << label << ": " << r.err;
      }
      if (cmd == "x") {
        // Only whole files: each one kept has the content of an input file.
        for (const auto& [rel, content] : files_under(dest))
          EXPECT_TRUE(contents_.count(content)) << label << ": partial or wrong file kept: " << rel;
        remove_tree(dest);
        // Nothing written beside the destination.
        auto now = paths_under(tree_.root());
        EXPECT_EQ(now, outside_before) << label << ": extraction wrote outside its destination";
      }
    }
  }
  std::string summary;
  for (auto [code, n] : tally) summary += " exit " + std::to_string(code) + ": " + std::to_string(n) + ";";
  std::printf("[damage] %s: %zu cases, %d runs;%s\n", GetParam().name, all.size(), runs, summary.c_str());
}

// Hostile names: extraction writes nothing outside its destination, whatever
// the names say, and ends in order.
TEST(HostileNames, ExtractionStaysInside) {
  TempTree tree;
  const std::string archive = tree.path("hostile.orv");
  write_file(archive, stored_archive({{"../escape1", "a"},
                                      {"/tmp-abs-escape", "b"},
                                      {"ok/../../escape2", "c"},
                                      {"ok/./fine.txt", "d"},
                                      {"ok//double", "e"},
                                      {"..", "f"},
                                      {"ok/..", "g"},
                                      {"C:/drive", "h"},
                                      {"ok\\..\\..\\back", "i"},
                                      {"ok/\x1b[2Jname", "j"}}));
  const auto before = paths_under(tree.root());
  for (const char* cmd : {"x", "e"}) {
    const std::string dest = tree.path("dest");
    OrvexRun r = run_orvex({cmd, "-q", "-o+", archive, "-d", dest});
    std::string what;
    EXPECT_FALSE(abnormal(r, what)) << cmd << ": " << what << "\n" << r.err;
    EXPECT_LE(r.code, 3) << cmd << ": " << r.err;
    remove_tree(dest);
    EXPECT_EQ(paths_under(tree.root()), before) << cmd << " wrote outside its destination";
  }
  EXPECT_FALSE(platform::path_exists("/tmp-abs-escape"));
}

INSTANTIATE_TEST_SUITE_P(Methods, DamageMatrix, testing::ValuesIn(KINDS),
                         [](const testing::TestParamInfo<ArchiveKind>& info) { return info.param.name; });

}  // namespace
}  // namespace orvex::robustness
