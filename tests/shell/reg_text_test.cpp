// The Windows registration text: byte for byte, escaping and file encoding.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "shell/shell.h"

namespace orvex::shell {
namespace {

// The raw string literals below hold bare \n, while the registration text ends its lines with
// \r\n, so the expected text is converted before comparing. Input must not already hold \r\n: its
// \r would stay and the line would end in \r\r\n.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

// Takes the labels straight from MENU_LABELS, so the result does not depend on the current
// language. Six labels serve seven menu entries, because 01add and 05add show the same text.
std::array<std::string, 6> english_labels() {
  std::array<std::string, 6> l;
  for (std::size_t i = 0; i < 6; ++i) l[i] = std::string(MENU_LABELS[i]);
  return l;
}

// The text for C:\Tools\orvex.exe and C:\Tools\orview.exe, current user, English.
constexpr std::string_view EXPECTED_REGISTRATION = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Classes\AllFilesystemObjects\shell\Orvex]
"MUIVerb"="Orvex"
"Icon"="C:\\Tools\\orvex.exe,0"
"SubCommands"=""
"MultiSelectModel"="Player"
"AppliesTo"="NOT System.FileExtension:=.orv"

[HKEY_CURRENT_USER\Software\Classes\AllFilesystemObjects\shell\Orvex\shell\01add]
"MUIVerb"="Add to archive…"
"Icon"="C:\\Tools\\orvex.exe,0"
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\AllFilesystemObjects\shell\Orvex\shell\01add\command]
@="\"C:\\Tools\\orview.exe\" --add \"%1\""

[HKEY_CURRENT_USER\Software\Classes\AllFilesystemObjects\shell\Orvex\shell\02addhere]
"MUIVerb"="Add to archive here"
"Icon"="C:\\Tools\\orvex.exe,0"
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\AllFilesystemObjects\shell\Orvex\shell\02addhere\command]
@="\"C:\\Tools\\orview.exe\" --add-here \"%1\""

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex]
"MUIVerb"="Orvex"
"Icon"="C:\\Tools\\orvex.exe,0"
"SubCommands"=""
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\01open]
"MUIVerb"="Open with Orview"
"Icon"="C:\\Tools\\orview.exe,0"
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\01open\command]
@="\"C:\\Tools\\orview.exe\" \"%1\""

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\02extract]
"MUIVerb"="Extract files…"
"Icon"="C:\\Tools\\orview.exe,0"
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\02extract\command]
@="\"C:\\Tools\\orview.exe\" --extract \"%1\""

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\03here]
"MUIVerb"="Extract here"
"Icon"="C:\\Tools\\orview.exe,0"
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\03here\command]
@="\"C:\\Tools\\orview.exe\" --extract-here \"%1\""

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\04to]
"MUIVerb"="Extract to its own folder"
"Icon"="C:\\Tools\\orview.exe,0"
"MultiSelectModel"="Player"

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\04to\command]
@="\"C:\\Tools\\orview.exe\" --extract-to \"%1\""

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\05add]
"MUIVerb"="Add to archive…"
"Icon"="C:\\Tools\\orvex.exe,0"
"MultiSelectModel"="Player"
"CommandFlags"=dword:00000020

[HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex\shell\05add\command]
@="\"C:\\Tools\\orview.exe\" --add \"%1\""

)";

// A minus after the bracket makes the registry import delete the key with everything under it, so
// naming the two menu keys is enough and their entries need no lines of their own.
constexpr std::string_view EXPECTED_REMOVAL = R"(Windows Registry Editor Version 5.00

[-HKEY_CURRENT_USER\Software\Classes\AllFilesystemObjects\shell\Orvex]

[-HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.orv\shell\Orvex]

)";

// The comparison covers section order, blank lines and the empty line at the end, so a new or
// moved menu entry needs the same change in EXPECTED_REGISTRATION.
TEST(RegistrationText, MatchesTheReferenceTextByteForByte) {
  std::string text = compose_registration_text(false, "C:\\Tools\\orvex.exe", "C:\\Tools\\orview.exe", english_labels());
  EXPECT_EQ(text, crlf(EXPECTED_REGISTRATION));
  EXPECT_EQ(compose_removal_text(false), crlf(EXPECTED_REMOVAL));
}

TEST(RegistrationText, AllUsersUseTheMachineRoot) {
  std::string text = compose_registration_text(true, "C:\\Tools\\orvex.exe", "C:\\Tools\\orview.exe", english_labels());
  // The root is repeated in every section header, and a single header left on the user root would
  // split the menu between two places, so the whole text is searched.
  EXPECT_EQ(text.find("HKEY_CURRENT_USER"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\AllFilesystemObjects\\shell\\Orvex]\r\n"),
            std::string::npos);
  // Position 40 is right behind the header: 36 characters of "Windows Registry Editor Version
  // 5.00" and two \r\n pairs. The first removal section therefore follows with nothing in between.
  EXPECT_EQ(compose_removal_text(true).find("[-HKEY_LOCAL_MACHINE\\Software\\Classes\\AllFilesystemObjects"), 40u);
}

TEST(RegistrationText, VerbatimPrefixIsDroppedExceptForShares) {
  std::string text = compose_registration_text(false, "\\\\?\\C:\\Tools\\orvex.exe", "\\\\?\\UNC\\srv\\s\\orview.exe",
                                               english_labels());
  EXPECT_NE(text.find("\"Icon\"=\"C:\\\\Tools\\\\orvex.exe,0\""), std::string::npos);
  // In the registration text each backslash is doubled and each inner quote gets a backslash, so
  // \\?\UNC becomes \\\\?\\UNC; the C++ literal then escapes all of that once more.
  EXPECT_NE(text.find("@=\"\\\"\\\\\\\\?\\\\UNC\\\\srv\\\\s\\\\orview.exe\\\" --add \\\"%1\\\"\""), std::string::npos);
}

TEST(RegistrationText, ChineseLabelsAndOneSeparator) {
  // The labels are fetched while Chinese is set, and English is put back before the first check so
  // that later tests start from it. Composing after the switch also shows that the text follows
  // the labels passed in, not the current language.
  set_current_language(Language::Chinese);
  auto labels = translated_menu_labels();
  set_current_language(Language::English);
  std::string text = compose_registration_text(false, "C:\\A\\orvex.exe", "C:\\A\\orview.exe", labels);
  for (std::string_view label : {"添加到压缩包…", "在此处添加到压缩包", "用 Orview 打开", "解压文件…", "解压到当前位置",
                                 "解压到同名文件夹"})
    EXPECT_NE(text.find("\"MUIVerb\"=\"" + std::string(label) + "\""), std::string::npos) << label;
  EXPECT_NE(text.find("\"MUIVerb\"=\"Orvex\""), std::string::npos);
  std::size_t first = text.find("CommandFlags");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("CommandFlags", first + 1), std::string::npos);
  // For a missing header find gives npos, the largest value, so this check also fails when 05add
  // is not there at all.
  EXPECT_LT(text.find("05add]"), first);
}

TEST(RegistrationText, StringAndPathEscaping) {
  struct Case {
    std::string_view in, string_value;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"C:\\a b", "\"C:\\\\a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\\\"", "\"\\\\\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(reg_string(c.in), c.string_value) << c.in;
  struct PathCase {
    std::string_view in, out;
  } paths[] = {
      {"\\\\?\\C:\\Tools\\orvex.exe", "C:\\Tools\\orvex.exe"},
      {"\\\\?\\UNC\\server\\share\\x.exe", "\\\\?\\UNC\\server\\share\\x.exe"},
      {"C:\\x.exe", "C:\\x.exe"},
      {"\\\\?", "\\\\?"},
      {"\\\\?\\", ""},
  };
  for (const auto& p : paths) EXPECT_EQ(reg_path_value(p.in), p.out) << p.in;
}

// Even an empty text yields the two mark bytes. The pair for U+1F600 comes from 0xF600, the value
// less 0x10000: its upper ten bits, 0x3D, give the unit D83D and its lower ten, 0x200, give DE00,
// each written low byte first.
TEST(RegistrationFile, Utf16LittleEndianWithByteOrderMark) {
  EXPECT_EQ(encode_reg_file(""), std::string("\xFF\xFE", 2));
  // The length is passed because the bytes contain zeros, at which a plain C string would end. The
  // literal is cut after \xFE since a hex escape takes in every hex digit that follows, and A is
  // one.
  EXPECT_EQ(encode_reg_file("A\r\n"), std::string("\xFF\xFE" "A\0\r\0\n\0", 8));
  // U+2026 and U+1F600 (a surrogate pair, high unit first).
  EXPECT_EQ(encode_reg_file("…😀"), std::string("\xFF\xFE" "\x26\x20" "\x3D\xD8\x00\xDE", 8));
  // A stray byte becomes U+FFFD.
  EXPECT_EQ(encode_reg_file("\xC3"), std::string("\xFF\xFE" "\xFD\xFF", 4));
}

}  // namespace
}  // namespace orvex::shell
