/*
 * Finds programs through PATH and PATHEXT, then starts them detached with CreateProcessW or hands
 * them to run_process to be waited for. Both ways put the path found in place of argv[0], so
 * find_program alone decides which file is run. A detached start keeps no handle to the process,
 * which runs on independently of ours.
 */
#include "platform/child.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/wide_windows.h"

namespace orvex::platform {

namespace detail {
std::wstring environment_block(std::vector<std::string> env);
std::wstring command_line_of(const std::vector<std::string>& argv);
bool is_windows_program(const std::wstring& path);
}  // namespace detail

namespace {

bool is_file(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(detail::wide_path(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The name as it is, or with one of the extensions Windows runs ($PATHEXT).
std::optional<std::string> with_program_extension(const std::string& path) {
  const std::string last = last_name_of_path(path);
  // Only a name with a dot is tried as it stands, so a plain "tool" never matches a file without
  // an extension. A dotted name that does not exist still goes through the list: "tool.v2" may be
  // found as "tool.v2.EXE".
  if (last.find('.') != std::string::npos && is_file(path)) return path;
  std::string exts = env_get("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  std::size_t start = 0;
  while (start <= exts.size()) {
    std::size_t end = exts.find(';', start);
    if (end == std::string::npos) end = exts.size();
    const std::string ext = exts.substr(start, end - start);
    // The order of the list decides: with ".COM;.EXE", tool.COM wins over tool.EXE in the same
    // folder.
    if (!ext.empty() && is_file(path + ext)) return path + ext;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // The colon counts as well, so a drive-relative name such as "C:tool.exe" is not searched for
  // along PATH.
  if (name.find_first_of("/\\:") != std::string::npos) return with_program_extension(name);
  std::string dirs = env_get("PATH").value_or("");
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(';', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // An entry may stand in quotes, which are not part of the folder's name. The length check
    // keeps a lone quote from being taken as both ends.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      if (auto found = with_program_extension(join_paths(dir, name))) return found;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Status spawn_detached(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program to start");
  auto program = find_program(argv[0]);
  if (!program) return io_error(IoErrorKind::NotFound, "program not found: " + argv[0]);
  std::vector<std::string> args = argv;
  args[0] = *program;
  std::wstring env = detail::environment_block(child_environment(options.env_unset, options.env_set));
  std::wstring cmd = detail::command_line_of(args);
  std::wstring app = detail::wide_path(*program);
  // The lookup accepts any existing non-folder whose name has a dot, so a file this check refuses
  // ends here, before a process is made.
  if (!detail::is_windows_program(app)) return detail::windows_error(ERROR_BAD_EXE_FORMAT);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = detail::wide_path(options.working_dir);
  // CreateProcessW may write into the command line, hence the modifiable buffer. The environment
  // is wide text, which needs CREATE_UNICODE_ENVIRONMENT; FALSE keeps our handles from being
  // inherited.
  if (!::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, env.data(),
                        options.working_dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return detail::last_error();
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

Result<ProcessOutcome> run_program(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return io_error(IoErrorKind::InvalidInput, "no program to start");
  auto program = find_program(argv[0]);
  if (!program) return io_error(IoErrorKind::NotFound, "program not found: " + argv[0]);
  std::vector<std::string> args = argv;
  args[0] = *program;
  ProcessOptions po;
  po.env_unset = options.env_unset;
  po.env_set = options.env_set;
  po.cancel = options.cancel;
  return run_process(args, po);
}

}  // namespace orvex::platform
