// Archives written with the archive library itself, so that names, modes and
// times the add command would never produce can be stored.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "util/crc32.h"

namespace orvex::test {

// One entry of a hand-built archive.
struct Item {
  // Leaves mode empty, so the default applies; a plain file is written as {name, false, data}.
  Item(std::string n, bool f, std::string d = {}) : name(std::move(n)), folder(f), data(std::move(d)) {}
  // Always a file, since folder keeps its false; a folder with its own mode needs the field set
  // afterwards.
  Item(std::string n, std::string d, std::uint32_t m) : name(std::move(n)), data(std::move(d)), mode(m) {}
  std::string name;
  bool folder = false;
  std::string data;
  std::optional<std::uint32_t> mode;  // default: 0755 for folders, 0644 for files
};

inline std::uint32_t crc_of(const std::string& s) {
  return crc32_update(0, ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

inline ByteSpan bytes_of(const std::string& s) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The ASSERT macros return from this function only, so after a failure here the calling test still
// goes on, perhaps with an unfinished archive.
inline void build_archive(const std::string& path, const std::vector<Item>& items,
                          CompressionMethod method = CompressionMethod::Store) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = method;
  params.zstd.level = 1;
  auto begun = begin_archive_write(params);
  ASSERT_TRUE(std::holds_alternative<ArchiveWriter>(begun)) << std::get<CommandError>(begun).message;
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  // Taken after the move, so that it comes from the writer that is finished below.
  CompressSink& sink = writer.sink();
  for (const auto& it : items) {
    if (it.folder) {
      // A folder is its record alone: no size, no data and no checksum follow.
      ASSERT_TRUE(write_entry_record(sink, EntryType::Folder, it.name, 1700000000, it.mode.value_or(0755), std::nullopt));
      continue;
    }
    // The size goes out before the bytes and the checksum after them, so an entry keeps the order
    // record, data, crc.
    ASSERT_TRUE(write_entry_record(sink, EntryType::File, it.name, 1700000000, it.mode.value_or(0644), it.data.size()));
    ASSERT_TRUE(sink.write(bytes_of(it.data)));
    ASSERT_TRUE(write_entry_crc(sink, crc_of(it.data)));
  }
  // The count takes in folders as well as files.
  ASSERT_TRUE(write_end_record(sink, items.size()));
  // The result holds an error if there is one, so an empty result means success.
  ASSERT_FALSE(finish_archive_write(std::move(writer)).has_value());
}

}  // namespace orvex::test
