// Windows has no fontconfig: the installed fonts are the files of the
// system's fonts folder and of the user's own (where Windows puts fonts
// installed for one user). The faces Windows ships for the scripts the
// interface may meet are asked first, in the order that prefers Simplified
// Chinese forms and normal weight; then every other font file of the two
// folders, by name. A face's characters are read once, with FreeType, when
// it is first asked, and kept as ranges; the files are not kept open.
#include "platform_fonts/system_fonts.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace orvex::platform {
namespace {

// File name and face: the faces that have the characters the interface's
// own fonts lack, best first (Chinese, then Japanese and Korean, then
// everything else Windows covers: Indic scripts, symbols, Latin, Greek,
// Cyrillic, Hebrew, Thai).
struct Preferred {
  const wchar_t* file;
  int face;
};
constexpr Preferred PREFERRED[] = {
    {L"msyh.ttc", 0},           {L"msyh.ttf", 0},           {L"simsun.ttc", 0},
    {L"simhei.ttf", 0},         {L"NotoSansSC-Regular.otf", 0}, {L"NotoSansCJKsc-Regular.otf", 0},
    {L"NotoSansCJK-Regular.ttc", 2}, {L"YuGothR.ttc", 0},   {L"meiryo.ttc", 0},
    {L"msgothic.ttc", 0},       {L"malgun.ttf", 0},         {L"gulim.ttc", 0},
    {L"Nirmala.ttc", 0},        {L"Nirmala.ttf", 0},        {L"segoeui.ttf", 0},
    {L"seguisym.ttf", 0},       {L"arial.ttf", 0},          {L"tahoma.ttf", 0},
};

struct Candidate {
  Candidate(std::filesystem::path f, int index) : file(std::move(f)), face(index) {}
  std::filesystem::path file;
  int face = 0;
  bool read = false;
  bool usable = false;                                 // a face of normal style
  std::vector<std::pair<char32_t, char32_t>> ranges;  // characters, sorted and merged
};

std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = path;
  CoTaskMemFree(path);
  return out;
}

std::vector<std::filesystem::path> font_folders() {
  std::vector<std::filesystem::path> out;
  std::filesystem::path system = known_folder(FOLDERID_Fonts);
  if (system.empty()) {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) system = std::filesystem::path(windows) / L"Fonts";
  }
  if (!system.empty()) out.push_back(system);
  std::filesystem::path user = known_folder(FOLDERID_LocalAppData);
  if (!user.empty()) out.push_back(user / L"Microsoft" / L"Windows" / L"Fonts");
  return out;
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(std::towlower(c));
  return s;
}

bool is_font_file(const std::filesystem::path& p) {
  const std::wstring ext = lower(p.extension().wstring());
  return ext == L".ttf" || ext == L".otf" || ext == L".ttc";
}

// Every font file of the folders: the preferred faces first, then the rest
// by name (the same file in both folders counts once).
std::vector<Candidate> list_candidates() {
  std::vector<Candidate> out;
  std::set<std::wstring> seen;
  const std::vector<std::filesystem::path> folders = font_folders();
  for (const Preferred& p : PREFERRED)
    for (const std::filesystem::path& folder : folders) {
      std::error_code ec;
      std::filesystem::path file = folder / p.file;
      if (std::filesystem::is_regular_file(file, ec) && seen.insert(lower(p.file)).second) {
        out.emplace_back(file, p.face);
        break;
      }
    }
  std::vector<std::filesystem::path> rest;
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& file = it->path();
      if (is_font_file(file) && seen.insert(lower(file.filename().wstring())).second) rest.push_back(file);
    }
  }
  std::sort(rest.begin(), rest.end(),
            [](const auto& a, const auto& b) { return lower(a.filename().wstring()) < lower(b.filename().wstring()); });
  for (std::filesystem::path& file : rest) out.emplace_back(std::move(file), 0);
  return out;
}

// FreeType reads the file through a wide-character stream: its own opening
// takes a narrow name, which Windows reads in the ANSI code page.
unsigned long read_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  std::FILE* f = static_cast<std::FILE*>(stream->descriptor.pointer);
  if (_fseeki64(f, static_cast<__int64>(offset), SEEK_SET) != 0) return count == 0 ? 1 : 0;
  return count == 0 ? 0 : static_cast<unsigned long>(std::fread(buffer, 1, count, f));
}
void close_stream(FT_Stream) {}

void read_characters(FT_Library library, Candidate& c) {
  c.read = true;
  std::FILE* f = _wfopen(c.file.c_str(), L"rb");
  if (!f) return;
  FT_StreamRec stream{};
  _fseeki64(f, 0, SEEK_END);
  stream.size = static_cast<unsigned long>(_ftelli64(f));
  stream.descriptor.pointer = f;
  stream.read = read_stream;
  stream.close = close_stream;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &stream;
  FT_Face face = nullptr;
  if (FT_Open_Face(library, &args, c.face, &face) == 0) {
    // Bold and italic faces would show one character unlike its neighbours.
    c.usable = (face->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)) == 0 &&
               FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
    if (c.usable) {
      FT_UInt glyph = 0;
      for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
        const char32_t ch = char32_t(code);
        if (!c.ranges.empty() && c.ranges.back().second + 1 == ch) c.ranges.back().second = ch;
        else c.ranges.push_back({ch, ch});
      }
      std::sort(c.ranges.begin(), c.ranges.end());
    }
    FT_Done_Face(face);
  }
  std::fclose(f);
}

bool has(const Candidate& c, char32_t ch) {
  auto it = std::upper_bound(c.ranges.begin(), c.ranges.end(), std::pair{ch, char32_t(0x7FFFFFFF)});
  return it != c.ranges.begin() && std::prev(it)->first <= ch && ch <= std::prev(it)->second;
}

}  // namespace

std::optional<SystemFont> system_font_for(char32_t character) {
  static std::mutex mutex;
  static FT_Library library = nullptr;
  static std::vector<Candidate>* candidates = nullptr;
  std::lock_guard lock(mutex);
  if (!candidates) {
    candidates = new std::vector<Candidate>(list_candidates());
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  if (!library) return std::nullopt;
  for (Candidate& c : *candidates) {
    if (!c.read) read_characters(library, c);
    if (c.usable && has(c, character)) {
      const std::u8string utf8 = c.file.u8string();
      return SystemFont{std::string(utf8.begin(), utf8.end()), c.face};
    }
  }
  return std::nullopt;
}

}  // namespace orvex::platform
