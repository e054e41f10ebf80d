// The desktop's native file chooser (zenity, else kdialog) as a child program:
// open one file, several files or a folder, or save under a name. Both
// windows and the right-click add ask through here, so the choosers behave
// alike everywhere.
//
// Threads: run_file_chooser blocks until the person answers (or the cancel
// flag ends the chooser), so windows call it from a background task, never
// inside a frame. Errors: no chooser program installed is NotFound; a
// cancelled or failed chooser is an empty choice.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/io_error.h"

namespace orvex::platform {

enum class ChooserMode : std::uint8_t { OpenFile, OpenFiles, Folder, Save };

struct ChooserRequest {
  ChooserMode mode = ChooserMode::OpenFile;
  std::string title;
  // The folder to start in (Save: the proposed path); empty: the current folder.
  std::string start;
  // One filter, e.g. "Orvex" with {"*.orv", "*.ORV"}; no patterns: every file.
  std::string filter_name;
  std::vector<std::string> patterns;
  bool modal = false;              // zenity keeps the chooser above its parent
  bool confirm_overwrite = false;  // Save: the chooser asks before an existing name
};

// The argument vector for the request: zenity's when `zenity` is a path,
// else kdialog's when `kdialog` is; none when both are empty.
std::optional<std::vector<std::string>> chooser_command(const ChooserRequest& request, const std::string& zenity,
                                                        const std::string& kdialog);

// Shows the chooser found along PATH and waits for it. The chosen paths (one
// for every mode but OpenFiles; the bytes as the chooser printed them), or
// none for a cancel or a failed chooser; NotFound when neither program is
// installed.
Result<std::optional<std::vector<std::string>>> run_file_chooser(const ChooserRequest& request,
                                                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace orvex::platform
