// The system fonts on Windows: a font installed for the user (a file in the
// user's fonts folder, as Windows installs one) gives the characters the
// interface's own faces lack, with the Simplified Chinese face of a CJK
// collection; a character no font has gives none.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform_fonts/system_fonts.h"

namespace fs = std::filesystem;

namespace {

fs::path user_fonts_folder() {
  PWSTR path = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out / L"Microsoft" / L"Windows" / L"Fonts";
}

// Debian's Noto Sans CJK collection, reached through drive Z:.
const fs::path CJK_COLLECTION = L"Z:\\usr\\share\\fonts\\opentype\\noto\\NotoSansCJK-Regular.ttc";

}  // namespace

TEST(WindowsSystemFontsTest, AFontOfTheUsersFontsFolderCoversWhatTheProgramLacks) {
  std::error_code ec;
  if (!fs::is_regular_file(CJK_COLLECTION, ec)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  for (const wchar_t* own : {L"msyh.ttc", L"msyh.ttf", L"simsun.ttc", L"simhei.ttf"}) {
    if (n > 0 && n < MAX_PATH && fs::exists(fs::path(windows) / L"Fonts" / own, ec)) {
      GTEST_SKIP() << "Windows' own Chinese faces come first here";
    }
  }
  const fs::path folder = user_fonts_folder();
  fs::create_directories(folder, ec);
  const fs::path installed = folder / L"NotoSansCJK-Regular.ttc";
  const bool was_there = fs::exists(installed, ec);
  if (!was_there) {
    ASSERT_TRUE(fs::copy_file(CJK_COLLECTION, installed, ec)) << ec.message();
  }

  struct Case {
    char32_t character;
    bool found;
  } cases[] = {
      {U'\uD55C', true},   // Hangul: no face of the program has it
      {U'\u9F98', true},   // a Han character outside the interface's own Chinese set
      {U'\U0010FFFD', false},  // private use: no font
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c.character));
    auto found = orvex::platform::system_font_for(c.character);
    ASSERT_EQ(found.has_value(), c.found);
    if (!found) continue;
    EXPECT_TRUE(fs::equivalent(fs::path(reinterpret_cast<const char8_t*>(found->path.c_str())), installed, ec))
        << found->path;
    EXPECT_EQ(found->face_index, 2);  // the collection's Simplified Chinese face
  }
  if (!was_there) fs::remove(installed, ec);
}
