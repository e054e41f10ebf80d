// The archive operations as a library: selection by exact name, cancel inside
// a large entry, progress of every operation, warnings to the caller's sink,
// and silence on the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "ops/ops.h"
#include "ops_support.h"
#include "platform/system.h"
#include "util/name_match.h"

namespace orvex {
namespace {

using namespace ops_test;

// ---- selection as a value ------------------------------------------------------

struct SelectCase {
  const char* what;
  EntrySelection selection;
  const char* name;
  bool selected;
};

// Each row pairs one selection with one name. The same text "br/a[1].txt" goes through both kinds:
// as a pattern the brackets are a character set, so it takes a1.txt and not itself; as an exact
// name they are plain characters and the answers swap. The docs rows fix the border of the folder
// rule, which needs a '/' after the folder's name and the same case.
TEST(EntrySelectionTest, ExactNamesAndPatternsFollowTheirOwnRules) {
  const std::vector<SelectCase> cases = {
      {"pattern a[1] is a set", EntrySelection::patterns({"br/a[1].txt"}, {}), "br/a1.txt", true},
      {"pattern a[1] is not itself", EntrySelection::patterns({"br/a[1].txt"}, {}), "br/a[1].txt", false},
      {"exact a[1] is itself", exact_names({"br/a[1].txt"}), "br/a[1].txt", true},
      {"exact a[1] is no set", exact_names({"br/a[1].txt"}), "br/a1.txt", false},
      {"exact is case-sensitive", exact_names({"br/A.txt"}), "br/a.txt", false},
      {"exact ignores the folder's slash", exact_names({"docs"}), "docs/", true},
      {"exact without folders", exact_names({"docs"}), "docs/a.txt", false},
      {"folder rule takes what is below", exact_names({"docs"}, true), "docs/a.txt", true},
      {"folder rule, deeper", exact_names({"docs"}, true), "docs/sub/b.txt", true},
      {"folder rule keeps docs2", exact_names({"docs"}, true), "docs2/a.txt", false},
      {"folder rule keeps Docs", exact_names({"docs"}, true), "Docs/a.txt", false},
      {"inner folder", exact_names({"a/b"}, true), "a/b/c", true},
      {"not a parent", exact_names({"a/b"}, true), "a/bc/d", false},
      {"empty set", exact_names({}), "a.txt", false},
      {"no names: everything", EntrySelection::patterns({}, {}), "x/y", true},
      {"exclusion wins", EntrySelection::patterns({"*.txt"}, {"b*"}), "dir/b.txt", false},
      {"default selects all", EntrySelection(), "anything", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.selection.selects(c.name), c.selected) << c.what;
}

// A name that the prefix does not fit comes back unchanged, not as an error. The fit ignores the
// case of ASCII letters, so "photos/2019/" cuts "Photos/2019/a.jpg" down to "a.jpg", while the two
// UTF-8 forms of an accented letter stay different. A name equal to the prefix is kept whole,
// since cutting it would leave an empty name.
TEST(EntrySelectionTest, LeadingFolderIsCutOnlyWhenItFits) {
  struct Cut {
    const char* name;
    const char* prefix;
    const char* expect;
  };
  const std::vector<Cut> cuts = {
      {"Photos/2019/a.jpg", "photos/2019/", "a.jpg"},
      {"Music/b.mp3", "photos/2019/", "Music/b.mp3"},
      {"photos/2019/", "photos/2019/", "photos/2019/"},  // not longer than the prefix
      {"ab", "abc/", "ab"},
      {"caf\xc3\xa9/x", "caf\xc3\x89/", "caf\xc3\xa9/x"},  // only ASCII letters fold
      {"x.txt", "", "x.txt"},
  };
  for (const auto& c : cuts) EXPECT_EQ(cut_leading_folder(c.name, c.prefix), c.expect) << c.name;
}

// NamePatternSet must give the same answer as asking name_matches about one pattern after the
// other. The patterns mix plain names, a trailing slash, a backslash, an empty one and wildcards,
// so a shortcut for plain names is compared with the matcher on its edge cases too.
TEST(NamePatternSetTest, PlainNamesLookedUpMatchAsTheMatcherDoes) {
  const std::vector<std::string> patterns = {"docs", "DOCS/B.txt", "a.TXT", "x/y/", "sub\\deep", "", "*.log",
                                             "r?.md", "caf\xc3\xa9", "[ab].c"};
  const std::vector<std::string> names = {"docs",      "docs/a.txt", "Docs/B.txt", "docs2/a.txt", "q/a.txt",
                                          "a.txt",     "x/y",        "x/y/z",      "sub/deep/k",  "w.log",
                                          "r1.md",     "caf\xc3\xa9", "CAF\xc3\xa9", "b.c",        "docs/",
                                          "deep/a.TXT"};
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // Starting j at i includes the empty list. Ten patterns give 11 + 10 + ... + 2 = 65 runs of
    // neighbours, so a pattern is tried alone and beside others, where one kind could hide a
    // mistake in another.
    for (std::size_t j = i; j <= patterns.size(); ++j) {
      std::vector<std::string> list(patterns.begin() + std::ptrdiff_t(i), patterns.begin() + std::ptrdiff_t(j));
      NamePatternSet set(list);
      for (const auto& name : names) {
        // With an empty list this stays false, so a set without patterns must match nothing. That
        // differs from EntrySelection::patterns with two empty lists, which selects everything.
        bool expected = false;
        for (const auto& p : list) expected = expected || name_matches(p, name);
        EXPECT_EQ(set.matches(name), expected) << name << " against " << list.size() << " patterns from " << i;
      }
    }
  }
}

// ---- exact names on a real archive -----------------------------------------------

class ExactArchiveTest : public ::testing::Test {
 protected:
  // Builds a tree of near twins: a bracketed name beside the name its pattern would match, and
  // docs beside docs2. A selection that is too wide then shows up as a wrong file or a wrong
  // count.
  void SetUp() override {
    write_text(dir_ / "in/br/a[1].txt", "bracketed\n");
    write_text(dir_ / "in/br/a1.txt", "plain one\n");
    write_text(dir_ / "in/docs/a.txt", read_text("/usr/share/common-licenses/GPL-3"));
    write_text(dir_ / "in/docs/sub/c.txt", "deep\n");
    write_text(dir_ / "in/docs2/b.txt", "second\n");
    // The input is given as the relative name "in", so the current folder has to change before the
    // archive is made. The tests then rely on stored names such as "in/docs/a.txt".
    fs::current_path(dir_.root());
    make_archive(archive_, {"in"}, 2);
  }
  // Returns the stored names in the order of the listing, duplicates included. A listing that
  // fails is recorded as a test failure and gives an empty vector, so the caller's comparison
  // still runs.
  std::vector<std::string> names_in(const fs::path& archive) {
    ProgressState progress;
    ListRequest list;
    list.archive = archive.string();
    auto r = list_archive(list, job_with(progress));
    EXPECT_TRUE(std::holds_alternative<ArchiveListing>(r));
    std::vector<std::string> names;
    if (auto* l = std::get_if<ArchiveListing>(&r))
      for (const auto& e : l->entries) names.push_back(e.name);
    return names;
  }
  // Has to stay declared before archive_, whose initialiser uses it: members are built in the
  // order of their declaration.
  Scratch dir_;
  fs::path archive_ = dir_ / "x.orv";
};

TEST_F(ExactArchiveTest, ExtractTakesTheBracketedNameItself) {
  ProgressState progress;
  ExtractRequest x;
  x.archive = archive_.string();
  x.destination = (dir_ / "out").string();
  // The third argument is the leading folder to cut, so "in/br/a[1].txt" is written as "a[1].txt"
  // directly below the destination.
  x.selection = exact_names({"in/br/a[1].txt"}, false, "in/br/");
  auto r = extract_entries(x, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(r)) << error_of(r).message;
  EXPECT_EQ(std::get<ExtractReport>(r).files_extracted, 1u);
  EXPECT_EQ(read_text(dir_ / "out/a[1].txt"), "bracketed\n");
  EXPECT_FALSE(fs::exists(dir_ / "out/a1.txt"));
  // If the prefix were not cut, the entry would land in out/in/br and this folder would exist.
  EXPECT_FALSE(fs::exists(dir_ / "out/in"));
}

TEST_F(ExactArchiveTest, DeleteOfAFolderKeepsItsNamesake) {
  ProgressState progress;
  DeleteRequest d;
  d.archive = archive_.string();
  // The flag turns on the folder rule, so the one name "in/docs" also takes what lies below it.
  // "in/docs2" only shares its first letters and has to survive.
  d.selection = exact_names({"in/docs"}, true);
  auto r = delete_entries(d, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<DeleteReport>(r)) << error_of(r).message;
  EXPECT_EQ(std::get<DeleteReport>(r).deleted, 4u);  // docs, docs/a.txt, docs/sub, docs/sub/c.txt
  auto names = names_in(archive_);
  // Sorted so that the check does not depend on the stored order. '1' comes before '[' in ASCII,
  // which is why a1.txt stands before a[1].txt in the expected list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in", "in/br", "in/br/a1.txt", "in/br/a[1].txt", "in/docs2",
                                             "in/docs2/b.txt"}));
}

TEST_F(ExactArchiveTest, NamesDifferingInCaseChooseNothing) {
  ProgressState progress;
  DeleteRequest d;
  d.archive = archive_.string();
  // The folder rule is on, so a comparison that ignored case would take in/docs and the entries
  // below it. The delete has to end in NothingMatched instead of a report with a count of zero.
  d.selection = exact_names({"in/DOCS"}, true);
  auto r = delete_entries(d, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<CommandError>(r));
  EXPECT_EQ(error_of(r).error_class, ErrorClass::NothingMatched);
  // A delete that matched nothing must not leave a temporary file beside the archive.
  EXPECT_FALSE(fs::exists(dir_ / "x.orv.tmp"));

  ViewRequest v;
  v.archive = archive_.string();
  // Differs from the stored in/br/a1.txt only in the case of one letter, so reading a single entry
  // is held to the same exact comparison as deleting.
  v.name = "in/br/A1.txt";
  auto viewed = read_entry(v, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<CommandError>(viewed));
  EXPECT_EQ(error_of(viewed).message, "'in/br/A1.txt' is not in the archive.");
}

TEST_F(ExactArchiveTest, DuplicateNamesAreAllDeleted) {
  write_text(dir_ / "d1/same.txt", "first\n");
  write_text(dir_ / "d2/same.txt", "second\n");
  const fs::path dup = dir_ / "dup.orv";
  // NamesOnly drops the folders d1 and d2, so two different files are stored under the one name
  // same.txt.
  make_archive(dup, {"d1/same.txt", "d2/same.txt"}, 1, {}, PathMode::NamesOnly);
  ASSERT_EQ(names_in(dup), (std::vector<std::string>{"same.txt", "same.txt"}));

  ProgressState progress;
  ViewRequest v;
  v.archive = dup.string();
  v.name = "same.txt";
  // Reading by name has to settle on one of the two entries. It takes the first in the archive,
  // which the content "first\n" shows.
  auto viewed = read_entry(v, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<ViewData>(viewed));
  const auto& bytes = std::get<ViewData>(viewed).bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\n");

  DeleteRequest d;
  d.archive = dup.string();
  // The name is given twice on purpose: repeating it must not change the count, which is two
  // because two entries carry it.
  d.selection = exact_names({"same.txt", "same.txt"});
  auto r = delete_entries(d, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<DeleteReport>(r)) << error_of(r).message;
  EXPECT_EQ(std::get<DeleteReport>(r).deleted, 2u);
  // An archive whose last entry was deleted is still a valid archive: names_in also checks that
  // the listing succeeds.
  EXPECT_TRUE(names_in(dup).empty());
}

TEST(EarlyEndTest, ExactChoiceStopsAfterItsLastEntry) {
  Scratch dir;
  write_text(dir / "in/a.txt", "first\n");
  // The 8 MiB of noise stand behind the small file and are stored without compression by method 0.
  // They make up nearly the whole archive, which gives the check on the bytes read below its
  // meaning.
  write_text(dir / "in/z.bin", noise(8u << 20, 11));
  fs::current_path(dir.root());
  make_archive(dir / "e.orv", {"in"}, 0);
  const auto size = fs::file_size(dir / "e.orv");
  ProgressState progress;
  ExtractRequest x;
  x.archive = (dir / "e.orv").string();
  x.destination = (dir / "tmp-folder").string();
  x.selection = exact_names({"in/a.txt"}, false, "in/");
  // Positions count from zero over the stored entries: 0 is the folder "in", 1 is in/a.txt and 2
  // is in/z.bin.
  x.positions = {1};  // after the folder "in"
  auto r = extract_entries(x, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(r)) << error_of(r).message;
  EXPECT_EQ(read_text(dir / "tmp-folder/a.txt"), "first\n");
  // Half of the archive is about 4 MiB, while a.txt ends near its start. A reader that went on
  // through z.bin would pass this mark.
  EXPECT_LT(progress.bytes_done.load(), size / 2) << "the large entry after it was not read";
  EXPECT_EQ(progress.entries_done.load(), 2u);  // the folder "in", then a.txt

  // An empty choice writes nothing and succeeds.
  x.selection = exact_names({});
  // The position belonged to the choice of a.txt and is dropped with it, so the request now names
  // no entry at all.
  x.positions.clear();
  auto none = extract_entries(x, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(none));
  EXPECT_EQ(std::get<ExtractReport>(none).files_extracted, 0u);
}

// ---- the viewer's bound ------------------------------------------------------------

TEST(ViewTest, KeepsAtMostTheLimitAndChecksTheWhole) {
  Scratch dir;
  // Three sizes around the limit: exactly at it, one byte over it and empty. The first two tell a
  // full buffer from a cut one.
  const std::string exact(VIEW_LIMIT, 'v');
  write_text(dir / "in/exact.bin", exact);
  write_text(dir / "in/over.bin", exact + "w");
  write_text(dir / "in/empty.bin", "");
  fs::current_path(dir.root());
  make_archive(dir / "v.orv", {"in"}, 1);
  struct Case {
    const char* name;
    std::size_t kept;
    bool truncated;
    std::uint64_t size;
  };
  for (const Case& c : {Case{"in/exact.bin", VIEW_LIMIT, false, VIEW_LIMIT},
                        Case{"in/over.bin", VIEW_LIMIT, true, VIEW_LIMIT + 1}, Case{"in/empty.bin", 0, false, 0}}) {
    ProgressState progress;
    ViewRequest v;
    v.archive = (dir / "v.orv").string();
    v.name = c.name;
    auto r = read_entry(v, job_with(progress));
    ASSERT_TRUE(std::holds_alternative<ViewData>(r)) << error_of(r).message;
    const ViewData& data = std::get<ViewData>(r);
    EXPECT_EQ(data.bytes.size(), c.kept) << c.name;
    // A file of exactly VIEW_LIMIT bytes fills the buffer but is not truncated; the flag needs at
    // least one byte more.
    EXPECT_EQ(data.truncated, c.truncated) << c.name;
    // The size is that of the whole entry, not of the part kept: over.bin keeps VIEW_LIMIT bytes
    // and still reports VIEW_LIMIT + 1.
    EXPECT_EQ(data.size, c.size) << c.name;
  }
}

// ---- cancel inside one large entry -------------------------------------------------

// The archive is read from a FIFO that a feeder fills: the first part, then
// the cancel flag is set, then the rest as long as the reader takes it. The
// reader cannot have reached the end of the large entry before the flag was
// set, so the operation must stop inside it.
#ifndef _WIN32
class CancelInsideTest : public ::testing::Test {
 protected:
  static constexpr std::size_t BIG = 24u << 20;
  // Must be large enough to reach into big.bin and to exceed what a pipe buffers, and well below
  // BIG. With 6 MiB of 24 sent, the reader has taken most of the first part, yet the end of the
  // entry is still far off.
  static constexpr std::size_t FIRST_PART = 6u << 20;

  void SetUp() override {
    // After the cancel the operation closes its end of the FIFO while the feeder may still be
    // writing. With the signal ignored, that write returns an error and the feeder ends; by
    // default SIGPIPE would end the whole test program.
    platform::ignore_sigpipe();
    write_text(dir_ / "in/big.bin", noise(BIG, 7));
    write_text(dir_ / "in/after.txt", "after\n");
    fs::current_path(dir_.root());
    // Method 0 stores the content as it is, so the archive holds at least BIG bytes, as the
    // assertion on its size confirms. The amounts the feeder sends can then be compared with the
    // size of the entry.
    make_archive(dir_ / "s.orv", {"in"}, 0);
    bytes_ = read_text(dir_ / "s.orv");
    ASSERT_GT(bytes_.size(), BIG);
    fifo_ = (dir_ / "s.fifo").string();
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }

  // Runs op on the calling thread against the FIFO while a second thread feeds it, then checks for
  // the common outcome of a cancel. The op must open fifo_ for reading: the feeder's open waits
  // for a reader, and the join would wait with it.
  template <class Op>
  void run_cancelled(Op op) {
    ProgressState progress;
    std::thread feeder([&] {
      // Opening a FIFO for writing blocks until someone opens it for reading, which is why this
      // happens on a thread of its own and not before op starts.
      int fd = ::open(fifo_.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      // Sends the bytes from one offset up to another. A write may take fewer bytes than asked, so
      // the loop goes on from where it stopped. The result is false when a write fails, which is
      // an error in the first part but expected in the second, once the reader has gone.
      auto put = [&](std::size_t from, std::size_t to) {
        while (from < to) {
          ssize_t n = ::write(fd, bytes_.data() + from, to - from);
          if (n <= 0) return false;
          from += std::size_t(n);
        }
        return true;
      };
      ASSERT_TRUE(put(0, FIRST_PART));
      // The first part is through by now except for what the pipe still buffers, so the flag is
      // set while the reader is inside the large entry. The same progress object is handed to op,
      // which is how the request reaches it.
      progress.request_cancel();
      (void)put(FIRST_PART, bytes_.size());
      ::close(fd);
    });
    CommandError error = op(job_with(progress));
    feeder.join();
    EXPECT_EQ(error.message, "Cancelled.");
    EXPECT_EQ(error.error_class, ErrorClass::Fatal);
    // The error alone could also come from a cancel noticed after all the data was read; a count
    // below BIG shows that the operation stopped part-way.
    EXPECT_LT(progress.bytes_done.load(), BIG);
  }

  Scratch dir_;
  std::string bytes_;
  std::string fifo_;
};

// Takes the error out of a result that should have failed. If the operation succeeded, the test is
// marked as failed and an empty error is returned, so run_cancelled still gets to join its feeder.
// The ASSERT macros could not be used here, as they need a function that returns void.
template <class T>
CommandError failure(const CommandResult<T>& r) {
  EXPECT_TRUE(std::holds_alternative<CommandError>(r));
  if (auto* e = std::get_if<CommandError>(&r)) return *e;
  return {};
}

TEST_F(CancelInsideTest, Extract) {
  run_cancelled([&](const JobContext& job) {
    ExtractRequest x;
    x.archive = fifo_;
    x.destination = (dir_ / "out").string();
    return failure(extract_entries(x, job));
  });
  // The small file before the large one was written; of the large one
  // nothing is left, neither finished nor partial.
  std::vector<std::string> files;
  // Folders are left out because only files can show a partial entry. A temporary file under
  // another name would appear in the list too and break the comparison.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out"))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), dir_ / "out").string());
  EXPECT_EQ(files, std::vector<std::string>{"in/after.txt"});
}

TEST_F(CancelInsideTest, Test) {
  run_cancelled([&](const JobContext& job) {
    TestRequest t;
    t.archive = fifo_;
    return failure(test_archive(t, job));
  });
}

// A FIFO cannot be sought in, so even a listing has to read through the content of big.bin to get
// past it, and the cancel has to be noticed there.
TEST_F(CancelInsideTest, List) {
  run_cancelled([&](const JobContext& job) {
    ListRequest l;
    l.archive = fifo_;
    return failure(list_archive(l, job));
  });
}

// The wanted entry is the large one itself, so the cancel comes while its content is being read
// and not while another entry is skipped.
TEST_F(CancelInsideTest, ReadOneEntry) {
  run_cancelled([&](const JobContext& job) {
    ViewRequest v;
    v.archive = fifo_;
    v.name = "in/big.bin";
    return failure(read_entry(v, job));
  });
}

TEST_F(CancelInsideTest, Print) {
  run_cancelled([&](const JobContext& job) {
    PrintRequest p;
    p.archive = fifo_;
    DiscardSink out;
    return failure(print_entries(p, out, job));
  });
}
#endif  // the archive is fed through a FIFO, a POSIX file

// ---- progress of every operation ---------------------------------------------------

TEST(ProgressTest, EveryOperationSaysWhatItCounts) {
  Scratch dir;
  write_text(dir / "in/a.txt", read_text("/usr/share/common-licenses/GPL-3"));
  write_text(dir / "in/sub/b.bin", noise(300000, 3));
  write_text(dir / "in/c.txt", "c\n");
  fs::current_path(dir.root());
  // The size of a.txt is taken from the disk because the licence text belongs to the system. The
  // rest is known: 300000 bytes of noise and the 2 bytes of "c\n".
  const std::uint64_t input = fs::file_size(dir / "in/a.txt") + 300000 + 2;

  // Add: phases in order, the input counted.
  ProgressState progress;
  // A count left over from an earlier job: the add has to clear it, or entries_done would not end
  // at 3.
  progress.entries_done.store(99);
  std::vector<JobPhase> seen;
  AddRequest add;
  add.options.archive = (dir / "p.orv").string();
  add.options.names = {"in"};
  add.options.method = 2;
  add.options.threads = 2;
  // Both callbacks note the phase they are called in, so the vector is a trace of the add seen
  // from inside. Finishing is not expected in it; that phase is checked after the add has
  // returned.
  add.block_line = [&](const std::string&) -> Status {
    seen.push_back(progress.current_phase());
    return {};
  };
  add.entry_line = [&](const std::string&) { seen.push_back(progress.current_phase()); };
  auto added = add_archive(add, job_with(progress));
  ASSERT_TRUE(std::holds_alternative<AddReport>(added)) << error_of(added).message;
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), JobPhase::Analysing);
  EXPECT_EQ(seen.back(), JobPhase::Compressing);
  EXPECT_EQ(progress.current_phase(), JobPhase::Finishing);
  EXPECT_EQ(progress.bytes_total.load(), input);
  EXPECT_EQ(progress.bytes_done.load(), input);
  EXPECT_EQ(progress.files_found.load(), 3u);
  EXPECT_EQ(progress.entries_done.load(), 3u);  // files written (folders are not counted)
  // The report counts folders as well: three files plus in and in/sub make 5, while entries_done
  // above stops at 3.
  EXPECT_EQ(std::get<AddReport>(added).entries, 5u);

  const std::string archive = (dir / "p.orv").string();
  const std::uint64_t size = fs::file_size(archive);
  // The counters shared by the operations that read p.orv. Their total is the size of the archive,
  // not of the input, and files_found has to be back at 0 although the add left 3 there, so each
  // job starts from fresh counts. With whole set, the archive must have been read to its end, with
  // the folders among the 5 entries.
  auto check_reading = [&](const char* what, JobPhase phase, bool whole) {
    EXPECT_EQ(progress.current_phase(), phase) << what;
    EXPECT_EQ(progress.bytes_total.load(), size) << what;
    if (whole) {
      EXPECT_EQ(progress.bytes_done.load(), size) << what;
    }
    EXPECT_LE(progress.bytes_done.load(), size) << what;
    if (whole) {
      EXPECT_EQ(progress.entries_done.load(), 5u) << what;
    }
    EXPECT_EQ(progress.files_found.load(), 0u) << what;
  };

  ListRequest l;
  l.archive = archive;
  ASSERT_TRUE(std::holds_alternative<ArchiveListing>(list_archive(l, job_with(progress))));
  check_reading("list", JobPhase::Reading, true);

  TestRequest t;
  t.archive = archive;
  ASSERT_TRUE(std::holds_alternative<TestReport>(test_archive(t, job_with(progress))));
  check_reading("test", JobPhase::Reading, true);

  ViewRequest v;
  v.archive = archive;
  v.name = "in/a.txt";
  ASSERT_TRUE(std::holds_alternative<ViewData>(read_entry(v, job_with(progress))));
  // Not checked as a whole read: the entry asked for may be found before the end of the archive,
  // so the counts only have an upper bound for bytes and a lower one for entries.
  check_reading("view", JobPhase::Reading, false);
  EXPECT_GE(progress.entries_done.load(), 1u);

  PrintRequest p;
  p.archive = archive;
  DiscardSink out;
  ASSERT_TRUE(std::holds_alternative<std::uint64_t>(print_entries(p, out, job_with(progress))));
  check_reading("print", JobPhase::Reading, true);

  ExtractRequest x;
  x.archive = archive;
  x.destination = (dir / "out").string();
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(extract_entries(x, job_with(progress))));
  check_reading("extract", JobPhase::Extracting, true);

  // Kept as the last operation because it rewrites p.orv, after which size would no longer fit the
  // file. Its own check still uses the old size, since that is what the delete reads, and counts
  // the entry it removes among the 5.
  DeleteRequest d;
  d.archive = archive;
  d.selection = exact_names({"in/c.txt"});
  ASSERT_TRUE(std::holds_alternative<DeleteReport>(delete_entries(d, job_with(progress))));
  check_reading("delete", JobPhase::Finishing, true);

  // Starting a job leaves a cancel that is already set; reset clears it.
  progress.request_cancel();
  progress.begin(JobPhase::Reading);
  EXPECT_TRUE(progress.cancelled());
  progress.reset();
  EXPECT_FALSE(progress.cancelled());
  EXPECT_EQ(progress.current_phase(), JobPhase::Idle);
  EXPECT_EQ(progress.bytes_done.load(), 0u);
}

// ---- warnings ----------------------------------------------------------------------

TEST(WarningsTest, ReachTheCallersSink) {
  Scratch dir;
  write_text(dir / "in/a.txt", "a\n");
  write_text(dir / "in/b.txt", "b\n");
  fs::current_path(dir.root());
  make_archive(dir / "w.orv", {"in"}, 1);
  // Stands in the way of the extraction with a content of its own, so a file that was replaced by
  // mistake can be told from one that was skipped.
  write_text(dir / "out/in/a.txt", "kept\n");

  WarningCollector warnings;
  ProgressState progress;
  JobContext job = job_with(progress);
  job.warn = warnings.sink();
  ExtractRequest x;
  x.archive = (dir / "w.orv").string();
  x.destination = (dir / "out").string();
  x.overwrite = OverwriteMode::Skip;
  auto r = extract_entries(x, job);
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(r)) << error_of(r).message;
  EXPECT_EQ(std::get<ExtractReport>(r).skipped, 1u);
  // take() hands over the collected texts and leaves the collector empty. The later checks lean on
  // this: otherwise the message of this skip would turn up in them again.
  EXPECT_EQ(warnings.take(), std::vector<std::string>{"'in/a.txt': already exists (skipped)"});
  EXPECT_EQ(read_text(dir / "out/in/a.txt"), "kept\n");
  EXPECT_EQ(read_text(dir / "out/in/b.txt"), "b\n");

  // Keep both writes a second name.
  x.overwrite = OverwriteMode::Rename;
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(extract_entries(x, job)));
  EXPECT_EQ(read_text(dir / "out/in/a (1).txt"), "a\n");
  EXPECT_TRUE(warnings.take().empty());

  // The add's warnings go there too.
  AddRequest add;
  add.options.archive = (dir / "w2.orv").string();
  // An input that does not exist is no reason to fail: the add goes on with "in", counts one
  // skipped name and warns about it.
  add.options.names = {"in", "missing.txt"};
  add.options.method = 1;
  auto added = add_archive(add, job);
  ASSERT_TRUE(std::holds_alternative<AddReport>(added)) << error_of(added).message;
  EXPECT_EQ(std::get<AddReport>(added).skipped, 1u);
  const auto texts = warnings.take();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("missing.txt"), std::string::npos) << texts[0];

  for (int i = 0; i < 1005; ++i) warnings.add("w");
  // The collector keeps a bounded number of texts: 1005 calls give back WARNING_LIMIT of them, so
  // a job with a complaint for every file cannot fill the memory.
  EXPECT_EQ(warnings.take().size(), WARNING_LIMIT);
}

// ---- nothing on the console ----------------------------------------------------------

// Standard output and error are pointed at files while every operation runs,
// failures and an encrypted archive included; both must stay empty.
TEST(SilenceTest, NoOperationWritesToTheConsole) {
  Scratch dir;
  write_text(dir / "in/a.txt", read_text("/usr/share/common-licenses/GPL-3"));
  write_text(dir / "in/b.bin", noise(100000, 1));
  fs::current_path(dir.root());
  const std::string out_path = (dir / "stdout.txt").string();
  const std::string err_path = (dir / "stderr.txt").string();
  // Text that earlier tests left in the stdio buffers would otherwise be written after the switch,
  // land in the two files and look like output of an operation.
  std::fflush(stdout);
  std::fflush(stderr);
  // Copies of the real descriptors, needed to put the console back at the end. The assertion on
  // all four comes before the first dup2, so a failure there is still reported on the console.
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(saved_out >= 0 && saved_err >= 0 && out_fd >= 0 && err_fd >= 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);

  // Results are collected here and checked after the console is back. A failing EXPECT prints to
  // standard output, which would fill the very file that has to stay empty and hide the message.
  std::vector<std::string> failures;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) failures.push_back(what);
  };
  {
    ProgressState progress;
    // The password for the operations that read. It has to be the same text as the one
    // add.new_password returns, which is what the archive is encrypted with.
    JobContext job = job_with(progress, "silent-password");
    AddRequest add;
    add.options.archive = (dir / "e.orv").string();
    add.options.names = {"in", "missing.txt"};
    add.options.method = 2;
    add.options.threads = 2;
    add.new_password = []() -> std::variant<NewPassword, CommandError> {
      // The true marks the password as a generated one, unlike the false in make_archive. The
      // report then hands it back, and the check on 15 bytes is the length of "silent-password".
      return NewPassword{Password::from_text("silent-password"), true};
    };
    auto added = add_archive(add, job);
    expect(std::holds_alternative<AddReport>(added), "add");
    if (auto* a = std::get_if<AddReport>(&added))
      expect(a->generated_password && a->generated_password->bytes().size() == 15, "generated password handed back");

    const std::string archive = (dir / "e.orv").string();
    ListRequest l;
    l.archive = archive;
    expect(std::holds_alternative<ArchiveListing>(list_archive(l, job)), "list");
    TestRequest t;
    t.archive = archive;
    expect(std::holds_alternative<TestReport>(test_archive(t, job)), "test");
    ViewRequest v;
    v.archive = archive;
    v.name = "in/a.txt";
    expect(std::holds_alternative<ViewData>(read_entry(v, job)), "view");
    ExtractRequest x;
    x.archive = archive;
    x.destination = (dir / "out").string();
    expect(std::holds_alternative<ExtractReport>(extract_entries(x, job)), "extract");
    // The files are already there from the extraction just before, so now they are skipped. No
    // warning sink is set in this job, and the warnings must not fall back to standard error.
    x.overwrite = OverwriteMode::Skip;
    expect(std::holds_alternative<ExtractReport>(extract_entries(x, job)), "extract with warnings");
    x.overwrite = OverwriteMode::Ask;  // no question callback: never replaced, never asked
    expect(std::holds_alternative<ExtractReport>(extract_entries(x, job)), "extract asking nobody");
    DeleteRequest d;
    d.archive = archive;
    d.selection = exact_names({"in/b.bin"});
    expect(std::holds_alternative<DeleteReport>(delete_entries(d, job)), "delete");

    // From here on the operations are meant to fail: a wrong password, none at all and an archive
    // that already exists. Errors too may only come back as values, never as text on the console.
    JobContext wrong = job_with(progress, "wrong-password");
    expect(std::holds_alternative<CommandError>(test_archive(t, wrong)), "wrong password fails");
    JobContext none = job_with(progress);
    expect(std::holds_alternative<CommandError>(list_archive(l, none)), "no password fails");
    AddRequest again = add;
    // The request is the one that made e.orv, so its target exists. With Ask and no callback to
    // ask, the add has to refuse instead of replacing the archive.
    again.options.overwrite = OverwriteMode::Ask;
    expect(std::holds_alternative<CommandError>(add_archive(again, job)), "existing archive refused");
  }

  // Flushed while the descriptors still point at the files, so that anything an operation left in
  // a buffer is caught there instead of appearing on the console later.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(out_fd);
  ::close(err_fd);
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(read_text(out_path), "");
  EXPECT_EQ(read_text(err_path), "");
}

// ---- faults of helper threads ----------------------------------------------------------

TEST(FaultTest, HelperThreadFaultsAreInternalErrors) {
  // The context normally tells where an I/O error happened. For an internal fault the message has
  // to be the same under each of the three, with no word of the context in it.
  for (const char* context : {"Reading archive", "Verifying end of archive", "Write error"}) {
    CommandError e = to_command_error(internal_fault_error("check failed: x"), context);
    EXPECT_EQ(e.error_class, ErrorClass::Fatal) << context;
    EXPECT_EQ(e.message, "internal error: check failed: x") << context;
  }
  // A cancel also drops the context: the user reads the same "Cancelled." that the operations
  // return when they are stopped inside an entry.
  CommandError c = to_command_error(cancelled_io_error(), "Reading archive");
  EXPECT_EQ(c.message, "Cancelled.");
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

using namespace ops_test;

// A cancel that arrives while the compressor still works through the last
// block (the writer has handed it every byte and waits in the finish) ends the
// add as every cancel does, without waiting for that compression.
struct FinishCancelCase {
  const char* what;
  std::uint32_t method;
  int level;
};

TEST(CancelWhileFinishingTest, LastBlockCompressionSeesTheCancel) {
  const std::vector<FinishCancelCase> cases = {
      {"block engine", 2, 5},
      {"zstd stream", 1, 19},
  };
  for (const auto& c : cases) {
    Scratch dir;
    // Noise does not shrink, and at the levels of both cases 24 MiB keep the compressor busy after
    // the writer has handed over its last byte. That gap is the moment the test needs.
    write_text(dir / "in/noise.bin", noise(std::size_t(24) << 20, 11));
    ProgressState progress;
    AddRequest add;
    add.options.archive = (dir / "c.orv").string();
    add.options.names = {(dir / "in").string()};
    add.options.method = c.method;
    add.options.level = c.level;
    add.options.threads = 2;
    // Ends the watcher's loop when the add returns without the awaited moment having come; without
    // it the join would wait forever.
    std::atomic<bool> done{false};
    // A plain bool is enough: the watcher writes it, and it is read only after the join, which
    // orders the two.
    bool cancelled_in_finish = false;
    // Every entry written (the writer is done with its input) while the
    // compressor has not got through it yet: the done count shows that.
    std::thread watcher([&] {
      while (!done.load()) {
        // The three conditions together describe the gap. Only files are counted by an add, so one
        // entry done means that noise.bin is fully written; fewer than 24 MiB done means the
        // compressor is behind; and the phase rules out an add that is already finishing.
        if (progress.entries_done.load() >= 1 && progress.bytes_done.load() < (std::uint64_t(24) << 20) &&
            progress.current_phase() == JobPhase::Compressing) {
          progress.request_cancel();
          cancelled_in_finish = true;
          return;
        }
        std::this_thread::yield();
      }
    });
    auto added = add_archive(add, job_with(progress));
    done = true;
    watcher.join();
    // Without this a run that missed the gap would be judged as if it had been cancelled there.
    ASSERT_TRUE(cancelled_in_finish) << c.what;
    ASSERT_TRUE(std::holds_alternative<CommandError>(added)) << c.what << ": the add ignored the cancel";
    EXPECT_EQ(std::get<CommandError>(added).message, "Cancelled.") << c.what;
    EXPECT_EQ(std::get<CommandError>(added).error_class, ErrorClass::Fatal) << c.what;
    EXPECT_FALSE(fs::exists(dir / "c.orv")) << c.what;
    // A cancelled add leaves nothing behind, neither an archive under its final name nor the
    // temporary file.
    EXPECT_FALSE(fs::exists(dir / "c.orv.tmp")) << c.what;
  }
}


// ---- one thread: blocks decoded on the caller's thread -----------------------------

TEST(OneThreadTest, BlockArchivesReadTheSameAsWithDecodeAhead) {
  Scratch dir;
  std::string text;
  // 7919 shares no factor with 1000, so the 4000 lines hold each number from 0 to 999 four times
  // in a scattered order: 0, 919, 838 and so on. The text compresses well and is the same on every
  // run.
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of a text file\n";
  write_text(dir / "in/a.txt", text);
  write_text(dir / "in/b.bin", noise(300000, 5));
  write_text(dir / "in/sub/c.txt", text.substr(1000));
  fs::current_path(dir.root());
  make_archive(dir / "e.orv", {"in"}, 2);
  // The same archive cut short inside its data.
  const std::string whole = read_text(dir / "e.orv");
  // Two thirds of the bytes keep the start of the archive intact and lose its end, so the damage
  // shows up while the content is being read.
  write_text(dir / "cut.orv", whole.substr(0, whole.size() * 2 / 3));

  for (std::uint64_t threads : {0u, 1u, 2u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ProgressState progress;
    JobContext job = job_with(progress);
    job.threads = threads;
    // Each thread count extracts into its own folder, so no round can pass on files that an
    // earlier one left there.
    const std::string dest = "out-" + std::to_string(threads);
    ExtractRequest x;
    x.archive = (dir / "e.orv").string();
    x.destination = (dir / dest).string();
    auto r = extract_entries(x, job);
    ASSERT_TRUE(std::holds_alternative<ExtractReport>(r)) << error_of(r).message;
    EXPECT_EQ(read_text(dir / dest / "in/a.txt"), text);
    // The same seed gives the same bytes again, so the content can be rebuilt here instead of
    // being kept from the start.
    EXPECT_EQ(read_text(dir / dest / "in/b.bin"), noise(300000, 5));
    EXPECT_EQ(read_text(dir / dest / "in/sub/c.txt"), text.substr(1000));

    TestRequest t;
    t.archive = (dir / "cut.orv").string();
    // The damaged archive gets its own counters and job, apart from those of the good extraction,
    // but the same thread count.
    ProgressState cut_progress;
    JobContext cut_job = job_with(cut_progress);
    cut_job.threads = threads;
    auto damaged = test_archive(t, cut_job);
    ASSERT_TRUE(std::holds_alternative<CommandError>(damaged));
    // The kind of error may not depend on where blocks are decoded: a cut archive is Damaged both
    // with decode-ahead and on the caller's thread.
    EXPECT_EQ(error_of(damaged).error_class, ErrorClass::Damaged) << error_of(damaged).message;
  }
}

// ---- delete: the job's thread count ---------------------------------------------------

#ifdef __linux__
std::size_t live_threads() {
  std::size_t n = 0;
  // Linux shows one folder for each thread of the process here, so counting them gives the number
  // alive at this moment, the caller's own included.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}
#endif

// The copy a delete writes is compressed with the job's threads, not one per
// processor: at one thread the block engine works on the caller's thread and
// Zstandard keeps its one worker; the archive is the same at every count.
TEST(DeleteThreadsTest, TheCopyIsCompressedWithTheJobsThreads) {
  Scratch dir;
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "row " + std::to_string(i * 7919 % 2000) + " of the delete's text\n";
  write_text(dir / "in/a.txt", text);
  // The same text with its first 500 characters moved to the end: the file differs from a.txt but
  // has the same length and is just as compressible.
  write_text(dir / "in/b.txt", text.substr(500) + text.substr(0, 500));
  write_text(dir / "in/c.txt", "the entry to delete\n");
  fs::current_path(dir.root());

  for (std::uint32_t method : {1u, 2u}) {
    SCOPED_TRACE("method " + std::to_string(method));
    const fs::path archive = dir / ("m" + std::to_string(method) + ".orv");
    AddRequest add;
    add.options.archive = archive.string();
    add.options.names = {"in"};
    add.options.method = method;
    add.options.level = 5;
    add.options.threads = 2;
    ProgressState add_progress;
    auto added = add_archive(add, job_with(add_progress));
    ASSERT_TRUE(std::holds_alternative<AddReport>(added)) << error_of(added).message;
    ListRequest l;
    l.archive = archive.string();
    ProgressState list_progress;
    auto listed = list_archive(l, job_with(list_progress));
    ASSERT_TRUE(std::holds_alternative<ArchiveListing>(listed)) << error_of(listed).message;
    const ArchiveListing& listing = std::get<ArchiveListing>(listed);
    // The deleted entry has to be the last one. Its callback is where the threads are counted, and
    // by then the entries to keep have gone to the compressor.
    ASSERT_EQ(listing.entries.back().name, "in/c.txt");
    // Blocks of an engine without threads of its own: the block engine's
    // threads are the delete's.
    if (method == 2) {
      ASSERT_FALSE(listing.block_engines.empty());
      // A Zstd block would bring a worker of its own, and the expectation of no extra thread for
      // method 2 would then fail for a reason that has nothing to do with the delete.
      for (const auto& e : listing.block_engines) ASSERT_NE(e.kind, EngineKind::Zstd);
    }

    // The bytes of each finished copy by thread count, compared with each other after the inner
    // loop.
    std::map<std::uint64_t, std::string> written;
    for (std::uint64_t threads : {1u, 3u}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const fs::path copy = dir / ("d" + std::to_string(method) + "-" + std::to_string(threads) + ".orv");
      // The delete rewrites the archive it is given, so each round works on a fresh copy and both
      // start from the same bytes.
      write_text(copy, read_text(archive));
      ProgressState progress;
      JobContext job = job_with(progress);
      job.threads = threads;
      DeleteRequest d;
      d.archive = copy.string();
      d.selection = exact_names({"in/c.txt"});
#ifdef __linux__
      // Taken right before the delete, so threads the process already had do not count. If the
      // callback never ran, during would stay 0 and both checks below would fail, since at least
      // the caller's thread is in before.
      const std::size_t before = live_threads();
      std::size_t during = 0;
      // The last entry: the copy of the others is being compressed by now.
      d.on_deleted = [&](const std::string&, bool) { during = live_threads(); };
#endif
      auto r = delete_entries(d, job);
      ASSERT_TRUE(std::holds_alternative<DeleteReport>(r)) << error_of(r).message;
      EXPECT_EQ(std::get<DeleteReport>(r).deleted, 1u);
      written[threads] = read_text(copy);
#ifdef __linux__
      if (threads == 1) {
        // Zstandard always runs in its worker mode, with one worker here; the
        // block engine compresses and decodes on the caller's thread.
        EXPECT_EQ(during, before + (method == 1 ? 1 : 0));
      } else {
        // Shows that the measurement can see workers at all; without it, the exact count at one
        // thread could pass just because the callback came at a quiet moment.
        EXPECT_GT(during, before);  // what the count would miss
      }
#endif
    }
    // The thread count may change the speed but not the result: the two copies have to be equal
    // byte for byte.
    EXPECT_EQ(written[1], written[3]);
  }
}

}  // namespace
}  // namespace orvex
