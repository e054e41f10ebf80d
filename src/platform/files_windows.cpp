#include <cwchar>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/wide_windows.h"

namespace orvex::platform {

using detail::fd_of;
using detail::handle_of;
using detail::last_error;
using detail::wide_path;
using detail::windows_error;

namespace {

// Every file is opened so that others may read, write, rename and delete it
// meanwhile, as on Linux: an archive that is open can still be replaced.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A reparse point whose tag has the name-surrogate bit stands for another
// name: symbolic links and junctions. Those are what Linux calls links.
constexpr DWORD NAME_SURROGATE_BIT = 0x20000000;

Result<File> open_handle(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};  // never inherited by children
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), access, SHARE_ALL, &sa, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return File(fd_of(h));
}

bool is_link_tag(DWORD tag) { return (tag & NAME_SURROGATE_BIT) != 0; }

// The reparse tag of a path that has the reparse-point attribute.
DWORD reparse_tag(const std::wstring& wpath) {
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(wpath.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  ::FindClose(h);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0;
}

bool attributes_are_link(DWORD attrs, const std::wstring& wpath) {
  return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(reparse_tag(wpath));
}

bool is_missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME || code == ERROR_INVALID_DRIVE ||
         code == ERROR_DIRECTORY;
}

FileStatus status_from(DWORD attrs, const FILETIME& mtime, DWORD size_high, DWORD size_low, bool link) {
  FileStatus out;
  if (link) {
    out.type = FileType::Symlink;
  } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    out.type = FileType::Directory;
  } else if (attrs & FILE_ATTRIBUTE_DEVICE) {
    out.type = FileType::Other;
  } else {
    out.type = FileType::Regular;
  }
  out.size = out.type == FileType::Regular ? (std::uint64_t(size_high) << 32) | size_low : 0;
  out.mtime = detail::filetime_to_unix_secs(mtime);
  out.read_only = out.type != FileType::Directory && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  // Windows has no permission bits: the ones Unix would show for the attributes.
  out.mode = out.type == FileType::Directory ? 0755 : (out.read_only ? 0444 : 0644);
  return out;
}

// Opens a file for writing without going through a link at its final name:
// a link planted there is refused, never followed.
Result<File> open_for_write_nofollow(const std::string& path, DWORD disposition) {
  auto f = open_handle(path, GENERIC_WRITE | GENERIC_READ, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!f) return f;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(handle_of(f->native()), FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return windows_error(ERROR_CANT_ACCESS_FILE);
  return f;
}

Status truncate_to_zero(HANDLE h) {
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return last_error();
  return {};
}

// The identity of an open file: its volume and its index there.
struct FileId {
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileId> id_of_path(const std::string& path) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto id = id_of_handle(h);
  ::CloseHandle(h);
  return id;
}

// FILE_RENAME_INFO as the extended rename takes it (flags in place of the flag byte).
struct RenameInfoEx {
  DWORD flags;
  HANDLE root;
  DWORD name_length;
  WCHAR name[1];
};
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;
constexpr int FILE_RENAME_INFO_EX_CLASS = 22;  // FileRenameInfoEx

// The rename of Windows 10 and later that replaces a file other programs hold
// open (with delete sharing), as rename(2) does.
bool rename_posix(const std::wstring& from, const std::wstring& to) {
  HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<unsigned char> buf(sizeof(RenameInfoEx) + to.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<RenameInfoEx*>(buf.data());
  info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  info->root = nullptr;
  info->name_length = DWORD(to.size() * sizeof(WCHAR));
  std::wmemcpy(info->name, to.c_str(), to.size());
  const BOOL ok = ::SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(FILE_RENAME_INFO_EX_CLASS),
                                               info, DWORD(buf.size()));
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  ::SetLastError(err);
  return ok != 0;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::CloseHandle(handle_of(fd_));
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::CloseHandle(handle_of(fd_));
}

Result<std::size_t> File::read(std::span<std::uint8_t> buf) {
  const DWORD want = buf.size() > 0x40000000 ? 0x40000000 : DWORD(buf.size());
  DWORD got = 0;
  if (!::ReadFile(handle_of(fd_), buf.data(), want, &got, nullptr)) {
    const DWORD e = ::GetLastError();
    // The writer of a pipe went away: the end of the input.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return std::size_t(0);
    return windows_error(e);
  }
  return std::size_t(got);
}

Result<std::size_t> File::write(std::span<const std::uint8_t> data) {
  const DWORD want = data.size() > 0x40000000 ? 0x40000000 : DWORD(data.size());
  DWORD put = 0;
  if (!::WriteFile(handle_of(fd_), data.data(), want, &put, nullptr)) return last_error();
  return std::size_t(put);
}

Status File::sync() {
  if (!::FlushFileBuffers(handle_of(fd_))) {
    const DWORD e = ::GetLastError();
    // Pipes and consoles cannot be flushed to disk; that is not a failure of the data.
    if (e == ERROR_INVALID_HANDLE || e == ERROR_INVALID_FUNCTION || e == ERROR_ACCESS_DENIED) return {};
    return windows_error(e);
  }
  return {};
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER n;
  if (!::GetFileSizeEx(handle_of(fd_), &n)) return last_error();
  return std::uint64_t(n.QuadPart);
}

Status File::set_mode(std::uint32_t mode) {
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(handle_of(fd_), FileBasicInfo, &info, sizeof info)) return last_error();
  DWORD attrs = info.FileAttributes;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
  attrs = (mode & 0200) ? (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  info.FileAttributes = attrs;
  // Zero times leave the times as they are.
  info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
  if (!::SetFileInformationByHandle(handle_of(fd_), FileBasicInfo, &info, sizeof info)) return last_error();
  return {};
}

Result<File> File::duplicate() const {
  HANDLE out = nullptr;
  HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle_of(fd_), self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) return last_error();
  return File(fd_of(out));
}

Status File::close() {
  if (fd_ < 0) return {};
  HANDLE h = handle_of(fd_);
  fd_ = -1;
  if (!::CloseHandle(h)) return last_error();
  return {};
}

Result<File> open_read(const std::string& path) {
  auto f = open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!f) {
    // A folder: Windows says "access denied"; say what it is.
    const DWORD attrs = ::GetFileAttributesW(wide_path(path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      IoError e = windows_error(336 /* ERROR_DIRECTORY_NOT_SUPPORTED */);
      e.message = "An operation is not supported on a directory";  // the system's text, which wine lacks
      return e;
    }
  }
  return f;
}

Result<File> open_read_regular(const std::string& path) {
  // Looked at first, so that a device or pipe name is never opened at all.
  const std::wstring w = wide_path(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
  if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return io_error(IoErrorKind::InvalidInput, "not a regular file");
  auto f = open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!f) return f;
  if (::GetFileType(handle_of(f->native())) != FILE_TYPE_DISK)
    return io_error(IoErrorKind::InvalidInput, "not a regular file");
  return f;
}

Result<File> create_truncate_nofollow(const std::string& path) {
  auto f = open_for_write_nofollow(path, OPEN_ALWAYS);
  if (!f) return f;
  ORVEX_TRY(truncate_to_zero(handle_of(f->native())));
  return f;
}

Result<File> create_new(const std::string& path, std::uint32_t mode) {
  // Windows keeps no permission bits; the read-only attribute is the one that has a meaning here.
  auto f = open_for_write_nofollow(path, CREATE_NEW);
  if (!f) return f;
  if ((mode & 0200) == 0) (void)f->set_mode(mode);
  return f;
}

Result<std::optional<File>> open_locked_for_rewrite(const std::string& path) {
  // The lock is taken on one byte far past any real data: Windows' locks are
  // mandatory, and one over the data would stop every other reader of the file.
  constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto f = open_for_write_nofollow(path, OPEN_ALWAYS);
    if (!f) return std::move(f).error();
    HANDLE h = handle_of(f->native());
    if (::GetFileType(h) != FILE_TYPE_DISK) return io_error(IoErrorKind::InvalidInput, "not a regular file");
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return std::optional<File>();
      return windows_error(e);
    }
    // The holder before us may have renamed its file into place or deleted it
    // between our open and our lock: a lock on a file path no longer names is
    // worthless.
    auto held = id_of_handle(h);
    auto named = id_of_path(path);
    if (!held || !named || !(*held == *named)) continue;
    ORVEX_TRY(truncate_to_zero(h));
    return std::optional<File>(std::move(*f));
  }
  return io_error(IoErrorKind::Other, "the file keeps being replaced while it is opened");
}

File stdout_file() {
  HANDLE out = nullptr;
  HANDLE self = ::GetCurrentProcess();
  HANDLE std_out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (std_out == nullptr || std_out == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(self, std_out, self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return File();
  return File(fd_of(out));
}

Status rename_replace(const std::string& from, const std::string& to) {
  const std::wstring wf = wide_path(from), wt = wide_path(to);
  if (::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD e = ::GetLastError();
  if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) return windows_error(e);
  // Only a file is replaced; a folder in the way stays and the move fails.
  const DWORD target = ::GetFileAttributesW(wt.c_str());
  if (target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY)) return windows_error(e);
  // The target is open (a reader of the old archive, this process too): the
  // rename with POSIX semantics replaces it all the same.
  if (rename_posix(wf, wt)) return {};
  // Where that is missing: an open file may still be renamed, so the old one
  // steps aside, the new one takes its name, and the old one is deleted (it
  // goes when its last reader closes it). Should the second step fail, the
  // old file comes back.
  std::uint8_t salt[6];
  if (!random_bytes(salt)) return windows_error(e);
  std::wstring aside = wt + L".old-";
  for (std::uint8_t b : salt) aside += L"0123456789abcdef"[b & 15];
  if (!::MoveFileExW(wt.c_str(), aside.c_str(), 0)) return windows_error(e);
  if (!::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD e2 = ::GetLastError();
    (void)::MoveFileExW(aside.c_str(), wt.c_str(), 0);
    return windows_error(e2);
  }
  (void)::DeleteFileW(aside.c_str());
  return {};
}

Status rename_noreplace(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  auto ia = id_of_path(a);
  auto ib = id_of_path(b);
  return ia && ib && *ia == *ib;
}

Status remove_file(const std::string& path) {
  const std::wstring w = wide_path(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  // A link to a folder is removed as a folder (the link itself, not its target).
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (!::RemoveDirectoryW(w.c_str())) return last_error();
    return {};
  }
  if (::DeleteFileW(w.c_str())) return {};
  DWORD e = ::GetLastError();
  // Unix removes a read-only file; Windows wants the attribute cleared first.
  if (e == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    if (::SetFileAttributesW(w.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
      if (::DeleteFileW(w.c_str())) return {};
      e = ::GetLastError();
      (void)::SetFileAttributesW(w.c_str(), attrs);
    }
  }
  return windows_error(e);
}

Status remove_empty_dir(const std::string& path) {
  if (!::RemoveDirectoryW(wide_path(path).c_str())) return last_error();
  return {};
}

Status make_dir(const std::string& path) {
  if (!::CreateDirectoryW(wide_path(path).c_str(), nullptr)) return last_error();
  return {};
}

Status make_symlink(const std::string& target, const std::string& path) {
  std::wstring wt = wide_path(target);
  // A link to a folder must say so; the target is seen from the link's folder.
  const std::string parent = parent_of_path(path);
  const std::string seen = is_absolute_path(target) || parent.empty() ? target : join_paths(parent, target);
  const DWORD attrs = ::GetFileAttributesW(wide_path(seen).c_str());
  DWORD flags = (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  constexpr DWORD UNPRIVILEGED = 0x2;  // developer mode: no administrator needed
  if (::CreateSymbolicLinkW(wide_path(path).c_str(), wt.c_str(), flags | UNPRIVILEGED)) return {};
  if (::GetLastError() == ERROR_INVALID_PARAMETER && ::CreateSymbolicLinkW(wide_path(path).c_str(), wt.c_str(), flags))
    return {};
  return last_error();
}

Status make_dirs(const std::string& path) {
  if (path.empty()) return {};
  const std::size_t root = path_root_length(path);
  std::size_t pos = root;
  while (pos <= path.size()) {
    std::size_t next = pos;
    while (next < path.size() && !is_path_separator(path[next])) ++next;
    const std::string part = path.substr(0, next);
    pos = next + 1;
    if (next == root || part.size() <= root) continue;
    const DWORD attrs = ::GetFileAttributesW(wide_path(part).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return windows_error(ERROR_DIRECTORY);
      continue;
    }
    if (!::CreateDirectoryW(wide_path(part).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return last_error();
  }
  return {};
}

Result<FileStatus> lstat_path(const std::string& path) {
  const std::wstring w = wide_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD e = ::GetLastError();
    if (is_missing(e)) return FileStatus{};
    return windows_error(e);
  }
  return status_from(data.dwFileAttributes, data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow,
                     attributes_are_link(data.dwFileAttributes, w));
}

Result<FileStatus> stat_path(const std::string& path) {
  const std::wstring w = wide_path(path);
  HANDLE h = ::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (is_missing(e)) return FileStatus{};
    // Some system files cannot be opened even for their attributes.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (::GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return status_from(data.dwFileAttributes, data.ftLastWriteTime, data.nFileSizeHigh, data.nFileSizeLow, false);
    return windows_error(e);
  }
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  const DWORD type = ::GetFileType(h);
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return windows_error(e);
  FileStatus st = status_from(info.dwFileAttributes, info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow, false);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN) st.type = FileType::Other;
  return st;
}

bool path_exists(const std::string& path) {
  return ::GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::vector<DirEntry>> list_dir(const std::string& path) {
  std::string pattern = path.empty() ? std::string(".") : path;
  if (!is_path_separator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(wide_path(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  std::vector<DirEntry> out;
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return out;  // a drive's root folder with nothing in it
    return windows_error(e);
  }
  do {
    const std::wstring_view name(fd.cFileName);
    if (name == L"." || name == L"..") continue;
    DirEntry de;
    de.name = detail::narrow(name);
    const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(fd.dwReserved0);
    de.type = status_from(fd.dwFileAttributes, fd.ftLastWriteTime, 0, 0, link).type;
    out.push_back(std::move(de));
  } while (::FindNextFileW(h, &fd));
  const DWORD e = ::GetLastError();
  ::FindClose(h);
  if (e != ERROR_NO_MORE_FILES) return windows_error(e);
  return out;
}

Status set_mtime(const std::string& path, std::int64_t mtime) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  const FILETIME ft = detail::filetime_of(mtime * 10000000 + detail::FILETIME_UNIX_EPOCH);
  const BOOL ok = ::SetFileTime(h, nullptr, &ft, &ft);
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return windows_error(e);
  return {};
}

Status set_mode(const std::string& path, std::uint32_t mode) {
  const std::wstring w = wide_path(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
  if (attributes_are_link(attrs, w)) return windows_error(ERROR_CANT_ACCESS_FILE);
  // A folder's read-only attribute means something else to Explorer: left alone.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
  DWORD next = (mode & 0200) ? (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (next == attrs) return {};
  if (!::SetFileAttributesW(w.c_str(), next == 0 ? FILE_ATTRIBUTE_NORMAL : next)) return last_error();
  return {};
}

std::string current_dir() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return ".";
  std::wstring buf(n, L'\0');
  n = ::GetCurrentDirectoryW(n, buf.data());
  if (n == 0 || n >= buf.size()) return ".";
  buf.resize(n);
  return detail::narrow(buf);
}

std::string absolute_path(const std::string& path) {
  const std::wstring w = wide_path(path.empty() ? std::string(".") : path);
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring buf(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), DWORD(buf.size()), buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return path;
  buf.resize(n);
  return detail::narrow(buf);
}

Result<std::string> canonical_path(const std::string& path) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.assign(n + 1, L'\0');
    n = ::GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (n == 0 || n >= buf.size()) return windows_error(e);
  buf.resize(n);
  // The system answers in its long form; the usual one is what people read.
  std::wstring_view v(buf);
  if (v.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + detail::narrow(v.substr(8));
  if (v.starts_with(L"\\\\?\\") && v.size() >= 6 && v[5] == L':') return detail::narrow(v.substr(4));
  return detail::narrow(v);
}

Status replace_file_contents(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::uint8_t salt[8];
  ORVEX_TRY(random_bytes(salt));
  static const char HEX[] = "0123456789abcdef";
  std::string temp = path + ".tmp-";
  for (std::uint8_t b : salt) {
    temp += HEX[b >> 4];
    temp += HEX[b & 15];
  }
  auto file = create_new(temp);
  if (!file) return std::move(file).error();
  Status written = file->write_all(bytes);
  if (written) written = file->sync();
  if (written) written = file->close();
  if (written) written = rename_replace(temp, path);
  if (!written) (void)::DeleteFileW(wide_path(temp).c_str());
  return written;
}

bool file_system_accepts_name(std::string_view part) { return windows_accepts_name(part); }

}  // namespace orvex::platform
