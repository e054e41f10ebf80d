// The settings file that both windows share: one "key=value" line per choice
// (language, sounds, skin and the windows' own keys), read afresh on every get
// and rewritten whole on every set, so a change made by one program shows in the
// other at its next read. Nothing is cached.
//
// Location: $ORVEX_GUI_SETTINGS when it is set and valid UTF-8 (used as given),
// else $XDG_CONFIG_HOME/orvex/settings.txt, else ~/.config/orvex/settings.txt.
// Imported skin files live beside it in the folder "skins".
//
// Threads: every function may be called from any thread; each opens, reads or
// writes and closes the file within the call. Errors: reads give none on any
// failure; writes never report to the windows (settings_set), but
// try_settings_set says why a write did not happen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/io_error.h"

namespace orvex {

// The lines of one settings file, the model behind settings_get and settings_set.
// Lines of any shape are kept; only "key=" prefixes are interpreted.
class Settings {
 public:
  // Splits text into lines: a line ends at LF, one CR before the LF is dropped, a
  // last line without LF counts, nothing after the last LF does.
  static Settings parse(std::string_view text);

  // The rest of the first line that begins with key followed by "=".
  std::optional<std::string> get(std::string_view key) const;
  // Drops every line of the key and every blank line, then appends "key=value".
  void set(std::string_view key, std::string_view value);
  // LF after every line, also the last.
  std::string text() const;

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// Whether a key and value can be stored as one line: a key holds no "=", CR or
// LF and a value no CR or LF (a line break would inject further settings).
bool settings_entry_storable(std::string_view key, std::string_view value);

// The settings file's path; none when no location can be found.
std::optional<std::string> settings_path();
// The folder of imported skins beside the settings file; none without a settings
// path or when that path has no parent.
std::optional<std::string> skins_folder();

// The value of key; none when there is no settings file, it cannot be read or is
// not UTF-8, or no line holds the key. An empty value is an empty text.
std::optional<std::string> settings_get(std::string_view key);

// Stores key=value. The file is replaced in one step (temporary file in its
// folder, then renamed over it); an existing file that cannot be read or is not
// UTF-8 is left untouched, and a key or value that is not storable is refused.
Status try_settings_set(std::string_view key, std::string_view value);
// try_settings_set for the windows, which carry on with their in-memory choice
// when the file cannot be written.
void settings_set(std::string_view key, std::string_view value);

}  // namespace orvex
