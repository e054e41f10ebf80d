// The private folders of this user on Windows: made so that only this user
// may enter them, and a folder at the name that others may write (TEMP can
// name a shared folder) passed over for the next name, never entered.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <aclapi.h>

#include <filesystem>
#include <string>

#include "platform/session.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using namespace orvex;

namespace {

struct TempFolder {
  fs::path dir = fs::temp_directory_path() / ("orvex-session-" + std::to_string(::GetCurrentProcessId()));
  std::string saved_tmp = platform::env_get("TMP").value_or(""), saved_temp = platform::env_get("TEMP").value_or("");
  TempFolder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::SetEnvironmentVariableW(L"TMP", dir.wstring().c_str());
    ::SetEnvironmentVariableW(L"TEMP", dir.wstring().c_str());
  }
  ~TempFolder() {
    ::SetEnvironmentVariableA("TMP", saved_tmp.c_str());
    ::SetEnvironmentVariableA("TEMP", saved_temp.c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A folder as another program might leave it: everyone may write in it. (Set
// after the creation, which wine maps onto the Unix mode; it keeps no ACLs.)
void make_open_folder(const fs::path& p) {
  ASSERT_TRUE(::CreateDirectoryW(p.wstring().c_str(), nullptr));
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd,
                                                                      nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  std::wstring path = p.wstring();
  EXPECT_EQ(::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
            DWORD(ERROR_SUCCESS));
  ::LocalFree(sd);
}

TEST(WindowsPrivateFolder, MadeForThisUserAndAnOpenOneIsPassedOver) {
  TempFolder t;
  auto made = platform::private_user_dir("orview");
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(fs::path(*made), t.dir / "orview");
  EXPECT_TRUE(platform::is_private_folder(*made));
  // What it holds inherits the same protection.
  fs::create_directories(t.dir / "orview" / "inner");
  EXPECT_TRUE(platform::is_private_folder((t.dir / "orview" / "inner").string()));

  make_open_folder(t.dir / "orvex-shell");
  EXPECT_FALSE(platform::is_private_folder((t.dir / "orvex-shell").string()));
  auto trusted = platform::trusted_private_user_dir("orvex-shell");
  ASSERT_TRUE(trusted) << trusted.error().text();
  EXPECT_EQ(fs::path(*trusted), t.dir / "orvex-shell.1");
  EXPECT_TRUE(fs::is_empty(t.dir / "orvex-shell"));  // passed over, never entered
  EXPECT_FALSE(platform::private_user_dir("orvex-shell"));
}

}  // namespace
