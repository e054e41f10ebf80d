// `orvex --install-menu` and `--uninstall-menu` into a scratch data folder, and
// the installed entries run as the file managers would run them.
#include "binary_support.h"
#include "desktop_entry.h"

namespace orvex::shell::test {
namespace {

// A program folder whose path needs quoting everywhere, holding a copy of
// orvex and a stand-in browser.
struct Installed {
  // Comes first because members are initialised in declaration order and the paths below are built
  // from this folder's root.
  Scratch s;
  fs::path programs = s.root() / "my \"tools\" it's here";
  fs::path data = s.root() / "data";
  fs::path runtime = s.root() / "run";
  // Kept as the full path text, because it serves both as the word to run and as the exact value
  // an installed entry must give back after unquoting.
  std::string orvex = (programs / "orvex").string();

  // Leaves the data folder uncreated on purpose, so a test of a refused install can check that
  // nothing was written by checking that the folder does not exist.
  explicit Installed(bool with_browser = true) {
    fs::create_directories(programs);
    fs::create_directories(runtime);
    // A runtime folder has to belong to its user alone, as the XDG convention for XDG_RUNTIME_DIR
    // demands.
    fs::permissions(runtime, fs::perms::owner_all);
    // A copy is needed because the program looks for the browser beside itself and writes its own
    // path into the entries; run from the build folder, it would test neither the awkward path nor
    // a missing browser.
    fs::copy_file(ORVEX_BINARY, orvex);
    if (with_browser) make_executable(programs / "orview", "#!/bin/sh\nexit 0\n");
  }
  // Keep ORVEX_GUI_LANG as the last pair: the interface language test overwrites the value of
  // back() to choose another language.
  std::vector<std::pair<std::string, std::string>> env(const std::string& path = "/usr/bin:/bin") const {
    return {{"XDG_DATA_HOME", data.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", path},
            {"ORVEX_GUI_LANG", "en"}};
  }
  // Runs the copied program with the words as its arguments. Pass a folder that does not exist as
  // the path to hide helper tools such as update-mime-database.
  platform::ProcessOutcome menu(const std::vector<std::string>& words, const std::string& path = "/usr/bin:/bin") const {
    std::vector<std::string> argv = {orvex};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, env(path));
  }
};

// Runs an installed entry's argument vector with the file manager's field
// code replaced by the selected files.
platform::ProcessOutcome run_entry(const Installed& in, std::vector<std::string> argv,
                                   const std::vector<std::string>& selection) {
  // Works on words that are already split, so a selected path with spaces stays one argument and
  // needs no quoting. With one file, {orvex, "--add-here", "%F"} becomes {orvex, "--add-here",
  // file}.
  std::vector<std::string> full;
  for (auto& a : argv) {
    // A field code counts only when it is the whole word. "%f" takes the whole selection too, so a
    // caller testing a single-file entry must pass one file.
    if (a == "%F" || a == "%f") full.insert(full.end(), selection.begin(), selection.end());
    else full.push_back(a);
  }
  return run(full, in.env());
}

// The steps build on one another in one data folder: the second archive gets its number because
// the first exists, and the file list taken after the first install is what the second install is
// compared with.
TEST(MenuInstall, InstallRunUninstall) {
  Installed in;
  auto r = in.menu({"--install-menu"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stdout_text.rfind("The Orvex right-click menu was added (this user).", 0), 0u) << r.stdout_text;
  const auto installed = files_below(in.data);
  for (const char* expected : {"kio/servicemenus/orvex-add.desktop", "kio/servicemenus/orvex-archive.desktop",
                               "nemo/actions/orvex-addhere.nemo_action", "nautilus/scripts/Orvex/Add to archive here",
                               "mime/packages/orvex.xml"})
    EXPECT_TRUE(std::count(installed.begin(), installed.end(), expected)) << expected;
  // globs2 is generated by update-mime-database and not by the install itself, so it can be
  // expected only where that tool exists.
  if (fs::exists("/usr/bin/update-mime-database")) {
    EXPECT_NE(read_file(in.data / "mime" / "globs2").find("application/x-orv:*.orv"), std::string::npos);
  }

  // Dolphin's "Add to archive here" on a file in a folder with a space.
  write_file(in.s.root() / "work dir" / "notes.today.txt", "some notes\n");
  KeyFile dolphin = parse_key_file(read_file(in.data / "kio/servicemenus/orvex-add.desktop"));
  ASSERT_EQ(dolphin.error, "");
  // Dolphin's Exec follows the desktop entry quoting rules, while Nemo's below is split as shell
  // words; swapping the two readers would misread the quoted program path.
  auto argv = split_desktop_exec(*dolphin.get("Desktop Action addhere", "Exec"));
  ASSERT_TRUE(argv);
  ASSERT_EQ(argv->front(), in.orvex);
  r = run_entry(in, *argv, {(in.s.root() / "work dir" / "notes.today.txt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  // Only the last extension gives way to the archive's: notes.today.txt becomes notes.today.orv,
  // not notes.orv.
  EXPECT_EQ(archive_names((in.s.root() / "work dir" / "notes.today.orv").string()),
            std::vector<std::string>{"notes.today.txt"});

  // Nemo's entry on the same file names the next archive with a number.
  KeyFile nemo = parse_key_file(read_file(in.data / "nemo/actions/orvex-addhere.nemo_action"));
  argv = split_shell_words(*nemo.get("Nemo Action", "Exec"));
  ASSERT_TRUE(argv);
  r = run_entry(in, *argv, {(in.s.root() / "work dir" / "notes.today.txt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(fs::exists(in.s.root() / "work dir" / "notes.today (2).orv"));

  // Nautilus runs the script with the selection as arguments.
  write_file(in.s.root() / "pics" / "a.bmp", "BM....");
  write_file(in.s.root() / "pics" / "b.bmp", "BM,,,,");
  // The script is handed to /bin/sh by name, so this step does not depend on its executable bit.
  // Two files have no single name to lend, and the archive is named after their folder:
  // pics/pics.orv.
  r = run({"/bin/sh", (in.data / "nautilus/scripts/Orvex/Add to archive here").string(),
           (in.s.root() / "pics" / "a.bmp").string(), (in.s.root() / "pics" / "b.bmp").string()},
          in.env());
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(archive_names((in.s.root() / "pics" / "pics.orv").string()), (std::vector<std::string>{"a.bmp", "b.bmp"}));

  // A second install leaves the same single set.
  r = in.menu({"--install-menu"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(files_below(in.data), installed);

  r = in.menu({"--uninstall-menu"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.stdout_text, "The Orvex right-click menu was removed.\n");
  // The list must be empty even where the MIME tool ran, so the globs2 it generated has to be gone
  // as well as the files the install wrote.
  EXPECT_EQ(files_below(in.data), std::vector<std::string>{});
  // Removing again finds nothing to remove and still succeeds.
  EXPECT_EQ(in.menu({"--uninstall-menu"}).exit_code, 0);
}

// One foreign script sits inside the Orvex scripts folder itself, so a removal that deleted that
// folder whole would fail here. The search path leads nowhere, which also shows that both commands
// succeed without the MIME tool.
TEST(MenuInstall, WithoutTheMimeToolAndBesideFilesOfOthers) {
  Installed in;
  write_file(in.data / "nemo/actions/someone-else.nemo_action", "[Nemo Action]\n");
  write_file(in.data / "nautilus/scripts/Orvex/My own script", "#!/bin/sh\necho mine\n");
  write_file(in.data / "mime/packages/other.xml", "<mime-info/>\n");
  const auto before = files_below(in.data);
  ASSERT_EQ(in.menu({"--install-menu"}, "/nonexistent").exit_code, 0);
  // Proves the install wrote something; otherwise the final comparison would hold even if both
  // commands did nothing.
  EXPECT_GT(files_below(in.data).size(), before.size());
  ASSERT_EQ(in.menu({"--uninstall-menu"}, "/nonexistent").exit_code, 0);
  EXPECT_EQ(files_below(in.data), before);
}

TEST(MenuInstall, LabelsFollowTheInterfaceLanguage) {
  Installed in;
  auto env = in.env();
  // Replaces ORVEX_GUI_LANG, the last pair of the list.
  env.back().second = "zh";
  auto r = run({in.orvex, "--install-menu"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(fs::exists(in.data / "nautilus/scripts/Orvex/在此处添加到压缩包"));
  KeyFile kf = parse_key_file(read_file(in.data / "kio/servicemenus/orvex-archive.desktop"));
  EXPECT_EQ(kf.get("Desktop Action extracthere", "Name"), "解压到当前位置");
  // Removal does not depend on the language the install used.
  ASSERT_EQ(in.menu({"--uninstall-menu"}).exit_code, 0);
  EXPECT_EQ(files_below(in.data), std::vector<std::string>{});
}

TEST(MenuInstall, LanguageFromTheSharedSettings) {
  Installed in;
  write_file(in.s.root() / "settings.txt", "sounds=off\nlanguage=ru\n");
  // LANG is "C", so the Russian script name checked below can come only from the language line of
  // the settings file.
  auto r = run({in.orvex, "--install-menu"},
               {{"XDG_DATA_HOME", in.data.string()}, {"ORVEX_GUI_SETTINGS", (in.s.root() / "settings.txt").string()},
                {"LANG", "C"}, {"PATH", "/usr/bin:/bin"}},
               {"ORVEX_GUI_LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(fs::exists(in.data / "nautilus/scripts/Orvex/Извлечь в отдельную папку"));
}

// Each refusal must exit with 2, explain itself on stderr alone and leave the data folder
// uncreated. The mixed-case words and the stray "x" between them show that neither hides the
// --all-users request.
TEST(MenuInstall, Refusals) {
  Installed in;
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--install-menu", "--all-users"},
       "ERROR: Installing the right-click menu for all users is only available on Windows.\n"},
      {{"--INSTALL-MENU", "x", "--All-Users"},
       "ERROR: Installing the right-click menu for all users is only available on Windows.\n"},
      {{"--uninstall-menu", "--ALL-USERS"},
       "ERROR: Removing the right-click menu for all users is only available on Windows.\n"},
  };
  for (const auto& c : cases) {
    auto r = in.menu(c.words);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.stderr_text, c.error);
    EXPECT_EQ(r.stdout_text, "");
  }
  EXPECT_FALSE(fs::exists(in.data));

  Installed lonely(false);
  auto r = lonely.menu({"--install-menu"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.stderr_text, "ERROR: Orview was not found next to orvex\n");
  EXPECT_FALSE(fs::exists(lonely.data));
}

TEST(MenuInstall, AnyLetterCaseOfTheBrowserIsFound) {
  Installed in(false);
  make_executable(in.programs / "OrView", "#!/bin/sh\n");
  ASSERT_EQ(in.menu({"--install-menu"}).exit_code, 0);
  KeyFile kf = parse_key_file(read_file(in.data / "kio/servicemenus/orvex-archive.desktop"));
  auto argv = split_desktop_exec(*kf.get("Desktop Action open", "Exec"));
  ASSERT_TRUE(argv);
  // The entry must carry the spelling found on disk: Linux names are case-sensitive, so an entry
  // naming "orview" would not start this file.
  EXPECT_EQ(argv->front(), (in.programs / "OrView").string());
}

}  // namespace
}  // namespace orvex::shell::test
