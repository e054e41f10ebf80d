// Many processes of one selection, as a file manager starts them, and the
// save dialog of "Add to archive…".
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "binary_support.h"
#include "../windows_skip.h"

namespace orvex::shell::test {
namespace {

struct Selection {
  Scratch s;
  fs::path folder = s.root() / "Holiday Photos";
  fs::path runtime = s.root() / "run";
  std::vector<std::string> files;
  explicit Selection(int count) {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    for (int i = 1; i <= count; ++i) {
      std::string name = "photo " + std::to_string(i) + ".txt";
      write_file(folder / name, "picture number " + std::to_string(i) + "\n");
      files.push_back((folder / name).string());
    }
  }
  // The rendezvous lies under XDG_RUNTIME_DIR on Linux and in the user's
  // temporary folder on Windows: both point into the scratch folder.
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"XDG_RUNTIME_DIR", runtime.string()}, {"TEMP", runtime.string()}, {"TMP", runtime.string()},
            {"ORVEX_GUI_LANG", "en"}};
  }
  // Starts one process per file at the same moment and waits for all.
  std::vector<platform::ProcessOutcome> start_all(const std::function<std::vector<std::string>(const std::string&)>& argv) {
    return start_all(argv, env());
  }
  // The same for the gather probe, which waits at a gate until every process
  // of the selection has started, so they gather however slowly they start.
  std::vector<platform::ProcessOutcome> start_all_at_a_gate(
      const std::function<std::vector<std::string>(const std::string&)>& argv) {
    const fs::path gate = s.root() / "gate";
    fs::create_directories(gate);
    auto with_gate = env();
    with_gate.push_back({"GATHER_PROBE_GATE", gate.string()});
    std::atomic<bool> ended{false};
    std::thread opener([&] {
      while (!ended) {
        std::size_t ready = 0;
        for (const auto& e : fs::directory_iterator(gate)) ready += e.path().extension() == ".ready";
        if (ready == files.size()) {
          write_file(gate / "go", "");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    auto outcomes = start_all(argv, with_gate);
    ended = true;
    opener.join();
    return outcomes;
  }

 private:
  std::vector<platform::ProcessOutcome> start_all(
      const std::function<std::vector<std::string>(const std::string&)>& argv,
      const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<platform::ProcessOutcome> outcomes(files.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < files.size(); ++i)
      threads.emplace_back([&, i] { outcomes[i] = run(argv(files[i]), environment); });
    for (auto& t : threads) t.join();
    return outcomes;
  }
};

TEST(GatherProcesses, TwentyAddHereProcessesMakeOneArchive) {
#if defined(_WIN32) && ORVEX_WINDOWS_WINDOW
  GTEST_SKIP() << "orvex.exe has its window here: the gathering process compresses in it (windows_add_gather_test)";
#endif
  Selection sel(20);
  auto outcomes = sel.start_all([](const std::string& f) { return std::vector<std::string>{ORVEX_BINARY, "--add-here", f}; });
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.exit_code, 0) << o.stderr_text;
    EXPECT_EQ(o.stderr_text, "");
  }
  std::vector<std::string> archives;
  for (const auto& e : fs::directory_iterator(sel.folder))
    if (e.path().extension() == ".orv") archives.push_back(e.path().filename().string());
  ASSERT_EQ(archives, std::vector<std::string>{"Holiday Photos.orv"});
  auto names = archive_names((sel.folder / "Holiday Photos.orv").string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (const auto& f : sel.files) expected.push_back(fs::path(f).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(fs::is_empty(sel.runtime / "orvex-shell")) << ::testing::PrintToString(files_below(sel.runtime));
}

TEST(GatherProcesses, LeaderItemFirstThenTheOthersInItemFileOrder) {
  Selection sel(20);
  auto outcomes =
      sel.start_all_at_a_gate([](const std::string& f) { return std::vector<std::string>{GATHER_PROBE, "add", f}; });
  // Each probe prints its process id, and the gathering one the whole selection.
  std::map<std::string, std::string> item_of_pid;
  std::vector<std::string> gathered;
  std::string leader_pid;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    ASSERT_EQ(outcomes[i].exit_code, 0) << "(3: the gate never opened)";
    // (Windows' standard output in text mode ends each line with CR LF.)
    std::string out = outcomes[i].stdout_text;
    std::erase(out, '\r');
    std::string pid = out.substr(0, out.find('\n'));
    item_of_pid[pid] = sel.files[i];
    if (out.size() > pid.size() + 1) {
      ASSERT_TRUE(leader_pid.empty()) << "two processes gathered";
      leader_pid = pid;
      std::size_t pos = pid.size() + 1;
      while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        gathered.push_back(out.substr(pos, end - pos));
        pos = end + 1;
      }
    }
  }
  ASSERT_FALSE(leader_pid.empty());
  // Item files are named "{pid}-{time}.item" and read in byte order.
  std::vector<std::string> follower_keys;
  for (const auto& [pid, item] : item_of_pid)
    if (pid != leader_pid) follower_keys.push_back(pid + "-");
  std::sort(follower_keys.begin(), follower_keys.end());
  std::vector<std::string> expected = {item_of_pid[leader_pid]};
  for (const auto& key : follower_keys) expected.push_back(item_of_pid[key.substr(0, key.size() - 1)]);
  EXPECT_EQ(gathered, expected);
}

TEST(GatherProcesses, AddAsksForTheNameWithTheSaveDialog) {
  ORVEX_SKIP_ON_WINDOWS("the save dialog is zenity or kdialog, Linux tools");
  Selection sel(2);
  const fs::path bin = sel.s.root() / "bin";
  const fs::path args_log = sel.s.root() / "dialog-args";
  // A stand-in for zenity: records its arguments and answers with a name.
  make_executable(bin / "zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_log.string() +
                                      "'\n[ -n \"$ORVEX_PASSWORD$ORVEX_GUI_PASSWORD\" ] && exit 3\n"
                                      "printf '%s\\n' \"$ANSWER\"\nexit ${ANSWER_CODE:-0}\n");
  auto add = [&](const std::string& answer, const std::string& code) {
    auto env = sel.env();
    env.push_back({"PATH", bin.string() + ":/usr/bin:/bin"});
    env.push_back({"ANSWER", answer});
    env.push_back({"ANSWER_CODE", code});
    env.push_back({"ORVEX_PASSWORD", "secret"});
    env.push_back({"ORVEX_GUI_PASSWORD", "secret"});
    return run({ORVEX_BINARY, "--add", sel.files[0], sel.files[1]}, env);
  };
  auto r = add((sel.s.root() / "backup").string(), "0");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(archive_names((sel.s.root() / "backup.orv").string()),
            (std::vector<std::string>{"photo 1.txt", "photo 2.txt"}));
  std::string logged = read_file(args_log);
  EXPECT_NE(logged.find("--title=Save the archive as\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("--filename=" + (sel.folder / "Holiday Photos.orv").string() + "\n"), std::string::npos)
      << logged;

  struct Case {
    std::string answer, archive;
  } cases[] = {{"backup.zip", "backup.zip.orv"}, {"Backup.ORV", "Backup.ORV"}};
  for (const auto& c : cases) {
    r = add((sel.s.root() / c.answer).string(), "0");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_TRUE(fs::exists(sel.s.root() / c.archive)) << c.archive;
  }
  // Cancelling ends quietly with nothing written.
  r = add("", "1");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  // A file chosen (and confirmed) in the dialog is replaced.
  write_file(sel.s.root() / "old.orv", "not an archive");
  r = add((sel.s.root() / "old.orv").string(), "0");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(archive_names((sel.s.root() / "old.orv").string()).size(), 2u);
}

// The dialog confirmed the name typed ("report"); the archive is that name
// with ".orv", which nobody confirmed: it is asked again with the full name,
// and never replaced without that confirmation.
TEST(GatherProcesses, AddNeverReplacesAnArchiveTheDialogDidNotConfirm) {
  ORVEX_SKIP_ON_WINDOWS("the save dialog is zenity or kdialog, Linux tools");
  Selection sel(2);
  const fs::path bin = sel.s.root() / "bin";
  const fs::path calls = sel.s.root() / "calls";
  const fs::path answers = sel.s.root() / "answers";
  // Answers one line of the answers file per call, and logs each --filename.
  make_executable(bin / "zenity", "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --filename=*) printf '%s\\n' \"$a\" >> '" +
                                      calls.string() + "';; esac; done\n"
                                      "n=$(wc -l < '" + calls.string() + "')\n"
                                      "line=$(sed -n \"${n}p\" '" + answers.string() + "')\n"
                                      "[ -z \"$line\" ] && exit 1\nprintf '%s\\n' \"$line\"\n");
  const fs::path report = sel.s.root() / "report.orv";
  auto add = [&](const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file(answers, text);
    fs::remove(calls);
    write_file(report, "the user's own report archive");
    auto env = sel.env();
    env.push_back({"PATH", bin.string() + ":/usr/bin:/bin"});
    return run({ORVEX_BINARY, "--add", sel.files[0], sel.files[1]}, env);
  };
  const std::string typed = (sel.s.root() / "report").string();
  // Asked again with report.orv; cancelled: nothing is written or replaced.
  auto r = add({typed});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(read_file(report), "the user's own report archive");
  EXPECT_NE(read_file(calls).find("--filename=" + report.string() + "\n"), std::string::npos) << read_file(calls);
  EXPECT_FALSE(fs::exists(sel.s.root() / "report (2).orv"));
  // Confirmed the second time by its full name: replaced.
  r = add({typed, report.string()});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(archive_names(report.string()).size(), 2u);
  // The short name three times: the next free name, the old one kept.
  r = add({typed, typed, typed});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(read_file(report), "the user's own report archive");
  EXPECT_EQ(archive_names((sel.s.root() / "report (2).orv").string()).size(), 2u);
}

TEST(GatherProcesses, AddHereNeverReplacesAndGoneItemsAreLeftOut) {
  Selection sel(1);
  // The item vanished before the gathering: nothing happens.
  auto r = run({ORVEX_BINARY, "--add-here", (sel.folder / "gone.txt").string()}, sel.env());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  // Every name taken: a clear failure, and nothing is replaced.
  write_file(sel.folder / "photo 1.orv", "keep");
  for (int n = 2; n <= 9999; ++n) std::ofstream(sel.folder / ("photo 1 (" + std::to_string(n) + ").orv"));
  r = run({ORVEX_BINARY, "--add-here", sel.files[0]}, sel.env());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.stderr_text.rfind("ERROR: There is no free name for a new archive 'photo 1.orv' in '", 0), 0u)
      << r.stderr_text;
  EXPECT_EQ(read_file(sel.folder / "photo 1.orv"), "keep");
}

}  // namespace
}  // namespace orvex::shell::test
