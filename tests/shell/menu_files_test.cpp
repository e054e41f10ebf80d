// The files of the Linux menu install, composed in memory and read back with
// an independent reader.
#include "desktop_entry.h"
#include "i18n/i18n.h"
#include "shell/shell.h"
#include "shell_test_support.h"

namespace orvex::shell::test {
namespace {

// Keeps the order of MENU_LABELS, since the composer receives the labels as a plain array and can
// tell them apart by position alone.
std::array<std::string, 6> english() {
  std::array<std::string, 6> l;
  for (std::size_t i = 0; i < 6; ++i) l[i] = std::string(MENU_LABELS[i]);
  return l;
}

// Matches the relative path exactly, letter case included, and gives null when there is none. The
// pointer leads into the vector passed in, so that vector must outlive its use.
const MenuFile* find(const std::vector<MenuFile>& files, const std::string& rel) {
  for (const auto& f : files)
    if (f.relative_path == rel) return &f;
  return nullptr;
}

// Program folders that every quoting rule has to survive.
const std::vector<std::string> AWKWARD_FOLDERS = {
    "/opt/orvex",
    "/home/u/my tools",
    "/home/u/say \"hi\" it's $HOME",
    "/home/u/back\\slash `tick` 100%",
    "/home/u/caf\xE9;semi#hash",
};

// Composes the full set for each awkward folder and reads every Exec back into words. Comparing
// the words and not the raw text leaves the composer free in how it quotes, as long as the program
// path survives unchanged.
TEST(MenuFiles, EveryFileParsesAndCarriesTheProgramPathsExactly) {
  for (const auto& folder : AWKWARD_FOLDERS) {
    MenuPrograms programs{folder + "/orvex", folder + "/orview"};
    auto composed = compose_linux_menu_files(programs, english());
    // The result holds either the files or an error text, so the kind is checked before the files
    // are taken out.
    ASSERT_TRUE(std::holds_alternative<std::vector<MenuFile>>(composed)) << folder;
    const auto& files = std::get<std::vector<MenuFile>>(composed);
    // One MIME package, two Dolphin menus, six Nemo actions and six Nautilus scripts: 15 files.
    ASSERT_EQ(files.size(), 1u + 2u + 6u + 6u);

    // Dolphin: two service menus, both executable, all actions in one submenu.
    struct DolphinCase {
      std::string file;
      std::string mime, actions;
      std::vector<std::pair<std::string, std::vector<std::string>>> execs;
    } dolphin[] = {
        {"kio/servicemenus/orvex-add.desktop",
         "all/all;",
         "add;addhere;",
         {{"add", {programs.orvex, "--add", "%F"}}, {"addhere", {programs.orvex, "--add-here", "%F"}}}},
        {"kio/servicemenus/orvex-archive.desktop",
         "application/x-orv;",
         "open;extract;extracthere;extractto;_SEPARATOR_;add;",
         {{"open", {programs.orview, "%f"}},
          {"extract", {programs.orview, "--extract", "%F"}},
          {"extracthere", {programs.orview, "--extract-here", "%F"}},
          {"extractto", {programs.orview, "--extract-to", "%F"}},
          {"add", {programs.orvex, "--add", "%F"}}}},
    };
    for (const auto& d : dolphin) {
      const MenuFile* f = find(files, d.file);
      ASSERT_TRUE(f) << d.file;
      EXPECT_TRUE(f->executable);
      KeyFile kf = parse_key_file(f->content);
      ASSERT_EQ(kf.error, "") << d.file << "\n" << f->content;
      EXPECT_EQ(kf.get("Desktop Entry", "Type"), "Service");
      EXPECT_EQ(kf.get("Desktop Entry", "MimeType"), d.mime);
      EXPECT_EQ(kf.get("Desktop Entry", "Actions"), d.actions);
      EXPECT_EQ(kf.get("Desktop Entry", "X-KDE-Submenu"), "Orvex");
      // One group for the entry itself and one per action. The archive menu lists six names under
      // Actions but has 1 + 5 = 6 groups, because _SEPARATOR_ is a name without a group of its
      // own.
      EXPECT_EQ(kf.group_order.size(), 1 + d.execs.size());
      for (const auto& [action, argv] : d.execs) {
        auto exec = kf.get("Desktop Action " + action, "Exec");
        ASSERT_TRUE(exec) << action;
        // Two layers must come off in order: the key file's escapes, then the Exec quoting. A
        // folder ending in "100%" is written with "%%", which must return as one percent sign and
        // not be taken for a field code.
        EXPECT_EQ(split_desktop_exec(*exec), argv) << folder << " " << *exec;
      }
    }
    // The files-and-folders menu keeps off archives, which have their own.
    EXPECT_EQ(parse_key_file(find(files, "kio/servicemenus/orvex-add.desktop")->content)
                  .get("Desktop Entry", "ExcludeServiceTypes"),
              "application/x-orv;");

    // Nemo: one action per entry; Exec is shell words.
    struct NemoCase {
      std::string id;
      std::vector<std::string> argv;
      std::string selection, extensions;
    } nemo[] = {
        {"add", {programs.orvex, "--add", "%F"}, "notnone", "any;"},
        {"addhere", {programs.orvex, "--add-here", "%F"}, "notnone", "any;"},
        {"open", {programs.orview, "%F"}, "s", "orv;"},
        {"extract", {programs.orview, "--extract", "%F"}, "notnone", "orv;"},
        {"extracthere", {programs.orview, "--extract-here", "%F"}, "notnone", "orv;"},
        {"extractto", {programs.orview, "--extract-to", "%F"}, "notnone", "orv;"},
    };
    for (const auto& n : nemo) {
      const MenuFile* f = find(files, "nemo/actions/orvex-" + n.id + ".nemo_action");
      ASSERT_TRUE(f) << n.id;
      KeyFile kf = parse_key_file(f->content);
      ASSERT_EQ(kf.error, "") << f->content;
      auto exec = kf.get("Nemo Action", "Exec");
      ASSERT_TRUE(exec);
      // Opening uses "%F" here but "%f" in Dolphin's menu; the selection rule "s" limits it to a
      // single file, so the browser still gets one path.
      EXPECT_EQ(split_shell_words(*exec), n.argv) << folder << " " << *exec;
      EXPECT_EQ(kf.get("Nemo Action", "Selection"), n.selection);
      EXPECT_EQ(kf.get("Nemo Action", "Extensions"), n.extensions);
    }

    // Nautilus: executable scripts named by their labels, passing "$@" on.
    const MenuFile* script = find(files, "nautilus/scripts/Orvex/Add to archive here");
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->executable);
    // The content ends in a newline, so the search starts one character before it to find the
    // previous one. For "#!/bin/sh\nexec x\n", 17 characters long, it starts at 15, finds the
    // newline at 9 and takes the text from 10; pop_back then drops the final newline.
    std::string last_line = script->content.substr(script->content.rfind('\n', script->content.size() - 2) + 1);
    last_line.pop_back();
    // The reader splits without expanding, so "$@" comes back as written. In the script its double
    // quotes matter: they keep a selected path with spaces as one argument.
    EXPECT_EQ(split_shell_words(last_line), (std::vector<std::string>{"exec", programs.orvex, "--add-here", "$@"}));
    // The interpreter line works only from the very first byte of the file.
    EXPECT_EQ(script->content.rfind("#!/bin/sh\n", 0), 0u);
  }
}

TEST(MenuFiles, LabelsInTheChosenLanguageAndLocalisedNames) {
  // The language is state shared by the whole process. It is set back before composing, which
  // shows that the names come from the labels passed in and keeps Chinese from leaking into later
  // tests.
  set_current_language(Language::Chinese);
  auto labels = translated_menu_labels();
  set_current_language(Language::English);
  auto composed = compose_linux_menu_files({"/o/orvex", "/o/orview"}, labels);
  const auto& files = std::get<std::vector<MenuFile>>(composed);
  KeyFile kf = parse_key_file(find(files, "kio/servicemenus/orvex-add.desktop")->content);
  // The plain Name carries the label passed in, while the bracketed names carry the other
  // languages whatever was chosen, so a desktop running in Russian still shows Russian.
  EXPECT_EQ(kf.get("Desktop Action addhere", "Name"), "在此处添加到压缩包");
  EXPECT_EQ(kf.get("Desktop Action addhere", "Name[ru]"), "Добавить в архив здесь");
  EXPECT_EQ(kf.get("Desktop Action add", "Name[ar]"), "إضافة إلى أرشيف…");
  // A Nautilus script has no key for translated names: its file name is what the menu shows, so
  // the chosen label, ellipsis included, must be the file name.
  for (std::string_view name : {"添加到压缩包…", "在此处添加到压缩包", "用 Orview 打开", "解压文件…", "解压到当前位置",
                                "解压到同名文件夹"})
    EXPECT_TRUE(find(files, "nautilus/scripts/Orvex/" + std::string(name))) << name;
  KeyFile nemo = parse_key_file(find(files, "nemo/actions/orvex-extractto.nemo_action")->content);
  EXPECT_EQ(nemo.get("Nemo Action", "Name"), "解压到同名文件夹");
  EXPECT_EQ(nemo.get("Nemo Action", "Name[fr]"), "Extraire dans son propre dossier");
}

// This file ties *.orv to application/x-orv, the type on which Dolphin's archive menu depends; if
// the two drifted apart, that menu would no longer appear on archives.
TEST(MenuFiles, MimeTypeForOrvFiles) {
  auto composed = compose_linux_menu_files({"/o/orvex", "/o/orview"}, english());
  const MenuFile* mime = find(std::get<std::vector<MenuFile>>(composed), "mime/packages/orvex.xml");
  ASSERT_TRUE(mime);
  EXPECT_NE(mime->content.find("<mime-type type=\"application/x-orv\">"), std::string::npos);
  EXPECT_NE(mime->content.find("<glob pattern=\"*.orv\"/>"), std::string::npos);
}

TEST(MenuFiles, ControlCharactersInAProgramPathAreRefused) {
  // The last path is joined from two pieces because a hex escape takes every hex digit that
  // follows: "\x01b" in one literal would be the single character 0x1b, not 0x01 and a "b".
  for (std::string bad : std::vector<std::string>{"/a\nb/orvex", "/a\tb/orvex", std::string("/a\x01") + "b/orvex"}) {
    auto composed = compose_linux_menu_files({bad, "/o/orview"}, english());
    // One bad path is enough to refuse the whole set: the browser's path is fine here, yet the
    // result is an error text and no files.
    ASSERT_TRUE(std::holds_alternative<std::string>(composed));
    EXPECT_NE(std::get<std::string>(composed).find("cannot be written into a menu entry"), std::string::npos);
  }
}

TEST(MenuFiles, QuotingHelpers) {
  // The two styles differ: Exec quotes only when a character needs it, escapes inside double
  // quotes and doubles "%" even without quotes; the shell form always uses single quotes. An
  // apostrophe there closes the quotes, adds \' and opens them again. Empty input must still give
  // a quoted empty word, or the argument would vanish.
  struct Case {
    std::string_view in, exec, shell;
  } cases[] = {
      {"/usr/bin/orvex", "/usr/bin/orvex", "'/usr/bin/orvex'"},
      {"/a b", "\"/a b\"", "'/a b'"},
      {"/it's", "\"/it's\"", "'/it'\\''s'"},
      {"/q\"$`\\", "\"/q\\\"\\$\\`\\\\\"", "'/q\"$`\\'"},
      {"/100%", "/100%%", "'/100%'"},
      {"", "\"\"", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_quote(c.in), c.exec) << c.in;
    EXPECT_EQ(shell_quote(c.in), c.shell) << c.in;
  }
  // A leading space would be dropped by a reader and a newline would end the value early, so they
  // become \s and \n; the backslash is doubled to keep it apart from such escapes.
  EXPECT_EQ(desktop_value_escape(" a\\b\n"), "\\sa\\\\b\\n");
}

}  // namespace
}  // namespace orvex::shell::test
