#include "platform/session.h"

#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/wide_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "util/utf8.h"

namespace orvex::platform {

using detail::wide_path;

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

std::optional<std::int64_t> modified_time_ns(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (detail::filetime_value(data.ftLastWriteTime) - detail::FILETIME_UNIX_EPOCH) * 100;
}

Status set_modified_time_ns(const std::string& path, std::int64_t ns) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return detail::last_error();
  // 100 ns is the finest step Windows keeps.
  std::int64_t units = ns / 100 - (ns % 100 < 0 ? 1 : 0);
  const FILETIME ft = detail::filetime_of(units + detail::FILETIME_UNIX_EPOCH);
  const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return detail::windows_error(e);
  return {};
}

namespace {

// This user's SID as its text (S-1-5-21-...); empty when it cannot be read.
std::wstring user_sid_text() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size ? size : 1);
  std::wstring text;
  if (size && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    wchar_t* s = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &s)) {
      text = s;
      ::LocalFree(s);
    }
  }
  ::CloseHandle(token);
  return text;
}

// Makes a folder that belongs to this user and that only this user (and what
// it holds, by inheritance) can enter; an existing one is left as it is.
bool make_private_folder(const std::wstring& path) {
  const std::wstring sid = user_sid_text();
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Owner this user (an elevated token would make it the Administrators'),
  // one protected entry: full access for this user, inherited below.
  const std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
  if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const bool made = ::CreateDirectoryW(path.c_str(), &sa) != 0;
  const DWORD error = ::GetLastError();
  ::LocalFree(sd);
  ::SetLastError(made ? ERROR_SUCCESS : error);
  return made;
}

bool sid_is(PSID sid, const std::wstring& text) {
  wchar_t* s = nullptr;
  if (!::ConvertSidToStringSidW(sid, &s)) return false;
  const bool same = text == s;
  ::LocalFree(s);
  return same;
}

// Rights that let someone put something into a folder or change who may.
constexpr ACCESS_MASK PLANTING_RIGHTS = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

// Owned by this user, and nobody but this user, the system and the
// administrators (who can do anything anyway) may write in it.
bool owned_and_written_by_this_user_only(const std::wstring& path) {
  const std::wstring me = user_sid_text();
  if (me.empty()) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool ok = owner && sid_is(owner, me) && dacl;  // no DACL at all lets everyone in
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      ok = false;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & PLANTING_RIGHTS) == 0) continue;
    PSID who = const_cast<DWORD*>(&allowed->SidStart);
    if (!sid_is(who, me) && !sid_is(who, L"S-1-5-18") && !sid_is(who, L"S-1-5-32-544")) ok = false;
  }
  ::LocalFree(sd);
  return ok;
}

std::optional<std::string> private_folder_at(const std::string& dir) {
  const std::wstring w = wide_path(dir);
  if (!make_private_folder(w) && ::GetLastError() != ERROR_ALREADY_EXISTS) (void)::CreateDirectoryW(w.c_str(), nullptr);
  if (!is_private_folder(dir)) return std::nullopt;
  return dir;
}

}  // namespace

// The temporary folder is normally the user's own (under the profile), but
// TEMP may name a shared one: a folder here is made for this user alone, and
// one that another user made or may write is refused.
Result<std::string> private_user_dir(const std::string& name) {
  const std::string dir = join_paths(temp_dir(), name);
  if (auto made = private_folder_at(dir)) return *made;
  return io_error(IoErrorKind::PermissionDenied, "'" + dir + "' is not a private folder of this user");
}

// What is read back from here is trusted: a folder at the name that is not
// this user's alone is passed over, untouched, for the next of name.1 .. name.9.
Result<std::string> trusted_private_user_dir(const std::string& name) {
  const std::string base = join_paths(temp_dir(), name);
  for (int i = 0; i <= 9; ++i)
    if (auto dir = private_folder_at(i == 0 ? base : base + "." + std::to_string(i))) return *dir;
  return io_error(IoErrorKind::PermissionDenied, "no private folder of this user at '" + base + "'");
}

bool is_private_folder(const std::string& path) {
  const std::wstring w = wide_path(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attrs & FILE_ATTRIBUTE_REPARSE_POINT) && owned_and_written_by_this_user_only(w);
}

std::string folder_meeting_key(const std::string& folder) {
  // Lossy text first: what cannot be shown becomes U+FFFD in every process alike.
  std::wstring w = detail::wide(utf8_lossy(folder));
  if (w.empty()) return {};
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.c_str(), int(w.size()), nullptr, 0, nullptr,
                                nullptr, 0);
  if (n <= 0) return detail::narrow(w);
  std::wstring lower(std::size_t(n), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.c_str(), int(w.size()), lower.data(), n, nullptr, nullptr, 0);
  return detail::narrow(lower);
}

std::string home_dir() {
  if (auto h = env_get("USERPROFILE"); h && !h->empty()) return *h;
  auto drive = env_get("HOMEDRIVE"), path = env_get("HOMEPATH");
  if (drive && path) return *drive + *path;
  return {};
}

std::string exe_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return detail::narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace orvex::platform
