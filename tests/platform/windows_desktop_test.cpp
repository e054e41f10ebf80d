// Windows' own services of the windows, on a display (wine on Xvfb here): the
// common item dialog opened, answered through its own controls, owned by a
// window and closed by the cancel flag; the stand-in program the window tests
// answer choosers with; the password variables taken out of the environment
// without a trace; arguments that reach a real child exactly; and the text
// editor and the file manager that the shell starts for a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/chooser.h"
#include "platform/command_line.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using namespace orvex;

namespace {

using Choice = std::optional<std::vector<std::string>>;

// wchar_t is a 16-bit unit on Windows, so the UTF-16 units can be copied one for one and a
// surrogate pair stays a pair.
std::wstring w(const std::string& s) {
  std::u16string u = platform::utf8_to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

std::wstring text_of(HWND h) {
  // Zeroed, so a window without a title, or one that is gone by now, gives an empty string. A
  // title longer than 511 characters is cut.
  wchar_t buf[512] = {};
  ::GetWindowTextW(h, buf, 512);
  return buf;
}

// A visible top-level window whose title holds the text, waited for (a
// window of another process too); none when it never comes.
HWND wait_for_window(const std::wstring& title_part, int tries = 400) {
  // Carries the wanted text in and the window out through the LPARAM of EnumWindows, because a
  // lambda that captures cannot be turned into the plain function pointer the call takes.
  struct Search {
    std::wstring part;
    HWND found = nullptr;
  } search{title_part};
  // With the default 400 tries and a pause of 50 ms after each miss, the wait gives up after some
  // 20 seconds. A caller that has messages to pump passes 1 and loops itself.
  for (int i = 0; i < tries && !search.found; ++i) {
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          if (::IsWindowVisible(h) && text_of(h).find(s->part) != std::wstring::npos) {
            s->found = h;
            // Returning FALSE stops the enumeration, so the first match is the one kept.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return search.found;
}

// The dialog's file-name field: its first edit control.
HWND name_field(HWND dialog) {
  HWND found = nullptr;
  ::EnumChildWindows(
      dialog,
      [](HWND h, LPARAM p) -> BOOL {
        wchar_t cls[64] = {};
        ::GetClassNameW(h, cls, 64);
        // EnumChildWindows also visits the children of children, so a field nested in another
        // control is found; hidden edit controls are passed over.
        if (std::wstring(cls) == L"Edit" && ::IsWindowVisible(h)) {
          *reinterpret_cast<HWND*>(p) = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Each test gets a folder and a dialog title that hold the process id and the test's name, so runs
// side by side do not answer each other's dialogs. A dialog test calls open, finds the window by
// title_ with wait_for_window, types through answer, and then takes the result from the future.
class WindowsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvex-desktop-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so a folder left by an earlier run with the same id is cleared
    // first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A title no other window has.
    title_ = "Orvex dialog test " + std::to_string(::GetCurrentProcessId()) + " " +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // With an error code, a file still held by a program the test started does not make the
    // clean-up throw.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Opens the chooser on a thread of the test's own (a window's background task).
  std::future<Choice> open(platform::ChooserRequest r, const std::atomic<bool>* cancel = nullptr) {
    // The title is forced here, whatever the caller set, because wait_for_window searches for
    // title_.
    r.title = title_;
    // The request is copied into the task, but the flag goes in as a pointer and must outlive it.
    // A future from std::async waits for its task when destroyed, so a flag declared before the
    // future lives long enough.
    return std::async(std::launch::async, [r, cancel] {
      auto got = platform::run_file_chooser(r, cancel);
      // A chooser error and a cancel both become an empty Choice here.
      return got ? *got : Choice();
    });
  }

  // Types a name into the shown dialog and presses its OK button.
  void answer(HWND dialog, const std::wstring& name) {
    // The text is sent, which returns once the field has taken it, and the click is posted
    // afterwards, so OK cannot overtake the name. A failed ASSERT leaves this helper but not the
    // test that called it.
    HWND field = name_field(dialog);
    ASSERT_TRUE(field) << "the dialog has no name field";
    ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string title_;
};

TEST_F(WindowsDesktop, TheOpenDialogGivesTheFileTypedIntoIt) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // dialog looks for it.
  std::ofstream(dir_ / "pick me.orv") << "x";
  platform::ChooserRequest r;
  r.mode = platform::ChooserMode::OpenFile;
  r.start = dir_.string();
  r.filter_name = "Orvex";
  r.patterns = {"*.orv", "*.ORV"};
  auto chosen = open(r);
  HWND dialog = wait_for_window(w(title_));
  ASSERT_TRUE(dialog) << "no dialog titled " << title_;
  // A bare name is enough, since the dialog was opened in dir_ through r.start.
  answer(dialog, L"pick me.orv");
  ASSERT_EQ(chosen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Choice got = chosen.get();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  // Compares the files themselves, because the dialog may spell the same path differently, for
  // instance with long names where the temporary folder has short ones.
  EXPECT_TRUE(fs::equivalent(fs::path(w(got->front())), dir_ / "pick me.orv")) << got->front();
}

TEST_F(WindowsDesktop, TheSaveDialogAddsTheFiltersExtension) {
  platform::ChooserRequest r;
  r.mode = platform::ChooserMode::Save;
  // A path that ends in a file name: its folder is where the dialog opens and its last name is the
  // proposal checked below.
  r.start = path("proposed.orv");
  r.filter_name = "Orvex";
  r.patterns = {"*.orv"};
  r.confirm_overwrite = true;
  auto chosen = open(r);
  HWND dialog = wait_for_window(w(title_));
  ASSERT_TRUE(dialog);
  // The proposed name is in the field.
  HWND field = name_field(dialog);
  ASSERT_TRUE(field);
  EXPECT_EQ(text_of(field), L"proposed.orv");
  // Typed without an extension, so the .orv expected at the end can come from nothing but the
  // pattern *.orv. The folder is new and holds no such file, so there is nothing to ask about
  // overwriting.
  answer(dialog, L"caf\u00e9 \u4e2d");
  ASSERT_EQ(chosen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Choice got = chosen.get();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(fs::path(w(got->front())).filename().wstring(), L"caf\u00e9 \u4e2d.orv");
  EXPECT_EQ(fs::path(w(got->front())).parent_path(), dir_) << got->front();
}

TEST_F(WindowsDesktop, SeveralFilesAndAFolderComeBackAsChosen) {
  std::ofstream(dir_ / "one.txt") << "1";
  std::ofstream(dir_ / "two words.txt") << "2";
  fs::create_directories(dir_ / "sub folder");
  platform::ChooserRequest r;
  r.mode = platform::ChooserMode::OpenFiles;
  r.start = dir_.string();
  auto chosen = open(r);
  HWND dialog = wait_for_window(w(title_));
  ASSERT_TRUE(dialog);
  // The field takes several names when each is in quotes; without them the blank in "two
  // words.txt" would not be told from a gap between names.
  answer(dialog, L"\"one.txt\" \"two words.txt\"");
  ASSERT_EQ(chosen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Choice got = chosen.get();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  std::vector<std::wstring> names;
  for (const auto& p : *got) names.push_back(fs::path(w(p)).filename().wstring());
  // The order in which the dialog returns the files is not part of the check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"one.txt", L"two words.txt"}));

  r.mode = platform::ChooserMode::Folder;
  // The request keeps its start folder and changes mode. The first chooser call has returned by
  // now, so the title, which is the same, is free for the second dialog.
  chosen = open(r);
  dialog = wait_for_window(w(title_));
  ASSERT_TRUE(dialog);
  answer(dialog, (dir_ / "sub folder").wstring());
  ASSERT_EQ(chosen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  got = chosen.get();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_TRUE(fs::equivalent(fs::path(w(got->front())), dir_ / "sub folder")) << got->front();
}

TEST_F(WindowsDesktop, TheCancelFlagClosesTheDialogOfItsOwnerWindow) {
  // A window of this thread, as the window's own: it pumps its messages while
  // the dialog runs on the chooser's thread.
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"orvex owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                 nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(owner);
  std::atomic<bool> cancel{false};
  platform::ChooserRequest r;
  r.mode = platform::ChooserMode::Folder;
  r.parent = owner;
  auto chosen = open(r, &cancel);
  HWND dialog = nullptr;
  // The owner belongs to this thread and the dialog to another, so messages sent to the owner wait
  // until this thread handles them. That is why each round pumps first and looks for the dialog
  // just once, instead of sitting in one long wait.
  for (int i = 0; i < 400 && !dialog; ++i) {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    dialog = wait_for_window(w(title_), 1);
    if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(dialog);
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner);
  // Modal to its owner, which still paints.
  EXPECT_FALSE(::IsWindowEnabled(owner));
  // Nobody answers this dialog, so the flag is what ends it.
  cancel = true;
  std::future_status done = std::future_status::timeout;
  // Up to 1200 waits of 50 ms, about a minute, still pumping, because closing the dialog also
  // involves the owner window.
  for (int i = 0; i < 1200 && done != std::future_status::ready; ++i) {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    done = chosen.wait_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(done, std::future_status::ready);
  EXPECT_FALSE(chosen.get());
  // The owner has to be usable again after a cancel, not left disabled as it was while the dialog
  // was up.
  EXPECT_TRUE(::IsWindowEnabled(owner));
  ::DestroyWindow(owner);
}

TEST_F(WindowsDesktop, AStandInProgramAnswersLikeZenity) {
  const std::string log = path("args.txt");
  platform::env_set("ORVEX_TEST_CHOOSER", CHOOSER_STANDIN);
  platform::env_set("ORVEX_STANDIN_LOG", log);
  // One path a line: the blank inside the second stays part of it, and the line break at the end
  // must not yield a third, empty path.
  platform::env_set("ORVEX_STANDIN_ANSWER", "C:\\a\\one.txt\nC:\\b\\two words.txt\n");
  platform::ChooserRequest r;
  r.mode = platform::ChooserMode::OpenFiles;
  r.title = "Choose the files to compress";
  // Called directly and not through open, which would replace the title that the logged arguments
  // are compared with.
  auto got = platform::run_file_chooser(r);
  ASSERT_TRUE(got);
  // The outer value says the chooser ran; the inner one says something was chosen.
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, (std::vector<std::string>{"C:\\a\\one.txt", "C:\\b\\two words.txt"}));
  std::ifstream in{fs::path(w(log))};
  std::vector<std::string> args;
  for (std::string l; std::getline(in, l);) args.push_back(l);
  // The separator argument itself ends in a line break. In a log of one argument a line it
  // therefore shows as --separator= followed by an empty line, so four arguments read back as five
  // lines.
  EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--multiple", "--separator=", "",
                                            "--title=Choose the files to compress"}));
  // A stand-in that fails is a cancel.
  platform::env_set("ORVEX_STANDIN_ANSWER", "");
  got = platform::run_file_chooser(r);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  for (const char* n : {"ORVEX_TEST_CHOOSER", "ORVEX_STANDIN_LOG", "ORVEX_STANDIN_ANSWER"}) platform::env_unset(n);
}

TEST_F(WindowsDesktop, ATakenSecretLeavesNoCopyInTheEnvironment) {
  const std::string secret = "s3cr3t-Pass-Phrase-\u00e9";
  platform::env_set("ORVEX_GUI_PASSWORD", secret);
  // Every copy there is: the system's block and the C runtime's two tables.
  (void)_wgetenv(L"ORVEX_GUI_PASSWORD");
  // Makes sure the narrow table really holds the secret first; otherwise the checks after the
  // taking would prove nothing.
  ASSERT_TRUE(std::getenv("ORVEX_GUI_PASSWORD"));
  auto taken = platform::env_take_secret("orvex_gui_password");  // names ignore letter case
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, secret);
  EXPECT_FALSE(platform::env_get("ORVEX_GUI_PASSWORD"));
  EXPECT_FALSE(std::getenv("ORVEX_GUI_PASSWORD"));
  EXPECT_FALSE(_wgetenv(L"ORVEX_GUI_PASSWORD"));
  const std::wstring wide_secret = w("s3cr3t-Pass-Phrase");
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of strings, each ended by a NUL, with one more NUL after the last. The
  // count stops where two meet: for A=1, B=2 that is n = 7, so the view spans both strings and the
  // NUL between them.
  std::size_t n = 0;
  while (block[n] || block[n + 1]) ++n;
  EXPECT_EQ(std::wstring_view(block, n).find(wide_secret), std::wstring_view::npos);
  ::FreeEnvironmentStringsW(block);
  // Searches for the plain ASCII start of the secret, as the accented letter at its end may have
  // other bytes in this table than in UTF-8.
  for (char** e = _environ; e && *e; ++e) EXPECT_EQ(std::string(*e).find("s3cr3t"), std::string::npos) << *e;
  for (wchar_t** e = _wenviron; e && *e; ++e) EXPECT_EQ(std::wstring(*e).find(L"s3cr3t"), std::wstring::npos);
  // A second taking finds nothing, under the spelling the variable was set with as well.
  EXPECT_FALSE(platform::env_take_secret("ORVEX_GUI_PASSWORD"));
}

TEST_F(WindowsDesktop, HardArgumentsReachARealChildExactly) {
  // Blanks, quotes and runs of backslashes test the quoting. %PATH% and ^&|<> would be changed by
  // a command interpreter, so they must arrive as they are.
  const std::vector<std::string> args = {
      "",        "a b",           "\t",         "x\"y",          "\"\"",        "end\\",  "a\\\\",
      "a\\\"",   "\\\\srv\\s\\",  "C:\\dir with blanks\\", "caf\u00e9 \U0001F600", "%PATH%", "^&|<>",
      "--x=\"q\" \\\"", " lead", "trail ",
  };
  std::vector<std::string> argv = {START_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = path("args.txt");
  platform::ProcessOptions o;
  // The probe gets its mode and output file through the environment, which leaves its argument
  // list to the test data alone.
  o.env_set = {{"ORVEX_PROBE_MODE", "args"}, {"ORVEX_PROBE_OUT", out}};
  auto r = platform::run_process(argv, o);
  ASSERT_TRUE(r);
  // The probe ends with 2 for a mode it does not know and 3 when it cannot open its output file,
  // so a failure here tells more than an empty line would.
  ASSERT_EQ(r->exit_code, 0);
  std::ifstream in{fs::path(w(out))};
  std::string line;
  std::getline(in, line);
  std::string expected;
  // The brackets keep empty arguments and outer blanks visible: the list starts as [][a b]. No
  // argument holds a line break, so one getline reads them all.
  for (const auto& a : args) expected += "[" + a + "]";
  EXPECT_EQ(line, expected);
}

// A kind of file whose program is the probe, registered while the test runs
// (wine registers no kinds of its own): for this user, and where that does
// not show among the classes (wine's do not merge the user's), for the machine.
class RegisteredKind {
 public:
  explicit RegisteredKind(const std::wstring& ext) : ext_(ext), progid_(L"OrvexTest" + ext) {
    HKEY k;
    // A kind that already has a program is left untouched: roots_ stays empty, ours() gives false
    // and the destructor removes nothing.
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, ext_.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      ::RegCloseKey(k);
      return;
    }
    std::wstring probe = w(START_PROBE);
    for (auto& c : probe)
      if (c == L'/') c = L'\\';
    // The quotes around %1 keep a file path with blanks together as one argument.
    const std::wstring command = L"\"" + probe + L"\" \"%1\"";
    // The machine's root is written only when the extension still does not show among the classes
    // after the user's. The sizes count bytes and include the ending NUL, as REG_SZ data must.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      ::RegSetKeyValueW(root, (CLASSES + ext_).c_str(), nullptr, REG_SZ, progid_.c_str(),
                        DWORD((progid_.size() + 1) * sizeof(wchar_t)));
      ::RegSetKeyValueW(root, (CLASSES + progid_ + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                        command.c_str(), DWORD((command.size() + 1) * sizeof(wchar_t)));
      // Noted before the look at the classes, so the destructor also cleans a root whose entry did
      // not show.
      roots_.push_back(root);
      if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, ext_.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        ::RegCloseKey(k);
        break;
      }
    }
  }
  ~RegisteredKind() {
    for (HKEY root : roots_) {
      // RegDeleteKeyW refuses a key that still has subkeys, so the tree below goes first.
      for (const std::wstring& key : {CLASSES + ext_, CLASSES + progid_}) {
        ::RegDeleteTreeW(root, key.c_str());
        ::RegDeleteKeyW(root, key.c_str());
      }
    }
  }
  bool ours() const { return !roots_.empty(); }

 private:
  inline static const std::wstring CLASSES = L"Software\\Classes\\";
  std::wstring ext_, progid_;
  std::vector<HKEY> roots_;
};

// What the probe wrote once the shell started it; empty when it never came.
std::string wait_for_line(const fs::path& file) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in{file};
    std::string line;
    // The probe creates the file before it writes to it, so an empty read means try again and not
    // a result. The 400 rounds of 50 ms come to about 20 seconds.
    if (std::getline(in, line) && !line.empty()) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// The probe as the shell's program for the test: what it got and whether a
// password variable reached it.
struct OpenedBy {
  // The calls under test take no environment for the program they start, so the probe's settings
  // go into this process's own. Both passwords are set on purpose: if one gets through, the probe
  // adds " secret" to its line.
  explicit OpenedBy(const fs::path& out) {
    platform::env_set("ORVEX_PROBE_MODE", "opened");
    platform::env_set("ORVEX_PROBE_OUT", out.string());
    platform::env_set("ORVEX_PASSWORD", "console secret");
    platform::env_set("ORVEX_GUI_PASSWORD", "window secret");
  }
  // Runs on a failed ASSERT too, so neither the probe's mode nor the passwords stay for the next
  // test.
  ~OpenedBy() {
    for (const char* n : {"ORVEX_PROBE_MODE", "ORVEX_PROBE_OUT", "ORVEX_PASSWORD", "ORVEX_GUI_PASSWORD"})
      platform::env_unset(n);
  }
};

// The probe's line names the file, and no password variable reached it.
void expect_opened(const std::string& line, const fs::path& file) {
  EXPECT_EQ(line.find(" secret"), std::string::npos) << line;
  // The line must hold more than an empty pair of brackets before these are cut off. Had the path
  // been split at a blank, the rest would read like a][b and name no existing file.
  ASSERT_TRUE(line.size() > 2 && line.front() == '[' && line.back() == ']') << line;
  EXPECT_TRUE(fs::equivalent(fs::path(w(line.substr(1, line.size() - 2))), file)) << line;
}

TEST_F(WindowsDesktop, TheDefaultProgramGetsTheFileAndNoPassword) {
  // The process id makes this an extension nobody has registered, which ours() then confirms.
  const std::wstring ext = L".orvexkind" + std::to_wstring(::GetCurrentProcessId());
  RegisteredKind kind(ext);
  ASSERT_TRUE(kind.ours());
  // The blank in the name shows whether the path reaches the program as one argument.
  const fs::path file = dir_ / (L"my file" + ext);
  std::ofstream(file) << "x";
  OpenedBy probe(dir_ / "opened.txt");
  platform::open_with_desktop(file.string());
  const std::string line = wait_for_line(dir_ / "opened.txt");
  ASSERT_FALSE(line.empty()) << "the registered program was not started";
  expect_opened(line, file);
  EXPECT_FALSE(platform::env_get("ORVEX_PASSWORD"));  // taken out before the shell ran
}

TEST_F(WindowsDesktop, TheTextEditorOpensAFileOfAnyNameAsText) {
  {
    // The program registered for text, for a file named like a program.
    RegisteredKind text(L".txt");
    // The skip leaves the whole test, the Notepad half below included.
    if (!text.ours()) GTEST_SKIP() << "text files have a program of this user's already";
    // The shell would try to run this file if it went by the name; the text program has to be
    // chosen in spite of the extension.
    const fs::path file = dir_ / "notes.exe";
    std::ofstream(file) << "hello";
    OpenedBy probe(dir_ / "opened.txt");
    std::atomic<bool> cancel{false};
    platform::open_in_text_editor(file.string(), &cancel);
    const std::string line = wait_for_line(dir_ / "opened.txt");
    ASSERT_FALSE(line.empty()) << "the text program was not started";
    expect_opened(line, file);
  }
  // Without one: Notepad.
  const std::string file = path("plain-" + std::to_string(::GetCurrentProcessId()) + ".exe");
  std::ofstream(fs::path(w(file))) << "hello";
  std::atomic<bool> cancel{false};
  platform::open_in_text_editor(file, &cancel);
  HWND editor = wait_for_window(fs::path(w(file)).filename().wstring());
  ASSERT_TRUE(editor) << "no editor window for " << file;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(editor, &pid);
  // The title must belong to a program that was started, not to a window of the test itself.
  EXPECT_NE(pid, ::GetCurrentProcessId());
  ::PostMessageW(editor, WM_CLOSE, 0, 0);
}

TEST_F(WindowsDesktop, AFolderOpensInTheFileManager) {
  const std::string folder = "folder-" + std::to_string(::GetCurrentProcessId());
  fs::create_directories(dir_ / folder);
  platform::open_with_desktop((dir_ / folder).string());
  // The window is known by the folder's name in its title, so that name carries the process id.
  HWND window = wait_for_window(w(folder));
  ASSERT_TRUE(window) << "no file manager window for " << folder;
  ::PostMessageW(window, WM_CLOSE, 0, 0);
}

TEST_F(WindowsDesktop, ShowInFolderOpensTheFilesFolder) {
  const std::string folder = "shown-" + std::to_string(::GetCurrentProcessId());
  fs::create_directories(dir_ / folder);
  std::ofstream(dir_ / folder / "made.orv") << "x";
  std::atomic<bool> cancel{false};
  platform::show_in_file_manager((dir_ / folder / "made.orv").string(), &cancel);
  // Looks for the folder's name and not the file's, because the window shows the folder that holds
  // made.orv.
  HWND explorer = wait_for_window(w(folder));
  ASSERT_TRUE(explorer) << "no file manager window for " << folder;
  ::PostMessageW(explorer, WM_CLOSE, 0, 0);
}

}  // namespace
