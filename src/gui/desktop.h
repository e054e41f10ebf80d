// The desktop around both windows: showing a file in the file manager,
// opening a file in the text editor or a target in its default program,
// starting a program, and starting this program's own file again (a new
// language). Every child gets an argument vector, never a shell line, and an
// environment without the password variables (platform/child.h).
//
// Threads: show_in_file_manager and open_in_text_editor wait for child
// programs (D-Bus, xdg-mime), so a window runs them on a background task
// (gui/tasks.h) and hands them its cancel flag; the others only start a
// program and return.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex::gui {

// "Show in folder": the file manager's own "show this item" over D-Bus, which
// selects the file; without one, the folder opens.
void show_in_file_manager(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// The default text/plain application, else whatever xdg-open picks; a
// launcher file (.desktop) never reaches xdg-open.
void open_in_text_editor(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// A file, folder or web address in the desktop's handler, without waiting;
// failures are ignored.
void open_with_desktop(const std::string& target);

// Starts the program (its path) with the extra variables for it alone, in
// `working_dir` when given, without waiting; the system's reason when it
// could not be started (not there, not runnable, folder not enterable).
std::optional<std::string> start_program(const std::vector<std::string>& argv,
                                         const std::vector<std::pair<std::string, std::string>>& env = {},
                                         const std::string& working_dir = {});

// The running program's own file (whatever it is named), or none.
std::optional<std::string> own_executable();

// Starts the running program's own file again with these arguments; a
// failure is ignored (the caller's window closes either way).
void restart_program(const std::vector<std::string>& args = {});

// The folder that holds a path ("/" for a file at the root, "." for a bare name).
std::string folder_of(const std::string& path);

}  // namespace orvex::gui
