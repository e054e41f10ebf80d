// The ten interface languages of both windows and the translation of their texts.
//
// An English text is its own translation key: code writes the English text with
// "{}" where values go, and the lookups replace it by the current language's
// text from a static table, falling back to the English text. The console never
// translates. The tables are immutable data; CURRENT_LANGUAGE is the one piece of
// process-wide state: written by the start-up code and the windows' language
// menus, read by every lookup. Nothing here fails or allocates except the
// functions that return an owned text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex {

// Frozen order: it is the order of the tables, of the language menus and of the
// `language` setting's meaning for both programs.
enum class Language : std::uint8_t {
  English = 0,
  Chinese = 1,
  Hindi = 2,
  Spanish = 3,
  Arabic = 4,
  French = 5,
  Bengali = 6,
  Portuguese = 7,
  Russian = 8,
  Indonesian = 9,
};
inline constexpr std::size_t LANGUAGE_COUNT = 10;

// The languages' own names, shown untranslated in the menus and the language chip.
extern const std::array<std::string_view, LANGUAGE_COUNT> LANGUAGE_NATIVE_NAMES;
// Two-letter codes ("en", "zh", ...), in the same order.
extern const std::array<std::string_view, LANGUAGE_COUNT> LANGUAGE_CODES;

// The current language. Any byte is allowed: readers take it modulo 10. Written
// by the start-up code and the windows; atomic so a stray reader on another
// thread never races the writer.
extern std::atomic<std::uint8_t> CURRENT_LANGUAGE;

Language current_language();
void set_current_language(Language language);

// Own name and code of a language.
std::string_view language_native_name(Language language);
std::string_view language_code(Language language);
// Arabic is the one language written right to left.
bool is_right_to_left(Language language);

// Reads a tag such as "pt-BR", "zh_CN.UTF-8" or "fr" (trimmed, any letter case,
// cut at the first '-', '_', '.' or '@'); none when it names no language of ours.
std::optional<Language> parse_language_tag(std::string_view tag);

// The start-up choice: ORVEX_GUI_LANG, then the `language` setting (read through
// the callback, which the caller wires to the settings file; may be empty), then
// the user's default locale name (Windows), then LC_ALL, LC_MESSAGES, LANG and
// LANGUAGE; English when none names a language.
// A value that is not valid UTF-8 counts as absent. Never fails.
using LanguageSetting = std::function<std::optional<std::string>()>;
Language choose_language(const LanguageSetting& language_setting = {});

// One row of a translation table: the English key exactly as the code writes it
// and its translation, with the same number of "{}" placeholders.
struct TranslationEntry {
  std::string_view key;
  std::string_view text;
};

// Every key, in table order; every table holds these keys in this order.
std::span<const std::string_view> translation_keys();
// The table of a language other than English (empty for English).
std::span<const TranslationEntry> translation_table(Language language);

// The translation of a text in a language, or none when the text is no key.
// The result lives as long as the program.
std::optional<std::string_view> find_translation(Language language, std::string_view text);

// The current language's text for an English text, the text itself when there is
// none. The result borrows the table or the argument.
std::string_view translate_view(std::string_view text);

// The current language's text with each "{}" replaced in turn by the next
// argument; surplus arguments are dropped, surplus placeholders stay as "{}", and
// an argument is never searched for placeholders itself.
std::string translate(std::string_view text, std::span<const std::string> args);
std::string translate(std::string_view text, std::initializer_list<std::string_view> args = {});

// A copy of the translation (or of the text); no placeholders are filled.
std::string translate_owned(std::string_view text);

// A text composed in English at run time from a template of the tables ("Cannot
// create '{}': {} - skipped" filled in): the template is recognised, and its
// translation is filled with the same pieces. Line by line; a line that is a
// key itself is translated as it is, any other line stays as it is.
std::string translate_composed(std::string_view text);

// Whether a text holds a code point that only the shaper can draw: Devanagari,
// Bengali (with their extensions and Vedic marks) or Arabic (with its
// presentation forms). Invalid UTF-8 bytes are skipped.
bool has_complex_script(std::string_view text);

}  // namespace orvex
