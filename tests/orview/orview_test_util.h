// Helpers of the browser tests: a scratch folder with its own settings file
// and private temporary base, archives written by the library (through the
// add operation, or record by record for names the add never stores), and an
// application whose desktop calls are recorded instead of made.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../temp_tree.h"
#include "../env_guard.h"
#include "archive/archive.h"
#include "ops/ops.h"
#include "orview/browser.h"
#include "platform/files.h"
#include "util/crc32.h"

namespace orvex::orview::test {

using testing_support::TempTree;

// A scratch folder that also holds the settings file and the private
// temporary base of the application under test.
class Scratch {
 public:
  Scratch() {
    env_.set("ORVEX_GUI_SETTINGS", tree_.path("settings.txt"));
    tree_.dir("runtime");
    (void)platform::set_mode(tree_.path("runtime"), 0700);
    env_.set("XDG_RUNTIME_DIR", tree_.path("runtime"));
    env_.set("ORVEX_GUI_PASSWORD", std::nullopt);
    env_.set("ORVEX_GUI_MODAL", std::nullopt);
    env_.set("ORVEX_GUI_LANG", std::nullopt);
    env_.set("ORVEX_GUI_MUTE", "1");
  }
  const TempTree& tree() const { return tree_; }
  std::string path(const std::string& rel) const { return tree_.path(rel); }
  void file(const std::string& rel, const std::string& content) const { tree_.file(rel, content); }
  orvex::test::EnvGuard& env() { return env_; }

 private:
  orvex::test::EnvGuard env_;
  TempTree tree_;
};

inline std::string read_text(const std::string& path) {
  auto bytes = platform::read_file_contents(path, std::uint64_t(1) << 30);
  if (!bytes) return "<missing>";
  return std::string(bytes->begin(), bytes->end());
}

// One record of an archive written record by record.
struct RawItem {
  std::string name;
  bool folder = false;
  std::string data;
  bool wrong_crc = false;
  std::uint32_t mode = 0644;
};

inline void write_raw_archive(const std::string& path, const std::vector<RawItem>& items) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = CompressionMethod::Store;
  auto begun = begin_archive_write(params);
  ASSERT_TRUE(std::holds_alternative<ArchiveWriter>(begun)) << std::get<CommandError>(begun).message;
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  CompressSink& sink = writer.sink();
  for (const auto& it : items) {
    if (it.folder) {
      ASSERT_TRUE(write_entry_record(sink, EntryType::Folder, it.name, 1700000000, 0755, std::nullopt));
      continue;
    }
    ByteSpan data(reinterpret_cast<const std::uint8_t*>(it.data.data()), it.data.size());
    ASSERT_TRUE(write_entry_record(sink, EntryType::File, it.name, 1700000000, it.mode, it.data.size()));
    ASSERT_TRUE(sink.write(data));
    ASSERT_TRUE(write_entry_crc(sink, crc32_update(0, data) ^ (it.wrong_crc ? 1u : 0u)));
  }
  ASSERT_TRUE(write_end_record(sink, items.size()));
  ASSERT_FALSE(finish_archive_write(std::move(writer)).has_value());
}

// An archive of the given inputs (each stored under its own last name) made
// by the add operation; method 1 is Zstandard at level 1 (-m1), 2 the block
// engine (-m5).
inline void add_archive_of(const std::string& archive, const std::vector<std::string>& inputs, std::uint32_t method,
                           const char* password = nullptr) {
  AddRequest request;
  request.options.archive = archive;
  request.options.names = inputs;
  request.options.method = method;
  if (method == 1) request.options.level = 1;
  request.options.path_mode = PathMode::NamesOnly;
  request.options.overwrite = OverwriteMode::Overwrite;
  request.options.threads = 2;
  if (password) {
    std::string pw = password;
    request.new_password = [pw]() -> std::variant<NewPassword, CommandError> {
      return NewPassword{Password::from_text(pw), false};
    };
  }
  ProgressState progress;
  JobContext context;
  context.progress = &progress;
  auto added = add_archive(request, context);
  ASSERT_TRUE(std::holds_alternative<AddReport>(added)) << std::get<CommandError>(added).message;
}

inline std::shared_ptr<const Password> password_of(const char* text) {
  return std::make_shared<const Password>(Password::from_text(text));
}

// What the application asked of the desktop.
struct DesktopLog {
  std::vector<std::size_t> sounds;
  std::vector<std::string> opened;
  std::vector<std::string> edited;
  std::vector<std::string> clipboard;
};

inline DesktopHooks recording_hooks(std::shared_ptr<DesktopLog> log) {
  DesktopHooks h;
  h.play_sound = [log](Sound id) { log->sounds.push_back(std::size_t(id)); };
  h.open_path = [log](const std::string& p) { log->opened.push_back(p); };
  h.open_in_text_editor = [log](const std::string& p) { log->edited.push_back(p); };
  h.set_clipboard = [log](const std::string& p) { log->clipboard.push_back(p); };
  return h;
}

// Runs frames until the job slot is empty (the worker is a real thread).
inline void finish_job(BrowserApp& app) {
  for (int i = 0; i < 120000 && app.job; ++i) {
    handle_finished_job(app);
    if (app.job) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(app.job.has_value()) << "the job did not end";
}

inline const modal::Message* message_of(const BrowserApp& app) { return std::get_if<modal::Message>(&app.modal); }

}  // namespace orvex::orview::test
