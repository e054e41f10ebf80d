// The resources of both Windows programs, read the way Explorer reads them:
// the first icon group (what "orvex.exe,0" names) holds the window icon at
// every size Explorer asks for, each image decodes, and the version block
// carries the programs' own version and product name.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "util/version.h"

namespace {

struct Program {
  const char* path;
  // Expected as both ProductName and FileDescription in the version block.
  const wchar_t* product;
};

// The wide forms of RT_ICON and RT_GROUP_ICON (the build leaves UNICODE unset).
const LPCWSTR ICON_IMAGE = MAKEINTRESOURCEW(3);
const LPCWSTR ICON_GROUP = MAKEINTRESOURCEW(14);

const Program PROGRAMS[] = {{ORVEX_EXE, L"Orvex"}, {ORVIEW_EXE, L"Orview"}};

// Passing -1 makes the returned length include the terminator, so "abc" gives n = 4 and a string
// of three characters. A failed conversion (0) and an empty text (1) both give an empty string and
// skip the second call.
std::wstring wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(std::size_t(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

// The program loaded as data only: its resources, none of its code.
struct ResourceModule {
  HMODULE module;
  explicit ResourceModule(const std::wstring& path)
      : module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module) FreeLibrary(module);
  }
  // A copy would make two destructors free the same module handle.
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
};

// Copies the resource out, so the result stays valid after the module is unloaded. A resource that
// is missing or can't be loaded gives an empty vector, which the callers assert against.
std::vector<std::uint8_t> resource_bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return {bytes, bytes + SizeofResource(module, found)};
}

// Callback for EnumResourceNamesW; the last parameter carries the address of the caller's string.
// The name has to be copied here, since its pointer need not outlive the call.
BOOL CALLBACK take_first(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  auto* first = reinterpret_cast<std::wstring*>(out);
  // A numbered resource is kept as "#n", which FindResource takes back.
  *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name)) : name;
  // Ends the enumeration after one name. The enumeration call then reports failure even on
  // success, so the test checks the string instead.
  return FALSE;
}

// Reads a little-endian value: bytes 20 00 give 32. The caller must make sure that at + 1 is
// inside the vector.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// Measures the icon through its bitmaps, giving -1 on failure. GetIconInfo creates both bitmaps
// for the caller, so they are deleted here, while the icon stays the caller's to destroy.
int bitmap_width(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return -1;
  BITMAP bitmap{};
  // A monochrome icon has no colour bitmap, so its mask supplies the width.
  int width = GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap) ? bitmap.bmWidth : -1;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return width;
}

std::wstring version_string(const std::vector<std::uint8_t>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // The path selects one language and code page table; strings stored only under another table
  // come back empty.
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) return {};
  // The value points into the block, so it is copied into the returned string.
  return static_cast<const wchar_t*>(value);
}

}  // namespace

TEST(WindowsProgramResourcesTest, TheFirstIconGroupHoldsTheWindowIconAtEverySize) {
  for (const Program& program : PROGRAMS) {
    SCOPED_TRACE(program.path);
    const std::wstring path = wide(program.path);
    ResourceModule resources(path);
    ASSERT_NE(resources.module, nullptr) << GetLastError();

    std::wstring first;
    EnumResourceNamesW(resources.module, ICON_GROUP, take_first, reinterpret_cast<LONG_PTR>(&first));
    ASSERT_FALSE(first.empty()) << "no icon group";
    std::vector<std::uint8_t> group = resource_bytes(resources.module, first.c_str(), ICON_GROUP);
    // The six-byte header must be present before its type and count are read.
    ASSERT_GE(group.size(), 6u);
    ASSERT_EQ(u16(group, 2), 1) << "not an icon group";
    const std::size_t count = u16(group, 4);
    // Each image has a 14-byte entry, so six images need 6 + 14 * 6 = 90 bytes. This also keeps
    // the reads inside the loop within the vector.
    ASSERT_EQ(group.size(), 6 + 14 * count);

    std::multiset<int> sizes;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 6 + 14 * i;
      // One byte can't hold 256, so the format stores that size as 0.
      const int side = group[at] == 0 ? 256 : group[at];
      EXPECT_EQ(group[at + 1] == 0 ? 256 : group[at + 1], side);
      EXPECT_EQ(u16(group, at + 6), 32) << "bits per pixel of the " << side << "-pixel image";
      sizes.insert(side);
      // The image itself, decoded as Windows decodes an icon of the program.
      std::vector<std::uint8_t> image = resource_bytes(resources.module, MAKEINTRESOURCEW(u16(group, at + 12)), ICON_IMAGE);
      ASSERT_FALSE(image.empty()) << "the " << side << "-pixel image is missing";
      // Zero width and height without LR_DEFAULTSIZE keep the image's own size, so the width check
      // below compares the decoded image with its directory entry.
      HICON icon = CreateIconFromResourceEx(image.data(), DWORD(image.size()), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
      ASSERT_NE(icon, nullptr) << "the " << side << "-pixel image does not decode";
      EXPECT_EQ(bitmap_width(icon), side);
      DestroyIcon(icon);
    }
    // A multiset makes a repeated size fail as well as a missing or extra one.
    EXPECT_EQ(sizes, (std::multiset<int>{16, 24, 32, 48, 64, 256}));

    // What Explorer does with "program.exe,0": a large and a small icon.
    HICON large = nullptr, small = nullptr;
    // Index -1 with no output arrays only counts the icon groups.
    EXPECT_EQ(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u) << "icon groups in the program";
    // One index yields two handles, large and small, and both are counted. Asserting this keeps
    // null handles from the checks below.
    ASSERT_EQ(ExtractIconExW(path.c_str(), 0, &large, &small, 1), 2u);
    EXPECT_EQ(bitmap_width(large), GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(bitmap_width(small), GetSystemMetrics(SM_CXSMICON));
    DestroyIcon(large);
    DestroyIcon(small);
  }
}

TEST(WindowsProgramResourcesTest, TheVersionBlockCarriesTheProgramsVersionAndName) {
  unsigned major = 0, minor = 0, patch = 0;
  // All three numbers must parse, as the packed fields below are built from them.
  ASSERT_EQ(std::sscanf(orvex::VERSION_TEXT, "%u.%u.%u", &major, &minor, &patch), 3);
  for (const Program& program : PROGRAMS) {
    SCOPED_TRACE(program.path);
    const std::wstring path = wide(program.path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block";
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query returns a pointer into block, which therefore has to outlive fixed.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each field packs two 16-bit parts: version 1.2.3 gives 0x00010002 here and 0x00030000 in the
    // low field, whose fourth part must be zero.
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    EXPECT_EQ(version_string(block, L"FileVersion"), wide(orvex::VERSION_TEXT));
    EXPECT_EQ(version_string(block, L"ProductVersion"), wide(orvex::VERSION_TEXT));
    EXPECT_EQ(version_string(block, L"ProductName"), program.product);
    // "Open with" and the task manager name a program by its description.
    EXPECT_EQ(version_string(block, L"FileDescription"), program.product);
  }
}
