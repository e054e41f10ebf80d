// The choosers' child programs: zenity's and kdialog's argument vectors and
// their answers. The same on every system: Windows runs a stand-in this way.
#include "platform/chooser_program.h"

#include "platform/child.h"

namespace orvex::platform {

namespace {

std::string joined(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

std::string without_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

std::optional<std::vector<std::string>> chooser_command(const ChooserRequest& r, const std::string& zenity,
                                                        const std::string& kdialog) {
  const bool folder_start = r.mode != ChooserMode::Save;
  if (!zenity.empty()) {
    std::vector<std::string> a = {zenity, "--file-selection"};
    if (r.modal) a.push_back("--modal");
    // A line feed cannot appear between the names zenity prints; file names
    // may hold anything else, so it is the separator.
    if (r.mode == ChooserMode::OpenFiles) a.insert(a.end(), {"--multiple", "--separator=\n"});
    if (r.mode == ChooserMode::Folder) a.push_back("--directory");
    if (r.mode == ChooserMode::Save) a.push_back("--save");
    if (r.confirm_overwrite) a.push_back("--confirm-overwrite");
    a.push_back("--title=" + r.title);
    if (!r.start.empty())
      a.push_back("--filename=" + (folder_start && r.start.back() != '/' ? r.start + "/" : r.start));
    if (!r.patterns.empty()) a.push_back("--file-filter=" + r.filter_name + " | " + joined(r.patterns, ' '));
    return a;
  }
  if (!kdialog.empty()) {
    std::vector<std::string> a = {kdialog, "--title", r.title};
    if (r.mode == ChooserMode::OpenFiles) a.insert(a.end(), {"--multiple", "--separate-output"});
    switch (r.mode) {
      case ChooserMode::OpenFile:
      case ChooserMode::OpenFiles: a.push_back("--getopenfilename"); break;
      case ChooserMode::Folder: a.push_back("--getexistingdirectory"); break;
      case ChooserMode::Save: a.push_back("--getsavefilename"); break;
    }
    a.push_back(r.start.empty() ? "." : r.start);
    if (!r.patterns.empty() && r.mode != ChooserMode::Folder) a.push_back(joined(r.patterns, ' ') + "|" + r.filter_name);
    return a;
  }
  return std::nullopt;
}

namespace detail {

std::optional<std::vector<std::string>> run_chooser_program(const std::vector<std::string>& argv, ChooserMode mode,
                                                            const std::atomic<bool>* cancel) {
  ChildOptions options;
  options.cancel = cancel;
  auto r = run_program(argv, options);
  // 0 is a choice; 1 a cancel; anything else a failure, which ends the same way.
  if (!r || r->exit_code != 0 || r->cancelled) return std::nullopt;
  std::vector<std::string> out;
  if (mode == ChooserMode::OpenFiles) {
    std::size_t start = 0;
    const std::string& text = r->stdout_text;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = without_line_end(text.substr(start, end - start));
      if (!line.empty()) out.push_back(std::move(line));
      start = end + 1;
    }
  } else if (std::string path = without_line_end(r->stdout_text); !path.empty()) {
    out.push_back(std::move(path));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace detail

}  // namespace orvex::platform
