// The Windows registration text of the right-click menus. The text and its
// bytes are frozen: `reg import` reads exactly this layout.
#include <cstdint>

#include "shell/shell.h"
#include "util/utf8.h"

namespace orvex::shell {
namespace {

// Builds the text that adds or removes two Explorer submenus, one for all file system objects and
// one for .orv files, and turns such text into file bytes. compose_registration_text prepares
// paths, commands and labels, then hands each submenu to write_menu_block, which appends its lines
// to one growing string. Variable text passes through reg_string once, on its way into a line,
// while key names go in as they are. The composing functions work in UTF-8, so encode_reg_file has
// to come last.
constexpr std::string_view CRLF = "\r\n";

struct MenuVerb {
  std::string command;
  // The view owns nothing, so the key text must outlive the verb; compose_registration_text passes
  // string literals.
  std::string_view key;
  std::string label;
  std::string icon;
  bool separator = false;
};

std::string root_of(bool all_users) {
  return all_users ? "HKEY_LOCAL_MACHINE\\Software\\Classes" : "HKEY_CURRENT_USER\\Software\\Classes";
}

// Name and value go in raw: the caller supplies data already in registry form, quoted by
// reg_string or written like dword:00000020.
void value_line(std::string& out, std::string_view name, std::string_view value) {
  out += '"';
  out += name;
  out += "\"=";
  out += value;
  out += CRLF;
}

void key_line(std::string& out, std::string_view key) {
  out += '[';
  out += key;
  out += ']';
  out += CRLF;
}

void write_menu_block(std::string& out, const std::string& key, std::string_view icon,
                      std::optional<std::string_view> applies_to, const std::vector<MenuVerb>& verbs) {
  key_line(out, key);
  value_line(out, "MUIVerb", "\"Orvex\"");
  value_line(out, "Icon", reg_string(std::string(icon) + ",0"));
  value_line(out, "SubCommands", "\"\"");
  value_line(out, "MultiSelectModel", "\"Player\"");
  if (applies_to) value_line(out, "AppliesTo", reg_string(*applies_to));
  out += CRLF;
  for (const auto& verb : verbs) {
    std::string verb_key = key + "\\shell\\" + std::string(verb.key);
    key_line(out, verb_key);
    value_line(out, "MUIVerb", reg_string(verb.label));
    value_line(out, "Icon", reg_string(verb.icon + ",0"));
    value_line(out, "MultiSelectModel", "\"Player\"");
    if (verb.separator) value_line(out, "CommandFlags", "dword:00000020");
    out += CRLF;
    key_line(out, verb_key + "\\command");
    // The key's default value is written @, without quotes.
    out += "@=";
    out += reg_string(verb.command);
    out += CRLF;
    out += CRLF;
  }
}

}  // namespace

std::string reg_string(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    if (c == '\\') doubled += "\\\\";
    else doubled += c;
  }
  // Quotes are escaped in a second pass so that the backslashes it adds are not doubled: C:\a "b"
  // becomes "C:\\a \"b\"".
  std::string out = "\"";
  for (char c : doubled) {
    if (c == '"') out += "\\\"";
    else out += c;
  }
  out += '"';
  return out;
}

std::string reg_path_value(std::string_view path) {
  constexpr std::string_view verbatim = "\\\\?\\";
  constexpr std::string_view verbatim_unc = "\\\\?\\UNC\\";
  // Cutting four characters from \\?\UNC\server\share would leave UNC\server\share, which is no
  // absolute path, so that form stays whole; \\?\C:\x becomes C:\x.
  if (path.size() < 4 || path.substr(0, 4) != verbatim || path.substr(0, verbatim_unc.size()) == verbatim_unc)
    return std::string(path);
  return std::string(path.substr(4));
}

std::string compose_registration_text(bool all_users, std::string_view archiver, std::string_view browser,
                                      const std::array<std::string, 6>& labels) {
  const std::string a = reg_path_value(archiver);
  const std::string b = reg_path_value(browser);
  const std::string quoted_b = "\"" + b + "\"";
  // The empty word has its own branch so that no second space lands before "%1". The quotes are
  // plain here; reg_string escapes them when the line is written.
  auto command = [&](std::string_view word) {
    return word.empty() ? quoted_b + " \"%1\"" : quoted_b + " " + std::string(word) + " \"%1\"";
  };
  const std::string root = root_of(all_users);
  std::string out = "Windows Registry Editor Version 5.00";
  out += CRLF;
  out += CRLF;
  write_menu_block(out, root + "\\AllFilesystemObjects\\shell\\Orvex", a, "NOT System.FileExtension:=.orv",
                   {
                       {command("--add"), "01add", labels[AddLabel], a, false},
                       {command("--add-here"), "02addhere", labels[AddHereLabel], a, false},
                   });
  write_menu_block(out, root + "\\SystemFileAssociations\\.orv\\shell\\Orvex", a, std::nullopt,
                   {
                       {command(""), "01open", labels[OpenLabel], b, false},
                       {command("--extract"), "02extract", labels[ExtractLabel], b, false},
                       {command("--extract-here"), "03here", labels[ExtractHereLabel], b, false},
                       {command("--extract-to"), "04to", labels[ExtractToLabel], b, false},
                       {command("--add"), "05add", labels[AddLabel], a, true},
                   });
  return out;
}

std::string compose_removal_text(bool all_users) {
  const std::string root = root_of(all_users);
  std::string out = "Windows Registry Editor Version 5.00";
  out += CRLF;
  out += CRLF;
  // The minus sign deletes a key with everything below it, so the verbs need no entries. Both
  // paths must match those in compose_registration_text, or a menu stays behind.
  for (std::string_view key : {"AllFilesystemObjects\\shell\\Orvex", "SystemFileAssociations\\.orv\\shell\\Orvex"}) {
    out += "[-" + root + "\\" + std::string(key) + "]";
    out += CRLF;
    out += CRLF;
  }
  return out;
}

std::string encode_reg_file(std::string_view text) {
  std::string out = "\xFF\xFE";
  auto unit = [&](std::uint32_t u) {
    // The low byte goes first, as the FF FE mark announces; u must fit in 16 bits.
    out += char(u & 0xFF);
    out += char(u >> 8);
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next_code_point(text, i);
    // Code points above U+FFFF take two units: U+1F600 leaves v = 0xF600, which gives 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      std::uint32_t v = std::uint32_t(cp) - 0x10000;
      unit(0xD800 | (v >> 10));
      unit(0xDC00 | (v & 0x3FF));
    } else {
      unit(std::uint32_t(cp));
    }
  }
  return out;
}

}  // namespace orvex::shell
