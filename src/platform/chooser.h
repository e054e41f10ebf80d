// The desktop's native file chooser: open one file, several files or a
// folder, or save under a name. On Linux a child program (zenity, else
// kdialog); on Windows the system's own dialog (the common item dialog),
// owned by the window that asks. Both windows and the right-click add ask
// through here, so the choosers behave alike everywhere.
//
// Threads: run_file_chooser blocks until the person answers (or the cancel
// flag ends the chooser), so windows call it from a background task, never
// inside a frame; on Windows the dialog runs on a thread of its own with its
// own COM apartment, and the owner window's thread goes on painting. Errors:
// no chooser program installed is NotFound (Linux); a cancelled or failed
// chooser is an empty choice.
//
// ORVEX_TEST_CHOOSER (Windows): a program that stands in for the dialog in
// the window tests, as a stand-in zenity on PATH does on Linux: it gets
// zenity's arguments for the request and answers on its standard output.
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
  // Windows: the window that owns the dialog (an HWND; the window code's
  // dialog_owner); none: a dialog of its own. Unused elsewhere.
  void* parent = nullptr;
};

// The argument vector for the request: zenity's when `zenity` is a path,
// else kdialog's when `kdialog` is; none when both are empty.
std::optional<std::vector<std::string>> chooser_command(const ChooserRequest& request, const std::string& zenity,
                                                        const std::string& kdialog);

// Shows the chooser and waits for it: on Linux the one found along PATH, on
// Windows the system's dialog. The chosen paths (one for every mode but
// OpenFiles; the bytes as the chooser printed them, UTF-8 from Windows), or
// none for a cancel or a failed chooser; NotFound when neither program is
// installed.
Result<std::optional<std::vector<std::string>>> run_file_chooser(const ChooserRequest& request,
                                                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace orvex::platform
