/*
 * Picks the interface language and looks up texts for it. The start-up choice or a menu stores the
 * language in one atomic byte, which the lookups read on each call before scanning that language's
 * constant table; a miss falls back to the English text. Templates are translated first and filled
 * afterwards, while text already composed in English is matched back to its template, split into
 * its pieces and filled again in the new language.
 */
#include "i18n/i18n.h"

#include <optional>
#include <vector>

#include "i18n/tables.h"
#include "platform/system.h"
#include "util/complex_script.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex {

using i18n_data::KEY_COUNT;
using i18n_data::Table;

// Indexed by Language, like LANGUAGE_CODES. The array type fixes the count, so a list that is too
// short still compiles and ends in empty names.
const std::array<std::string_view, LANGUAGE_COUNT> LANGUAGE_NATIVE_NAMES = {
    "English", "中文", "हिन्दी", "Español", "العربية", "Français", "বাংলা", "Português", "Русский", "Bahasa Indonesia",
};

const std::array<std::string_view, LANGUAGE_COUNT> LANGUAGE_CODES = {
    "en", "zh", "hi", "es", "ar", "fr", "bn", "pt", "ru", "id",
};

std::atomic<std::uint8_t> CURRENT_LANGUAGE{0};

namespace {

// Indexed by Language - 1; English has no table.
const std::array<const Table*, LANGUAGE_COUNT - 1> TABLES = {
    &i18n_data::TABLE_ZH, &i18n_data::TABLE_HI, &i18n_data::TABLE_ES, &i18n_data::TABLE_AR, &i18n_data::TABLE_FR,
    &i18n_data::TABLE_BN, &i18n_data::TABLE_PT, &i18n_data::TABLE_RU, &i18n_data::TABLE_ID,
};
static_assert(LANGUAGE_NATIVE_NAMES.size() == LANGUAGE_COUNT);
static_assert(TABLES.size() + 1 == LANGUAGE_COUNT);

// The modulo keeps an out-of-range value inside the arrays: 13 becomes 3, Spanish.
std::size_t index_of(Language language) { return std::size_t(language) % LANGUAGE_COUNT; }

// Treats a value that is not valid UTF-8 as unset, so choose_language moves on to its next source.
std::optional<std::string> usable_env(const char* name) {
  auto value = platform::env_get(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

// Relaxed order is enough because the byte announces no other data: the tables it selects are
// constant.
Language current_language() { return Language(CURRENT_LANGUAGE.load(std::memory_order_relaxed) % LANGUAGE_COUNT); }

void set_current_language(Language language) {
  CURRENT_LANGUAGE.store(std::uint8_t(index_of(language)), std::memory_order_relaxed);
}

std::string_view language_native_name(Language language) { return LANGUAGE_NATIVE_NAMES[index_of(language)]; }
std::string_view language_code(Language language) { return LANGUAGE_CODES[index_of(language)]; }
bool is_right_to_left(Language language) { return index_of(language) == std::size_t(Language::Arabic); }

// Just a two-letter code can match: "pt-BR" is cut to "pt" and found at index 7, while the locale
// "C.UTF-8" is cut to "C" and gives none.
std::optional<Language> parse_language_tag(std::string_view tag) {
  std::string_view t = trim_unicode_space(tag);
  const std::size_t cut = t.find_first_of("-_.@");
  if (cut != std::string_view::npos) t = t.substr(0, cut);
  if (t.size() != 2) return std::nullopt;
  const char code[2] = {ascii_lower(t[0]), ascii_lower(t[1])};
  const std::string_view c(code, 2);
  if (c == "in") return Language::Indonesian;  // the older code for Indonesian
  for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
    if (LANGUAGE_CODES[i] == c) return Language(i);
  return std::nullopt;
}

// A source that names an unsupported language does not end the search: with "de" in the setting,
// the locale and the variables still get their turn.
Language choose_language(const LanguageSetting& language_setting) {
  auto parsed = [](const std::optional<std::string>& v) { return v ? parse_language_tag(*v) : std::nullopt; };
  if (auto l = parsed(usable_env("ORVEX_GUI_LANG"))) return *l;
  // The callback may be empty, and calling an empty std::function throws.
  if (language_setting) {
    auto setting = language_setting();
    if (setting && !is_valid_utf8(*setting)) setting.reset();
    if (auto l = parsed(setting)) return *l;
  }
  // The user's default locale (Windows; Linux has none apart from the
  // variables below).
  if (auto l = parsed(platform::user_locale_name())) return *l;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
    if (auto l = parsed(usable_env(name))) return *l;
  return Language::English;
}

std::span<const std::string_view> translation_keys() { return i18n_data::TRANSLATION_KEYS; }

std::span<const TranslationEntry> translation_table(Language language) {
  const std::size_t i = index_of(language);
  // English has to leave here, because the tables start at Chinese: Arabic, 4, uses TABLES[3].
  if (i == 0) return {};
  return *TABLES[i - 1];
}

std::optional<std::string_view> find_translation(Language language, std::string_view text) {
  // A linear scan on purpose: string_view equality rejects almost every entry on
  // its length, and the tables are small enough that an index would not pay.
  for (const TranslationEntry& e : translation_table(language))
    if (e.key == text) return e.text;
  return std::nullopt;
}

std::string_view translate_view(std::string_view text) {
  return find_translation(current_language(), text).value_or(text);
}

namespace {

// Consumes the template from the left and appends arguments straight to the output, so a "{}"
// inside an argument is not filled. "{} of {}" with the single argument "3" gives "3 of {}".
// Filling goes by position, so a translation must keep its holes in the order of the English key.
template <typename Args>
std::string fill_placeholders(std::string_view tmpl, const Args& args) {
  std::string out;
  out.reserve(tmpl.size() + 16 * args.size());
  for (const auto& arg : args) {
    const std::size_t at = tmpl.find("{}");
    if (at == std::string_view::npos) break;
    out.append(tmpl.substr(0, at));
    out.append(arg);
    tmpl.remove_prefix(at + 2);
  }
  out.append(tmpl);
  return out;
}

}  // namespace

std::string translate(std::string_view text, std::span<const std::string> args) {
  return fill_placeholders(translate_view(text), args);
}

std::string translate(std::string_view text, std::initializer_list<std::string_view> args) {
  return fill_placeholders(translate_view(text), args);
}

std::string translate_owned(std::string_view text) { return std::string(translate_view(text)); }

namespace {

// The pieces a template with "{}" placeholders was filled with, or none when
// the line is not that template filled in. Each placeholder takes the
// shortest text that lets the rest of the template follow.
std::optional<std::vector<std::string>> match_template(std::string_view key, std::string_view line) {
  // The fixed texts around the holes, one more than there are holes: "Cannot create '{}': {} -
  // skipped" splits into "Cannot create '", "': " and " - skipped".
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t hole = key.find("{}", at);
    parts.push_back(key.substr(at, hole == std::string_view::npos ? std::string_view::npos : hole - at));
    if (hole == std::string_view::npos) break;
    at = hole + 2;
  }
  // A template that opens with a hole must at least end in a long text of its
  // own, or it would claim any line that merely ends like it.
  if (parts.size() >= 2 && parts.front().empty() && parts.back().size() < 12) return std::nullopt;
  // The length test stops the first and last parts from sharing characters: "ab{}bc" must not
  // match "abc".
  if (parts.size() < 2 || !line.starts_with(parts.front()) || !line.ends_with(parts.back()) ||
      line.size() < parts.front().size() + parts.back().size())
    return std::nullopt;
  std::vector<std::string> args;
  std::size_t pos = parts.front().size();
  const std::size_t end = line.size() - parts.back().size();
  for (std::size_t k = 1; k + 1 < parts.size(); ++k) {
    if (parts[k].empty()) return std::nullopt;  // two holes side by side cannot be told apart
    // Searching from pos + 1 gives the hole at least one character.
    const std::size_t found = line.find(parts[k], pos + 1);
    // A middle part must end before the closing part begins, or the two would use the same text.
    if (found == std::string_view::npos || found + parts[k].size() > end) return std::nullopt;
    args.emplace_back(line.substr(pos, found - pos));
    pos = found + parts[k].size();
  }
  if (pos > end || (parts.size() > 2 && pos == end)) return std::nullopt;
  // The last hole takes whatever is left before the closing part. For "Cannot create 'a': denied -
  // skipped" the pieces are "a" and "denied".
  args.emplace_back(line.substr(pos, end - pos));
  for (const std::string& a : args)
    if (a.empty()) return std::nullopt;
  return args;
}

std::string translate_line(std::string_view line) {
  // An exact key comes first, so a plain sentence is not taken for a filled template.
  if (find_translation(current_language(), line)) return std::string(translate_view(line));
  // The template with the most text of its own wins.
  std::optional<std::pair<std::string_view, std::vector<std::string>>> best;
  std::size_t best_literal = 0;
  for (std::string_view key : i18n_data::TRANSLATION_KEYS) {
    if (key.find("{}") == std::string_view::npos) continue;
    auto args = match_template(key, line);
    if (!args) continue;
    std::size_t filled = 0;
    for (const std::string& a : *args) filled += a.size();
    // The characters the template itself supplied. In the line above with "a" and "denied", 35
    // characters less 7 filled leave 28. On a tie the earlier key stays.
    const std::size_t literal = line.size() - filled;
    if (!best || literal > best_literal) {
      best.emplace(key, std::move(*args));
      best_literal = literal;
    }
  }
  if (!best) return std::string(line);
  return translate(best->first, std::span<const std::string>(best->second));
}

}  // namespace

// Matching works on single lines, so a key that contains a line break is not recognised here. The
// line breaks themselves are copied through unchanged.
std::string translate_composed(std::string_view text) {
  if (current_language() == Language::English) return std::string(text);
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t nl = text.find('\n', at);
    out += translate_line(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    out += '\n';
    at = nl + 1;
  }
  return out;
}

bool has_complex_script(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII never needs shaping; skip it without decoding.
    if (std::uint8_t(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // next_code_point moves i past what it read, which is what carries the loop forward here.
    if (complex_script_of(next_code_point(text, i)) != ComplexScript::None) return true;
  }
  return false;
}

}  // namespace orvex
