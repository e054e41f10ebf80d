// Files and folders: opening, creating (new, truncating, never through a link),
// reading, writing, flushing to disk, locking, atomic replace, metadata and
// listing. A call that the system interrupts (a signal arrived) is repeated
// here, so no caller ever sees an Interrupted error from a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/io_error.h"

namespace orvex::platform {

// An open file. Moving transfers ownership; the destructor closes it.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ >= 0; }
  // One read: 0 at end of file.
  Result<std::size_t> read(std::span<std::uint8_t> buf);
  // One write: may take fewer bytes than given.
  Result<std::size_t> write(std::span<const std::uint8_t> data);
  // Writes every byte; a write of 0 is WriteZero "failed to write whole buffer".
  Status write_all(std::span<const std::uint8_t> data);
  // Asks the system to put the file's data on disk.
  Status sync();
  Result<std::uint64_t> size() const;
  // Sets the permission bits of the open file (within 07777).
  Status set_mode(std::uint32_t mode);
  // A second handle on the same open file: a lock taken through either is
  // held until both are closed.
  Result<File> duplicate() const;
  Status close();
  // The raw descriptor, for the platform layer's own use.
  int native() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens an existing file for reading (following links: the user named it).
Result<File> open_read(const std::string& path);
// Opens an existing regular file for reading without ever waiting: a folder,
// FIFO, device or socket at path is refused with InvalidInput "not a regular
// file" and never opened (opening a FIFO for reading would wait for a writer).
Result<File> open_read_regular(const std::string& path);
// Creates or truncates a file for writing; refuses to open through a symbolic
// link at the final component, so a planted link cannot redirect the write.
Result<File> create_truncate_nofollow(const std::string& path);
// Creates a file that must not exist yet (no link followed); AlreadyExists
// otherwise. The file gets mode's permission bits (0777 at most) less the
// process's umask.
Result<File> create_new(const std::string& path, std::uint32_t mode = 0644);
// Opens the file at path for a rewrite under an exclusive lock: creates it
// (0644 less the umask) or reuses one left behind, never through a symbolic
// link, and empties it only once the lock is held. The lock lasts while the
// returned file or a duplicate of it is open, and always belongs to the file
// that path names at the moment it was taken. nullopt: another process holds
// the lock, and the file was not touched.
Result<std::optional<File>> open_locked_for_rewrite(const std::string& path);
// Opens a file the process is allowed to write to (standard output for `p`).
File stdout_file();

// Moves from onto to, replacing to in one step.
Status rename_replace(const std::string& from, const std::string& to);
// Moves from onto to only when nothing exists at to (AlreadyExists otherwise).
Status rename_noreplace(const std::string& from, const std::string& to);
// Whether two paths name the same file (links not followed); false when either is missing.
bool same_file(const std::string& a, const std::string& b);
Status remove_file(const std::string& path);
Status remove_empty_dir(const std::string& path);
// Creates one folder; AlreadyExists when something is there.
Status make_dir(const std::string& path);
// Creates a symbolic link at path that points to target.
Status make_symlink(const std::string& target, const std::string& path);
// Creates a folder and its missing parents.
Status make_dirs(const std::string& path);

enum class FileType : std::uint8_t { None, Regular, Directory, Symlink, Other };

struct FileStatus {
  FileType type = FileType::None;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;        // Unix seconds
  std::uint32_t mode = 0;        // permission bits only
  bool read_only = false;        // no write permission for the owner
};

// Status of the path itself (a symbolic link is reported as Symlink). A missing
// path gives type None, not an error.
Result<FileStatus> lstat_path(const std::string& path);
// Status after following links. A missing path gives type None.
Result<FileStatus> stat_path(const std::string& path);
bool path_exists(const std::string& path);  // lstat sees something

struct DirEntry {
  std::string name;
  FileType type = FileType::None;  // as lstat sees it
};
// Lists a folder without "." and "..", in the order the system returns.
Result<std::vector<DirEntry>> list_dir(const std::string& path);

// Sets the modification (and access) time in Unix seconds; never follows a link.
Status set_mtime(const std::string& path, std::int64_t mtime);
// Sets permission bits; never follows a link.
Status set_mode(const std::string& path, std::uint32_t mode);

std::string current_dir();
// Absolute, lexically normal form of a path (no file-system access).
std::string absolute_path(const std::string& path);
// The canonical absolute form of an existing path, every link resolved.
Result<std::string> canonical_path(const std::string& path);

// Replaces the file at path with bytes in one step: the bytes go to a new
// temporary file in the same folder, are put on disk, and the temporary file is
// renamed over path. A reader sees the old file or the new one, never half of
// one, and a crash midway leaves the old file. The temporary file is removed
// when anything fails.
Status replace_file_contents(const std::string& path, std::span<const std::uint8_t> bytes);

// Reads a whole file of at most max_bytes; a larger file is InvalidData
// "file is too large" and is not read.
Result<std::vector<std::uint8_t>> read_file_contents(const std::string& path, std::uint64_t max_bytes);
// The same for files the windows read (settings, skins, images): the path must
// name a regular file (links followed), or the read is refused with
// InvalidInput "not a regular file" without waiting. A FIFO, device or socket
// put in the file's place is never opened for a blocking read, so it cannot
// hang a window.
Result<std::vector<std::uint8_t>> read_regular_file_contents(const std::string& path, std::uint64_t max_bytes);

}  // namespace orvex::platform
