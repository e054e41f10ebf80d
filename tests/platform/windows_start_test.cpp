// The Windows-only steps, through real child processes: the command line a
// child gets (GetCommandLineW) split by our rules, the console detach in both
// of its branches, and the unelevated relaunch that must not loop (every
// process under wine is elevated, so the relaunched copy is elevated too).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_line_cases.h"
#include "platform/command_line.h"
#include "platform/startup.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using namespace orvex;

namespace {

std::wstring probe_path() {
  std::wstring p;
  for (char c : std::string(START_PROBE)) p.push_back(c == '/' ? L'\\' : wchar_t(c));
  return p;
}

struct ToWide {};
constexpr ToWide to_wide;
std::wstring operator|(const std::u16string& s, ToWide) { return std::wstring(s.begin(), s.end()); }

class WindowsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    static const fs::path base = fs::temp_directory_path();
    dir_ = base / ("orvex-start-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    out_ = (dir_ / "out.txt").wstring();
    ::SetEnvironmentVariableW(L"ORVEX_PROBE_OUT", out_.c_str());
    // The marker goes to the probe's own temporary folder, not the shared one.
    saved_tmp_ = platform::utf8_to_utf16(platform::env_get("TMP").value_or("")) | to_wide;
    saved_temp_ = platform::utf8_to_utf16(platform::env_get("TEMP").value_or("")) | to_wide;
    ::SetEnvironmentVariableW(L"TMP", dir_.wstring().c_str());
    ::SetEnvironmentVariableW(L"TEMP", dir_.wstring().c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"ORVEX_PROBE_OUT", nullptr);
    ::SetEnvironmentVariableW(L"ORVEX_PROBE_MODE", nullptr);
    ::SetEnvironmentVariableW(L"TMP", saved_tmp_.c_str());
    ::SetEnvironmentVariableW(L"TEMP", saved_temp_.c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the probe with the command line as given and waits for it.
  DWORD run(const std::wstring& mode, std::wstring line, DWORD flags = 0) {
    ::SetEnvironmentVariableW(L"ORVEX_PROBE_MODE", mode.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring app = probe_path();
    if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start the probe: " << ::GetLastError();
      return 1000;
    }
    ::WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1000;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return code;
  }

  std::vector<std::string> lines() const {
    std::ifstream in{fs::path(out_)};
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  fs::path dir_;
  std::wstring out_, saved_tmp_, saved_temp_;
};

TEST_F(WindowsStart, AChildsCommandLineIsSplitByOurRules) {
  for (const auto& c : test::command_line_cases()) {
    fs::remove(dir_ / "out.txt");
    std::wstring line = L"\"" + probe_path() + L"\" ";
    line += std::wstring(c.line.begin(), c.line.end());
    ASSERT_EQ(run(L"args", line), 0u);
    std::string expected;
    for (const auto& w : c.words) {
      expected += '[';
      expected += platform::utf16_to_utf8(w);
      expected += ']';
    }
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], expected) << platform::utf16_to_utf8(c.line);
  }
}

TEST_F(WindowsStart, TheUsersLocaleNameComesFromTheSystem) {
  // The user's setting, the same in every process of the user: a name such as
  // "en-US" (wine makes it from the Unix locale it was started in).
  const auto name = platform::user_locale_name();
  ASSERT_TRUE(name);
  EXPECT_NE(name->find('-'), std::string::npos) << *name;
  ASSERT_EQ(run(L"locale", L"probe"), 0u);
  EXPECT_EQ(lines(), std::vector<std::string>{*name});
}

TEST_F(WindowsStart, AConsoleOfItsOwnIsFreed) {
  // As from Explorer: a console made for the program alone.
  ASSERT_EQ(run(L"console", L"probe", CREATE_NEW_CONSOLE), 0u);
  const auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "freed 1 none");
}

TEST_F(WindowsStart, AConsoleSharedWithItsParentIsKept) {
  // As from a command prompt: a console program starts it on its own console,
  // two processes on it.
  ASSERT_EQ(run(L"console-parent", L"probe", CREATE_NEW_CONSOLE), 0u);
  const auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("kept 2", 0), 0u) << got[0];
}

TEST_F(WindowsStart, ElevationIsTheTokensAndAgreesWithTheShellsAdministratorTest) {
  // Under UAC an administrator's usual start has a filtered token: not
  // elevated although a member of Administrators; elevated, the shell's
  // test says administrator as well. (Wine's processes are all elevated.)
  if (platform::runs_elevated()) {
    EXPECT_TRUE(::IsUserAnAdmin());
  }
}

// Both programs relaunch, each with its own marker; one's marker does not
// stop the other's relaunch.
class WindowsRelaunch : public WindowsStart, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowsRelaunch, TheRelaunchRunsOnceAndNeverLoops) {
  const bool orview = std::string(GetParam()) == platform::ORVIEW_UNELEVATED_MARKER_NAME;
  const std::wstring mode = orview ? L"relaunch-orview" : L"relaunch";
  const fs::path marker = dir_ / GetParam();
  const fs::path other = dir_ / (orview ? platform::UNELEVATED_MARKER_NAME : platform::ORVIEW_UNELEVATED_MARKER_NAME);
  if (!platform::runs_elevated()) {
    // Unelevated: a marker left behind is removed, and nothing is started.
    std::ofstream(marker) << "1";
    ASSERT_EQ(run(mode, L"probe"), 0u);
    EXPECT_EQ(lines(), std::vector<std::string>{"not elevated"});
    EXPECT_FALSE(fs::exists(marker));
    return;
  }
  // The other program's fresh marker is not this one's.
  std::ofstream(other) << "1";
  ASSERT_EQ(run(mode, L"probe"), 0u);
  // The copy started through Explorer finds the fresh marker, removes it and goes on.
  for (int i = 0; i < 400 && lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(lines(), (std::vector<std::string>{"relaunched", "marker fresh"}));
  EXPECT_FALSE(fs::exists(marker));
  // A loop would start a third copy at once; none comes.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(lines().size(), 2u);
  // A marker too old to be fresh relaunches again.
  fs::remove(dir_ / "out.txt");
  std::ofstream(marker) << "1";
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(30);
  fs::last_write_time(marker, old);
  ASSERT_EQ(run(mode, L"probe"), 0u);
  for (int i = 0; i < 400 && lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lines(), (std::vector<std::string>{"relaunched", "marker fresh"}));
  EXPECT_TRUE(fs::exists(other));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, WindowsRelaunch,
                         ::testing::Values(platform::UNELEVATED_MARKER_NAME, platform::ORVIEW_UNELEVATED_MARKER_NAME));

}  // namespace
