// Helpers for the archive tests: a scratch folder, whole-file I/O, and writing
// and reading complete archives through the public API.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <variant>
#include <vector>

#include "archive/archive.h"
#include "archive/entries.h"
#include "platform/platform.h"
#include "util/crc32.h"

namespace orvex::test {

using Bytes = std::vector<std::uint8_t>;

// Empties a folder before removing it, since remove_empty_dir is called once per folder, after its
// entries. A path that does not exist ends the call at once. Results of the removals are dropped:
// cleaning up is best effort and does not fail a test.
inline void remove_tree(const std::string& path) {
  auto st = platform::lstat_path(path);
  if (!st || st->type == platform::FileType::None) return;
  if (st->type == platform::FileType::Directory) {
    if (auto entries = platform::list_dir(path))
      for (const auto& e : *entries) remove_tree(path + "/" + e.name);
    (void)platform::remove_empty_dir(path);
  } else {
    (void)platform::remove_file(path);
  }
}

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir() {
    // Shared by all ScratchDirs of the process, so two of them get different names even if their
    // random tags were equal.
    static std::atomic<int> serial{0};
    std::uint8_t r[6];
    (void)platform::random_bytes(r);
    std::string tag;
    // The low four bits of each byte pick a hex digit, which gives a tag of six characters.
    for (auto b : r) tag += "0123456789abcdef"[b & 15];
    path_ = platform::temp_dir() + "/orvex-archive-test-" + tag + "-" + std::to_string(serial++);
    // EXPECT rather than ASSERT: GoogleTest's fatal assertions return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(platform::make_dirs(path_));
  }
  ~ScratchDir() { remove_tree(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Replaces the whole file, so a test can reuse one path for many images. A failed ASSERT leaves
// only this function; the calling test runs on with the failure recorded.
inline void write_file(const std::string& path, const Bytes& data) {
  auto f = platform::create_truncate_nofollow(path);
  ASSERT_TRUE(f) << path << ": " << f.error().text();
  ASSERT_TRUE(f->write_all(data));
  ASSERT_TRUE(f->close());
}

// Records no test failure by itself: a file that cannot be opened gives an empty vector, and a
// failed read gives the bytes collected before it.
inline Bytes read_file(const std::string& path) {
  Bytes out;
  auto f = platform::open_read(path);
  if (!f) return out;
  std::uint8_t buf[65536];
  for (;;) {
    auto got = f->read(buf);
    if (!got || *got == 0) break;
    out.insert(out.end(), buf, buf + *got);
  }
  return out;
}

// One entry, as given to write_items and as rebuilt by read_archive. Equality covers all five
// fields, so a round trip must also bring back the time and the mode.
struct Item {
  std::string name;
  Bytes data;
  bool is_dir = false;
  std::int64_t mtime = 1700000000;
  std::uint32_t mode = 0644;
  bool operator==(const Item&) const = default;
};

// A null password means an unencrypted archive. The level and threads go through
// zstd_settings_for_add whatever the method is.
struct WriteSpec {
  CompressionMethod method = CompressionMethod::Zstd;
  int level = 3;
  std::uint64_t threads = 1;
  const char* password = nullptr;
};

// Argon2id parameters cheap enough for tests (the writers' own are 64 MiB).
inline KdfParams cheap_kdf() {
  auto p = new_kdf_params(32, 1, 4);
  EXPECT_TRUE(p);
  return *p;
}

// Keeps the record order of the format: entry record, data, CRC for a file; the entry record alone
// for a folder; one end record with the number of items last. Finishing the writer is left to the
// caller.
inline std::optional<CommandError> write_items(ArchiveWriter& w, const std::vector<Item>& items) {
  for (const auto& it : items) {
    const auto type = it.is_dir ? EntryType::Folder : EntryType::File;
    // Stays empty for a folder, while an empty file states a size of 0.
    std::optional<std::uint64_t> size;
    if (!it.is_dir) size = it.data.size();
    if (Status st = write_entry_record(w.sink(), type, it.name, it.mtime, it.mode, size); !st)
      return to_command_error(std::move(st).error(), "Write error");
    if (it.is_dir) continue;
    // Data in uneven pieces, as an input file would arrive.
    for (std::size_t pos = 0; pos < it.data.size();) {
      // 250000 bytes go out as 100000, 100005 (100000 % 7 is 5) and 49995.
      const std::size_t n = std::min<std::size_t>(it.data.size() - pos, 100000 + pos % 7);
      if (Status st = w.sink().write(ByteSpan(it.data).subspan(pos, n)); !st)
        return to_command_error(std::move(st).error(), "Write error");
      pos += n;
    }
    if (Status st = write_entry_crc(w.sink(), crc32_update(0, it.data)); !st)
      return to_command_error(std::move(st).error(), "Write error");
  }
  if (Status st = write_end_record(w.sink(), items.size()); !st)
    return to_command_error(std::move(st).error(), "Write error");
  return std::nullopt;
}

// nullopt means success, so callers check the result with ASSERT_FALSE. The first error ends the
// work, and the archive is finished only after every item was written.
inline std::optional<CommandError> write_archive(const std::string& path, const std::vector<Item>& items,
                                                 const WriteSpec& spec = {}) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = spec.method;
  params.zstd = zstd_settings_for_add(spec.level, spec.threads);
  // Declared outside the if because params keeps a pointer to it, which must stay valid beyond
  // that block.
  Password pw;
  if (spec.password) {
    pw = Password::from_text(spec.password);
    params.password = &pw;
    params.kdf_override = cheap_kdf();
  }
  auto begun = begin_archive_write(params);
  if (auto* e = std::get_if<CommandError>(&begun)) return *e;
  ArchiveWriter w = std::move(std::get<ArchiveWriter>(begun));
  if (auto e = write_items(w, items)) return e;
  return finish_archive_write(std::move(w));
}

// Opening the archive at path with the given password (none: not given).
inline ArchiveOpenParams read_options(const std::string& path, const char* password,
                                      BlockReaderFactory block_reader = nullptr) {
  ArchiveOpenParams params;
  params.path = path;
  // A null password leaves the field unset, which is how a test opens an archive without giving
  // one.
  if (password) params.password = known_password(password);
  params.block_reader = block_reader;
  return params;
}

// Reads every entry with its data, checks each CRC and the end, as the test
// command would. skip: pass over file data with skip_entry_data instead.
inline std::variant<std::vector<Item>, CommandError> read_archive(const std::string& path, const char* password,
                                                                  bool skip = false) {
  auto opened = open_archive(read_options(path, password));
  if (auto* e = std::get_if<CommandError>(&opened)) return *e;
  ArchiveReader r = std::move(std::get<ArchiveReader>(opened));
  std::vector<Item> items;
  // Runs once per visited entry and collects it in items. An error returned here becomes the
  // result of the whole read, so no partial list reaches the test.
  auto visit = [&](const EntryRecord& e, EntryBody& body) -> CommandResult<VisitStep> {
    Item it{e.name, {}, e.is_dir, e.mtime, e.mode};
    // With skip the item keeps empty data, so the result equals the written items only where the
    // files were empty.
    if (!e.is_dir && !skip) {
      // The size comes from the archive: the sink grows as data arrive.
      VectorSink sink(it.data);
      // Decoding can succeed on damaged content, so the CRC comparison in BodyCheck is a separate
      // step after the error check.
      auto check = body.decode(sink, DecodeWording{});
      if (auto* err = std::get_if<CommandError>(&check)) return *err;
      if (!std::get<BodyCheck>(check).matches())
        return CommandError{ErrorClass::Damaged, "CRC mismatch in '" + e.name + "': archive is damaged."};
    }
    items.push_back(std::move(it));
    return VisitStep::Next;
  };
  auto walked = visit_entries(r, nullptr, visit);
  if (auto* err = std::get_if<CommandError>(&walked)) return *err;
  // Entries that all read well are not enough: the count is checked as well before the items are
  // returned.
  if (auto err = std::get<VisitOutcome>(walked).count_error()) return *err;
  close_archive(std::move(r));
  return items;
}

// Text for assertion messages. The variant has two alternatives, so without an error get<0> finds
// the items and cannot throw.
inline std::string describe(const std::variant<std::vector<Item>, CommandError>& r) {
  if (auto* e = std::get_if<CommandError>(&r)) return "error " + std::to_string(int(e->error_class)) + ": " + e->message;
  return std::to_string(std::get<0>(r).size()) + " items";
}

}  // namespace orvex::test
