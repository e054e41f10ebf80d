// Importing a skin file into the skins folder and removing imported skins.
// The stored file is the picked file's text byte for byte.
#include "gui/gui.h"
#include "settings/settings.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "util/utf8.h"

namespace orvex::gui {

namespace {

// The whole file as UTF-8 text, refused past the skin files' size cap.
Result<std::string> read_text(const std::string& path) {
  auto bytes = platform::read_regular_file_contents(path, skin::SKIN_FILE_MAX_BYTES);
  if (!bytes) return bytes.error();
  std::string out(bytes->begin(), bytes->end());
  if (!is_valid_utf8(out)) return io_error(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
  return out;
}

}  // namespace

// Builds a file name stem from a skin id: ASCII letters, digits, '-' and '_' stay, and each other
// character becomes one '-', however many bytes it takes. "Été 1" gives "-t--1". The id can't be
// read back from the stem.
std::string skin_file_stem(std::string_view id) {
  std::string out;
  std::size_t i = 0;
  while (i < id.size()) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    // The lead byte tells the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so 3. A
    // sequence cut off at the end moves i past the size, which just ends the loop.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (len == 1 && (std::isalnum(c) || c == '-' || c == '_')) out += char(c);
    else out += '-';
    i += len;
  }
  return out;
}

// Reads and parses only, leaving the registry and the skins folder alone, so the popup can run it
// on its chooser task and install the result in a frame. Either skin is set or failure holds the
// reason.
SkinImport read_skin_import(const std::string& path) {
  SkinImport out;
  auto text = read_text(path);
  if (!text) {
    out.failure = text.error().text();
    return out;
  }
  auto parsed = skin::parse_skin_json(*text);
  if (!parsed) {
    out.failure = parsed.error().text();
    return out;
  }
  out.text = std::move(*text);
  out.skin = std::move(*parsed);
  return out;
}

std::optional<std::string> import_skin_file(const std::string& path) { return install_skin_import(read_skin_import(path)); }

// Returns the failure text, or nullopt once the skin is stored and selected.
std::optional<std::string> install_skin_import(SkinImport import) {
  if (!import.skin) return import.failure;
  // Copied because the skin is moved into the registry before the id is used to select it.
  const std::string id = import.skin->id;
  const std::string* text = &import.text;
  if (skin::is_builtin_skin_id(id)) return "\"" + id + "\" is the name of a built-in skin";
  const std::string stem = skin_file_stem(id);
  auto folder = orvex::skins_folder();
  if (!folder) return std::string("no settings folder");
  const std::string target = platform::join_paths(*folder, stem + ".skin.json");
  if (Status st = platform::make_dirs(*folder); !st) return st.error().text();
  auto file = platform::create_truncate_nofollow(target);
  if (!file) return file.error().text();
  if (Status st = file->write_all({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}); !st)
    return st.error().text();
  if (Status st = file->close(); !st) return st.error().text();
  // Reached only after the file was written and closed, so a failed write leaves the registry and
  // the selection as they were.
  skin::add_skin(std::move(*import.skin));
  skin::select_skin(id);
  return std::nullopt;
}

void remove_imported_skin(const std::string& id) {
  if (skin::is_builtin_skin_id(id)) return;
  if (auto folder = orvex::skins_folder()) {
    if (auto entries = platform::list_dir(*folder)) {
      for (const auto& e : *entries) {
        const std::string path = platform::join_paths(*folder, e.name);
        // Only regular files (also behind a link) are read: opening a named
        // pipe or a device left in the folder would hang the window.
        auto st = platform::stat_path(path);
        if (!st || st->type != platform::FileType::Regular) continue;
        auto text = read_text(path);
        if (!text) continue;
        auto parsed = skin::parse_skin_json(*text);
        // Matched by the id inside the file, since a file's name needn't follow from it. The loop
        // goes on, so several files with this id are all tried.
        if (parsed && parsed->id == id) (void)platform::remove_file(path);
      }
    }
  }
  // Asked before the removal, while the skin can still be the current one.
  const bool was_current = skin::current_skin()->id == id;
  skin::remove_skin(id);
  if (was_current) skin::select_skin(skin::DEFAULT_SKIN_ID);
}

void configure_skins_from_settings() {
  skin::SkinRegistryConfig config;
  // The folder is looked up at each call, not once here.
  config.skins_folder = [] { return orvex::skins_folder(); };
  config.read_skin_setting = [] { return settings_get("skin"); };
  config.write_skin_setting = [](const std::string& id) { settings_set("skin", id); };
  skin::configure_skin_registry(std::move(config));
}

}  // namespace orvex::gui
