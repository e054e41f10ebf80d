#include "i18n/i18n.h"

#include "i18n/tables.h"
#include "platform/system.h"
#include "util/complex_script.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex {

using i18n_data::KEY_COUNT;
using i18n_data::Table;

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

std::size_t index_of(Language language) { return std::size_t(language) % LANGUAGE_COUNT; }

std::optional<std::string> usable_env(const char* name) {
  auto value = platform::env_get(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

Language current_language() { return Language(CURRENT_LANGUAGE.load(std::memory_order_relaxed) % LANGUAGE_COUNT); }

void set_current_language(Language language) {
  CURRENT_LANGUAGE.store(std::uint8_t(index_of(language)), std::memory_order_relaxed);
}

std::string_view language_native_name(Language language) { return LANGUAGE_NATIVE_NAMES[index_of(language)]; }
std::string_view language_code(Language language) { return LANGUAGE_CODES[index_of(language)]; }
bool is_right_to_left(Language language) { return index_of(language) == std::size_t(Language::Arabic); }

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

Language choose_language(const LanguageSetting& language_setting) {
  auto parsed = [](const std::optional<std::string>& v) { return v ? parse_language_tag(*v) : std::nullopt; };
  if (auto l = parsed(usable_env("ORVEX_GUI_LANG"))) return *l;
  if (language_setting) {
    auto setting = language_setting();
    if (setting && !is_valid_utf8(*setting)) setting.reset();
    if (auto l = parsed(setting)) return *l;
  }
  // Linux has no per-user default locale name apart from the variables below.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
    if (auto l = parsed(usable_env(name))) return *l;
  return Language::English;
}

std::span<const std::string_view> translation_keys() { return i18n_data::TRANSLATION_KEYS; }

std::span<const TranslationEntry> translation_table(Language language) {
  const std::size_t i = index_of(language);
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

std::string_view translate_plain(std::string_view text) {
  auto found = find_translation(current_language(), text);
  if (!found || has_complex_script(*found)) return text;
  return *found;
}

std::string translate_owned(std::string_view text) { return std::string(translate_view(text)); }

bool has_complex_script(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII never needs shaping; skip it without decoding.
    if (std::uint8_t(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (complex_script_of(next_code_point(text, i)) != ComplexScript::None) return true;
  }
  return false;
}

}  // namespace orvex
