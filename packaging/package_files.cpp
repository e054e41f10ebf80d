// Makes the files that an install puts beside the two programs, at build time,
// so that each has one source in the program itself:
//   package_files desktop TEMPLATE OUT   a desktop entry whose Name, GenericName
//                                        and Comment get a line for each of our
//                                        languages from the translation tables
//   package_files mime TEMPLATE OUT      the shared-mime-info package, its
//                                        <comment> translated the same way
//   package_files icon SIZE OUT          the window icon as a SIZE x SIZE PNG
//   package_files man OUT                orvex(1), made from `orvex -h`
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help_text.h"
#include "gui/window_icon.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "shell/shell.h"
#include "util/png.h"
#include "util/version.h"

namespace orvex {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <typename Each>
void for_each_translation(std::string_view english, Each each) {
  for (std::size_t l = 1; l < LANGUAGE_COUNT; ++l) {
    auto language = Language(l);
    if (auto text = find_translation(language, english)) each(language_code(language), *text);
  }
}

// Key=Value lines of the translatable keys are followed by Key[code]=... for
// every language whose table holds Value; everything else is copied.
std::string translate_desktop_entry(std::string_view input) {
  std::string out;
  for (std::string_view line : split_lines(input)) {
    out.append(line).push_back('\n');
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    if (key != "Name" && key != "GenericName" && key != "Comment") continue;
    for_each_translation(line.substr(eq + 1), [&](std::string_view code, std::string_view text) {
      out += std::string(key) + "[" + std::string(code) + "]=" + shell::desktop_value_escape(text) + "\n";
    });
  }
  return out;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A <comment>English</comment> line is followed by one comment per language.
std::string translate_mime_package(std::string_view input) {
  constexpr std::string_view open = "<comment>", close = "</comment>";
  std::string out;
  for (std::string_view line : split_lines(input)) {
    out.append(line).push_back('\n');
    std::size_t start = line.find(open);
    std::size_t end = line.find(close);
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) continue;
    std::string_view indent = line.substr(0, start);
    std::string_view english = line.substr(start + open.size(), end - start - open.size());
    for_each_translation(english, [&](std::string_view code, std::string_view text) {
      out += std::string(indent) + "<comment xml:lang=\"" + std::string(code) + "\">" + xml_escape(text) +
             "</comment>\n";
    });
  }
  return out;
}

// roff text: backslashes written as \e, and a line that would start with a
// control character ('.' or ') protected with \&.
std::string roff_line(std::string_view line) {
  std::string out;
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) out += "\\&";
  for (char c : line) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// The help's headings (lines that start in the first column) become sections;
// the indented text under them keeps its columns, set without filling.
std::string manual_page(std::string_view help) {
  std::vector<std::string_view> lines = split_lines(help);
  std::string out = std::string(".TH ORVEX 1 \"\" \"orvex ") + VERSION_TEXT + "\" \"User Commands\"\n";
  std::size_t i = 0;
  while (i < lines.size() && lines[i].empty()) ++i;
  // The first line, "orvex - fast archiver ...", is the page's NAME.
  if (i < lines.size()) {
    out += ".SH NAME\n" + roff_line(lines[i]) + "\n";
    ++i;
  }
  // Each section's lines, without the blank lines at its ends.
  std::vector<std::string> block;
  auto flush = [&] {
    while (!block.empty() && block.back().empty()) block.pop_back();
    std::size_t first = 0;
    while (first < block.size() && block[first].empty()) ++first;
    if (first == block.size()) return;
    out += ".nf\n";
    for (std::size_t k = first; k < block.size(); ++k) out += block[k] + "\n";
    out += ".fi\n";
    block.clear();
  };
  out += ".SH DESCRIPTION\n";
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.front() != ' ') {
      flush();
      out += ".SH \"" + roff_line(collapse_spaces(line)) + "\"\n";
      continue;
    }
    // The help indents everything under a heading by two columns.
    block.push_back(roff_line(line.substr(std::min<std::size_t>(2, line.size()))));
  }
  flush();
  out += ".SH \"SEE ALSO\"\norview, the archive browser installed beside orvex: it opens .orv archives in a window.\n";
  return out;
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (auto s = platform::replace_file_contents(path, bytes); !s) {
    std::fprintf(stderr, "package_files: %s: %s\n", path.c_str(), s.error().text().c_str());
    return false;
  }
  return true;
}

bool write_text(const std::string& path, std::string_view text) {
  return write_file(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<std::string> read_text(const std::string& path) {
  auto bytes = platform::read_file_contents(path, 1 << 20);
  if (!bytes) {
    std::fprintf(stderr, "package_files: %s: %s\n", path.c_str(), bytes.error().text().c_str());
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

int run(const std::vector<std::string>& args) {
  if (args.size() == 3 && (args[0] == "desktop" || args[0] == "mime")) {
    auto input = read_text(args[1]);
    if (!input) return 1;
    return write_text(args[2], args[0] == "desktop" ? translate_desktop_entry(*input) : translate_mime_package(*input))
               ? 0
               : 1;
  }
  if (args.size() == 3 && args[0] == "icon") {
    long size = std::strtol(args[1].c_str(), nullptr, 10);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "package_files: icon size %s is out of range\n", args[1].c_str());
      return 2;
    }
    WindowIcon icon = make_window_icon(std::uint32_t(size));
    auto png = encode_png(icon.width, icon.height, icon.rgba);
    if (!png) {
      std::fprintf(stderr, "package_files: %s\n", png.error().text().c_str());
      return 1;
    }
    return write_file(args[2], *png) ? 0 : 1;
  }
  if (args.size() == 2 && args[0] == "man") return write_text(args[1], manual_page(help_text())) ? 0 : 1;
  std::fprintf(stderr,
               "usage: package_files desktop|mime TEMPLATE OUT\n"
               "       package_files icon SIZE OUT\n"
               "       package_files man OUT\n");
  return 2;
}

}  // namespace
}  // namespace orvex

int main(int argc, char** argv) { return orvex::run(std::vector<std::string>(argv + 1, argv + argc)); }
