/*
 * Carries out file and folder work through Linux system calls and hands back errno as an error
 * value where a call fails. Path-based openers go through one helper that yields a File, which
 * owns the descriptor from then on, so an early return on a later check also closes it. Several
 * functions check a file after opening or locking it, because the path may have come to name
 * something else meanwhile. Whole-file replacement builds on these pieces: create a temporary
 * file, write, sync, close, then rename, in that order.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/system.h"

namespace orvex::platform {

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  // A close error is lost here; a caller that must know about it calls close() first, which leaves
  // fd_ at -1 and nothing to do here.
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> File::read(std::span<std::uint8_t> buf) {
  // The result comes back as a signed ssize_t, so a larger request could not be reported; the
  // caller gets a short read instead.
  std::size_t want = buf.size() > SSIZE_MAX ? SSIZE_MAX : buf.size();
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), want);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return os_error(errno);
  }
}

Result<std::size_t> File::write(std::span<const std::uint8_t> data) {
  std::size_t want = data.size() > SSIZE_MAX ? SSIZE_MAX : data.size();
  for (;;) {
    ssize_t n = ::write(fd_, data.data(), want);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return os_error(errno);
  }
}

Status File::sync() {
  int rc;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Pipes and character devices cannot be synced; that is not a failure of the data.
    if (errno == EINVAL || errno == EROFS) return {};
    return os_error(errno);
  }
  return {};
}

Result<std::uint64_t> File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return os_error(errno);
  return std::uint64_t(st.st_size);
}

Status File::set_mode(std::uint32_t mode) {
  if (::fchmod(fd_, mode_t(mode & 07777)) != 0) return os_error(errno);
  return {};
}

Result<File> File::duplicate() const {
  // The copy shares the open file description, so the file position is common to both handles, as
  // is a flock lock.
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  return File(fd);
}

Status File::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  // Cleared before the call, so that even after a failed close the destructor does not close the
  // same number again.
  fd_ = -1;
  // Linux has already released the descriptor when close reports EINTR; a repeat could close a
  // file that another thread has just opened under that number.
  if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
  return {};
}

// O_CLOEXEC is added for every caller, so programs started with exec do not inherit the file. The
// mode matters only when the flags let open create a file.
static Result<File> open_fd(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return File(fd);
    if (errno == EINTR) continue;
    return os_error(errno);
  }
}

Result<File> open_read(const std::string& path) {
  auto f = open_fd(path, O_RDONLY, 0);
  if (!f) return f;
  struct stat st;
  // Linux lets a folder be opened read-only and fails only at the first read; this reports EISDIR
  // at the open instead.
  if (::fstat(f->native(), &st) == 0 && S_ISDIR(st.st_mode)) return os_error(EISDIR);
  return f;
}

Result<File> open_read_regular(const std::string& path) {
  // Looked at first, so a FIFO or device is never even opened (opening some
  // devices does something); O_NONBLOCK covers a path swapped in between,
  // and is cleared again for the regular file that is kept.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return io_error(IoErrorKind::InvalidInput, "not a regular file");
  auto f = open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!f) return f;
  // This asks the descriptor, not the path, so the answer is about the very file that will be
  // read.
  if (::fstat(f->native(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return io_error(IoErrorKind::InvalidInput, "not a regular file");
  int flags = ::fcntl(f->native(), F_GETFL);
  if (flags < 0 || ::fcntl(f->native(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error(errno);
  return f;
}

Result<File> create_truncate_nofollow(const std::string& path) {
  // O_NOFOLLOW guards only the last component; links among the parent folders are still followed.
  return open_fd(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
}

Result<File> create_new(const std::string& path, std::uint32_t mode) {
  // O_EXCL makes the existence check and the creation one step. The mask drops the setuid, setgid
  // and sticky bits.
  return open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode_t(mode & 0777));
}

Result<std::optional<File>> open_locked_for_rewrite(const std::string& path) {
  // Between our open and our lock, the writer holding the lock may move its
  // file into place or delete it. A lock on a file that path no longer names
  // is worthless (it might even be the finished archive), so it is dropped
  // and the path opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_NONBLOCK: a FIFO planted at path fails here instead of waiting.
    auto f = open_fd(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (!f) return std::move(f).error();
    int rc;
    do {
      // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which becomes a successful but
      // empty result below.
      rc = ::flock(f->native(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (errno == EWOULDBLOCK) return std::optional<File>();
      return os_error(errno);
    }
    struct stat held, named;
    if (::fstat(f->native(), &held) != 0) return os_error(errno);
    // Device and inode together identify a file. On a mismatch, continue destroys f, which closes
    // the descriptor and so gives up the lock before the next attempt.
    if (::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino) continue;
    // A FIFO that already has a reader does open with O_NONBLOCK, so the type still has to be
    // checked.
    if (!S_ISREG(held.st_mode)) return io_error(IoErrorKind::InvalidInput, "not a regular file");
    int flags = ::fcntl(f->native(), F_GETFL);
    if (flags < 0 || ::fcntl(f->native(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error(errno);
    // Emptying waits until here because O_TRUNC in the open would wipe the file while another
    // process still held the lock.
    if (::ftruncate(f->native(), 0) != 0) return os_error(errno);
    return std::optional<File>(std::move(*f));
  }
  return io_error(IoErrorKind::Other, "the file keeps being replaced while it is opened");
}

// The File owns a duplicate, so destroying it leaves the process's own standard output open. If
// dup fails, its -1 makes a File that is not open.
File stdout_file() { return File(::dup(STDOUT_FILENO)); }

Status rename_replace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

Status rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Other errors, such as EEXIST for a taken target, are final; only a missing flag or system call
  // leads to the fallback.
  if (errno != EINVAL && errno != ENOSYS) return os_error(errno);
  // File systems without the flag: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return os_error(errno);
  ::unlink(from.c_str());
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  // Two hard links to one file count as the same. The device is compared too, since inode numbers
  // are unique only within one file system.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

Status remove_empty_dir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
  return {};
}

Status make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return os_error(errno);
  return {};
}

Status make_symlink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) return os_error(errno);
  return {};
}

// Walks the path one prefix at a time: "/a/b" gives "" (skipped), then "/a", then "/a/b". stat
// follows links, so a link to a folder serves as a parent.
Status make_dirs(const std::string& path) {
  if (path.empty()) return {};
  std::string part;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    part = path.substr(0, next);
    pos = next + 1;
    if (part.empty()) continue;  // leading '/'
    struct stat st;
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
      continue;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);
  }
  return {};
}

static FileType type_of(mode_t m) {
  if (S_ISREG(m)) return FileType::Regular;
  if (S_ISDIR(m)) return FileType::Directory;
  if (S_ISLNK(m)) return FileType::Symlink;
  return FileType::Other;
}

// The caller passes lstat or stat, which decides whether a link is reported itself or followed;
// with stat, a dangling link counts as missing.
static Result<FileStatus> status_with(int (*fn)(const char*, struct stat*), const std::string& path) {
  struct stat st;
  FileStatus out;
  if (fn(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at the path.
    if (errno == ENOENT || errno == ENOTDIR) return out;
    return os_error(errno);
  }
  out.type = type_of(st.st_mode);
  out.size = std::uint64_t(st.st_size);
  out.mtime = std::int64_t(st.st_mtim.tv_sec);
  // Strips the file type bits: 0100644 becomes 0644.
  out.mode = std::uint32_t(st.st_mode & 07777);
  out.read_only = (st.st_mode & S_IWUSR) == 0;
  return out;
}

Result<FileStatus> lstat_path(const std::string& path) { return status_with(::lstat, path); }
Result<FileStatus> stat_path(const std::string& path) { return status_with(::stat, path); }

bool path_exists(const std::string& path) {
  struct stat st;
  // A dangling link counts as existing. Any lstat failure gives false, including a parent folder
  // that may not be searched.
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::vector<DirEntry>> list_dir(const std::string& path) {
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return os_error(errno);
  std::vector<DirEntry> out;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry de;
    de.name = e->d_name;
    // readdir gives bare names, so the folder is put in front for lstat; "a" and "a/" both give
    // "a/name".
    std::string full = path.empty() ? de.name : (path.back() == '/' ? path + de.name : path + "/" + de.name);
    struct stat st;
    de.type = ::lstat(full.c_str(), &st) == 0 ? type_of(st.st_mode) : FileType::None;
    out.push_back(std::move(de));
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return os_error(err);
  return out;
}

Status set_mtime(const std::string& path, std::int64_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = time_t(mtime);
  times[0].tv_nsec = 0;
  // Slot 0 is the access time and slot 1 the modification time; both get the same value.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
  return {};
}

Status set_mode(const std::string& path, std::uint32_t mode) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  if (S_ISLNK(st.st_mode)) return os_error(ELOOP);
  if (::chmod(path.c_str(), mode_t(mode & 07777)) != 0) return os_error(errno);
  return {};
}

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

std::string absolute_path(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(current_dir()) / p;
  // Purely textual: "/a/b/../c" becomes "/a/c" even if b is a link to elsewhere, where
  // canonical_path could give another answer.
  return p.lexically_normal().string();
}

Result<std::string> canonical_path(const std::string& path) {
  // With a null buffer realpath allocates the result itself, hence the free after the copy.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return os_error(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

Status replace_file_contents(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::uint8_t salt[8];
  ORVEX_TRY(random_bytes(salt));
  static const char HEX[] = "0123456789abcdef";
  std::string temp = path + ".tmp-";
  for (std::uint8_t b : salt) {
    // Each byte gives two hex digits, 0xa7 becoming "a7", so the suffix is 16 characters long.
    temp += HEX[b >> 4];
    temp += HEX[b & 15];
  }
  auto file = create_new(temp);
  // Returns without an unlink: if the name was already taken, that file is not ours to remove.
  if (!file) return std::move(file).error();
  // The new file keeps the permissions of the one it replaces.
  struct stat old_st;
  if (::stat(path.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode)) (void)::fchmod(file->native(), old_st.st_mode & 07777);
  Status written = file->write_all(bytes);
  // The sync has to come before the rename, or a crash could leave path naming a file whose data
  // never reached the disk. Each step runs only if the one before succeeded, and the first error
  // is the one returned.
  if (written) written = file->sync();
  if (written) written = file->close();
  if (written) written = rename_replace(temp, path);
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace orvex::platform
