/*
 * Checks translation, language selection and script detection against fixed tables, fixed texts
 * and generated bytes. The English text of a message doubles as its key, so a lookup that finds
 * nothing gives the key back and English needs no table of its own. The current language is
 * process-wide state: tests that change it must leave English behind, mostly through
 * LanguageScope. Tests of the startup choice likewise clear the language variables with EnvScope,
 * and they allow for the user's own locale, which can outrank those variables on the machine that
 * runs them.
 */
#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../env_guard.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace orvex {
namespace {

// English is left out because its table is empty. The order matters: GivenRowsAreExact pairs entry
// i here with text i of each row, so reordering this list means reordering all those rows.
const Language OTHER_LANGUAGES[] = {Language::Chinese, Language::Hindi,   Language::Spanish,
                                    Language::Arabic,  Language::French,  Language::Bengali,
                                    Language::Portuguese, Language::Russian, Language::Indonesian};

// Counts "{}" pairs without overlap by resuming the search two bytes past each hit, so "{} of {}"
// gives 2 and a text without a pair gives 0.
std::size_t placeholder_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
  return n;
}

// Sets the current language for one test and puts English back afterwards.
class LanguageScope {
 public:
  explicit LanguageScope(Language l) { set_current_language(l); }
  // Sets English rather than the language that was current before, so the end of a nested scope
  // also ends the effect of the outer one.
  ~LanguageScope() { set_current_language(Language::English); }
};

// Walks the key list and each table in step. Row i of a table must carry key i, so a translation
// added to one language needs its row at the same place in all the others.
TEST(TranslationTables, EveryTableHoldsEveryKeyInOrder) {
  const auto keys = translation_keys();
  ASSERT_FALSE(keys.empty());
  // A set drops duplicates, so a size below that of the list means some key occurs twice.
  std::set<std::string_view> unique(keys.begin(), keys.end());
  EXPECT_EQ(unique.size(), keys.size()) << "a key is listed twice";
  // English texts are the keys themselves, so a table for them would only repeat the list.
  EXPECT_TRUE(translation_table(Language::English).empty());
  for (Language l : OTHER_LANGUAGES) {
    const auto table = translation_table(l);
    // Must stop the test on failure: the loop below indexes the table with positions taken from
    // the key list, and a shorter table would be read past its end.
    ASSERT_EQ(table.size(), keys.size()) << language_code(l);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(table[i].key, keys[i]) << language_code(l) << " row " << i;
      EXPECT_FALSE(table[i].text.empty()) << language_code(l) << " " << keys[i];
      // Arguments fill the placeholders from left to right, so a translation with one "{}" too few
      // would drop an argument and one too many would show a bare "{}". For "{} of {}" both sides
      // must count 2.
      EXPECT_EQ(placeholder_count(table[i].text), placeholder_count(keys[i])) << language_code(l) << " " << keys[i];
      EXPECT_TRUE(is_valid_utf8(table[i].text)) << language_code(l) << " " << keys[i];
      // Stray whitespace at either end would shift every label it is centred in.
      EXPECT_NE(table[i].text.front(), ' ') << language_code(l) << " " << keys[i];
      // front() and back() need a non-empty text; the emptiness check above only records a failure
      // and lets the row go on.
      EXPECT_NE(table[i].text.back(), ' ') << language_code(l) << " " << keys[i];
    }
  }
}

TEST(TranslationTables, KeysAreTheWindowsTexts) {
  // A sample across the windows; a missing one would silently show English.
  for (const char* key : {"ANALYSING", "Cancel", "{} of {}", "Delete “{}”?", "Extract…", "Add to archive…",
                          "Save the archive as", "{} skins · the same as Dalvo", "About Orvex", "Version {}", "Close"}) {
    bool found = false;
    // Compares by content, since k is a string_view. The typographic quotes and the one-character
    // ellipsis in the samples are part of the keys, so three plain dots would not match.
    for (auto k : translation_keys()) found = found || k == key;
    EXPECT_TRUE(found) << key;
  }
}

// The rows that both programs' menus, registrations and tests rely on word for word.
TEST(TranslationTables, GivenRowsAreExact) {
  // One key with its expected text in the nine languages. The texts stand in the order of
  // OTHER_LANGUAGES, which is what the comment on the array abbreviates.
  struct Row {
    const char* key;
    std::array<const char*, 9> texts;  // zh hi es ar fr bn pt ru id
  };
  // The texts are compared in full, including the spaces around "{}". Chinese "{}已解压到 {}", for
  // example, has none after the first placeholder, so rewording a translation in its table means
  // changing the row here as well.
  const Row rows[] = {
      {"Cancel", {"取消", "रद्द करें", "Cancelar", "إلغاء", "Annuler", "বাতিল", "Cancelar", "Отмена", "Batal"}},
      {"{} of {}", {"{} / {}", "{} / {}", "{} de {}", "{} / {}", "{} sur {}", "{} / {}", "{} de {}", "{} из {}", "{} dari {}"}},
      {"{} items",
       {"{} 个项目", "{} आइटम", "{} elementos", "عدد العناصر: {}", "{} éléments", "{}টি আইটেম", "{} itens", "Элементов: {}",
        "{} item"}},
      {"{} extracted to {}",
       {"{}已解压到 {}", "{} यहाँ निकाली गईं: {}", "{} extraídos en {}", "تم استخراج {} إلى {}", "{} extraits vers {}",
        "{} বের করা হয়েছে: {}", "{} extraídos para {}", "Извлечено: {} в {}", "{} diekstrak ke {}"}},
      {"{} skins · the same as Dalvo",
       {"{} 款皮肤 · 与 Dalvo 相同", "{} स्किन · Dalvo जैसी ही", "{} aspectos · los mismos que Dalvo", "{} سمة · نفس سمات Dalvo",
        "{} thèmes · les mêmes que Dalvo", "{}টি স্কিন · Dalvo-এর মতোই", "{} temas · os mesmos do Dalvo",
        "Скинов: {} · те же, что в Dalvo", "{} skin · sama seperti Dalvo"}},
      {"Normal", {"普通", "सामान्य", "Normal", "عادي", "Normal", "সাধারণ", "Normal", "Обычный", "Normal"}},
      {"Add to archive…",
       {"添加到压缩包…", "आर्काइव में जोड़ें…", "Añadir al archivo…", "إضافة إلى أرشيف…", "Ajouter à l'archive…",
        "আর্কাইভে যোগ করুন…", "Adicionar ao arquivo…", "Добавить в архив…", "Tambahkan ke arsip…"}},
      {"Add to archive here",
       {"在此处添加到压缩包", "यहीं आर्काइव में जोड़ें", "Añadir al archivo aquí", "إضافة إلى أرشيف هنا",
        "Ajouter à une archive ici", "এখানেই আর্কাইভে যোগ করুন", "Adicionar ao arquivo aqui", "Добавить в архив здесь",
        "Tambahkan ke arsip di sini"}},
      {"Open with Orview",
       {"用 Orview 打开", "Orview से खोलें", "Abrir con Orview", "فتح باستخدام Orview", "Ouvrir avec Orview",
        "Orview দিয়ে খুলুন", "Abrir com o Orview", "Открыть в Orview", "Buka dengan Orview"}},
      {"Extract files…",
       {"解压文件…", "फ़ाइलें निकालें…", "Extraer archivos…", "استخراج الملفات…", "Extraire les fichiers…", "ফাইল বের করুন…",
        "Extrair arquivos…", "Извлечь файлы…", "Ekstrak file…"}},
      {"Extract here",
       {"解压到当前位置", "यहीं निकालें", "Extraer aquí", "استخراج هنا", "Extraire ici", "এখানেই বের করুন", "Extrair aqui",
        "Извлечь здесь", "Ekstrak di sini"}},
      {"Extract to its own folder",
       {"解压到同名文件夹", "अलग फ़ोल्डर में निकालें", "Extraer en su propia carpeta", "استخراج إلى مجلد خاص به",
        "Extraire dans son propre dossier", "নিজস্ব ফোল্ডারে বের করুন", "Extrair para a própria pasta",
        "Извлечь в отдельную папку", "Ekstrak ke foldernya sendiri"}},
      {"Save the archive as",
       {"压缩包另存为", "आर्काइव को इस रूप में सेव करें", "Guardar el archivo como", "حفظ الأرشيف باسم",
        "Enregistrer l'archive sous", "আর্কাইভটি এভাবে সংরক্ষণ করুন", "Salvar o arquivo como", "Сохранить архив как",
        "Simpan arsip sebagai"}},
  };
  for (const Row& row : rows)
    for (std::size_t i = 0; i < 9; ++i) {
      auto found = find_translation(OTHER_LANGUAGES[i], row.key);
      // Ends the test before the next line dereferences an empty optional.
      ASSERT_TRUE(found.has_value()) << row.key;
      EXPECT_EQ(*found, row.texts[i]) << row.key << " in " << language_code(OTHER_LANGUAGES[i]);
    }
}

TEST(Languages, NamesCodesAndDirection) {
  EXPECT_EQ(language_native_name(Language::English), "English");
  EXPECT_EQ(language_native_name(Language::Chinese), "中文");
  EXPECT_EQ(language_native_name(Language::Hindi), "हिन्दी");
  EXPECT_EQ(language_native_name(Language::Arabic), "العربية");
  EXPECT_EQ(language_native_name(Language::Bengali), "বাংলা");
  EXPECT_EQ(language_native_name(Language::Indonesian), "Bahasa Indonesia");
  EXPECT_EQ(language_code(Language::Portuguese), "pt");
  for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
    // Ties the order of LANGUAGE_CODES to the enumerator values: code i must parse to Language(i).
    // An enumerator inserted in only one of the two places fails here.
    EXPECT_EQ(parse_language_tag(LANGUAGE_CODES[i]), Language(i));
    // Arabic is the one language expected to run right to left; the loop also confirms false for
    // the others.
    EXPECT_EQ(is_right_to_left(Language(i)), Language(i) == Language::Arabic);
  }
}

// Writes raw numbers into the shared variable, past what set_current_language would be given, to
// show that any stored number still reads as one of the ten languages. 13 % 10 = 3, which is
// Spanish.
TEST(CurrentLanguage, ReadModuloTen) {
  CURRENT_LANGUAGE.store(13);
  EXPECT_EQ(current_language(), Language::Spanish);
  EXPECT_EQ(translate("Cancel"), "Cancelar");
  CURRENT_LANGUAGE.store(255);  // 255 % 10 = 5
  EXPECT_EQ(current_language(), Language::French);
  // Puts English back by hand, as no LanguageScope is used here, and then checks that English is
  // stored as 0.
  set_current_language(Language::English);
  EXPECT_EQ(CURRENT_LANGUAGE.load(), 0);
}

// Each case sets a language, a text and its arguments, and gives the finished string. A text that
// is no key still gets its arguments filled in, so messages without a translation stay readable.
TEST(Translate, FillsPlaceholdersInOrder) {
  struct Case {
    Language language;
    const char* text;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {Language::English, "{} of {}", {"3", "7"}, "3 of 7"},
      {Language::French, "{} of {}", {"3", "7"}, "3 sur 7"},
      {Language::Arabic, "{} items", {"5"}, "عدد العناصر: 5"},
      {Language::Russian, "{} items", {"5"}, "Элементов: 5"},
      // Not a key: English, with the arguments filled in.
      {Language::French, "Cannot weigh '{}': {}", {"a.orv", "denied"}, "Cannot weigh 'a.orv': denied"},
      // Too few arguments leave the later placeholders; too many are dropped.
      {Language::English, "Cannot start {}: {}", {"Orview"}, "Cannot start Orview: {}"},
      {Language::English, "{} items", {"4", "surplus"}, "4 items"},
      // An argument that holds "{}" is inserted as it is and not filled again.
      {Language::English, "{} of {}", {"{}", "9"}, "{} of 9"},
      {Language::English, "Cancel", {}, "Cancel"},
      {Language::Chinese, "{} extracted to {}", {"3 个文件", "D:\\out"}, "3 个文件已解压到 D:\\out"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so English is back before the next case sets its own
    // language.
    LanguageScope scope(c.language);
    // Passes the arguments as a span over the vector; the last check of this test passes a braced
    // list instead, so both ways of calling are covered.
    EXPECT_EQ(translate(c.text, std::span<const std::string>(c.args)), c.expected) << c.text;
  }
  LanguageScope scope(Language::Indonesian);
  EXPECT_EQ(translate("{} of {}", {"1", "2"}), "1 dari 2");
}

TEST(Translate, MatchesWholeKeysOnly) {
  LanguageScope scope(Language::French);
  // Shows that the text without a full stop is a key with a French translation. Without this, the
  // next check would pass even if the full stop made no difference.
  EXPECT_NE(translate_view("Cannot open the archive"), "Cannot open the archive");
  EXPECT_EQ(translate_view("Cannot open the archive."), "Cannot open the archive.");
  // Letter case and trailing spaces count too: "cancel" and "Cancel " are not the key "Cancel" and
  // come back unchanged.
  EXPECT_EQ(translate_view("cancel"), "cancel");
  EXPECT_EQ(translate_view("Cancel "), "Cancel ");
  EXPECT_EQ(translate_view(""), "");
  EXPECT_EQ(translate_owned("Cancel"), "Annuler");
  EXPECT_EQ(translate_owned("not a key"), "not a key");
}

TEST(Translate, EnglishSearchesNothing) {
  LanguageScope scope(Language::English);
  // Compares addresses, not characters. Equal content would prove nothing, while the same pointer
  // shows that English hands back the caller's own view and not a copy or a table entry.
  for (auto key : translation_keys()) EXPECT_EQ(translate_view(key).data(), key.data());
}

TEST(ComplexScript, ShapedTablesAreWhollyComplex) {
  // Every Hindi, Bengali and Arabic text with letters of its own needs the shaper.
  for (Language l : {Language::Hindi, Language::Bengali, Language::Arabic}) {
    // Counts the rows for which has_complex_script is true, each true adding 1.
    std::size_t complex = 0;
    for (const auto& e : translation_table(l)) complex += has_complex_script(e.text);
    // Leaves room for rows without letters, such as "{} / {}", which stands in all three of these
    // tables. The integer product gives the bound: 200 rows would need more than 180 complex ones.
    EXPECT_GT(complex, translation_table(l).size() * 9 / 10) << language_code(l);
  }
}

// Probes the first code point of several script blocks, and one value just below the Arabic block,
// where an off-by-one in a range would show. Damaged UTF-8 must give false without spoiling the
// answer for the rest.
TEST(ComplexScript, Ranges) {
  struct Case {
    const char* text;
    bool complex;
  } cases[] = {
      {"", false},           {"plain ASCII", false}, {"中文", false},       {"Русский", false},
      {"हिन्दी", true},         {"বাংলা", true},          {"العربية", true},     {"\xEF\xBB\xBF", true},  // U+FEFF
      {"\xE1\xB3\x90", true},  // U+1CD0
      {"\xEA\xA3\xA0", true},  // U+A8E0
      {"\xE0\xA2\xA0", true},  // U+08A0
      {"\xD7\xBF", false},     // U+05FF, just below Arabic
      {"\xC0\xAF\xFF", false},  // invalid bytes are skipped
      {"ab\xE0\xA4", false},    // truncated sequence
  };
  for (const Case& c : cases) EXPECT_EQ(has_complex_script(c.text), c.complex) << c.text;
}

// The code is the two ASCII letters at the start, in either case, after outer whitespace is
// dropped, including the Unicode spaces. It must end there or at '-', '_', '.' or '@'. So "pt-BR"
// is Portuguese, while "eng", "fr:en" and "f r" give nothing, as does a well-formed code outside
// the ten, such as "de_DE".
TEST(ParseLanguageTag, Table) {
  struct Case {
    const char* tag;
    std::optional<Language> language;
  } cases[] = {
      {"pt-BR", Language::Portuguese},
      {"zh_CN.UTF-8", Language::Chinese},
      {"fr", Language::French},
      {"  PT_br.UTF-8\t", Language::Portuguese},
      {"\xE3\x80\x80" "es\xC2\xA0", Language::Spanish},  // ideographic space and no-break space
      {"in", Language::Indonesian},
      {"id_ID", Language::Indonesian},
      {"zh-TW", Language::Chinese},
      {"AR", Language::Arabic},
      {"ru@cyrillic", Language::Russian},
      {"bn.UTF-8", Language::Bengali},
      {"hi_IN", Language::Hindi},
      {"en_US.UTF-8", Language::English},
      {"eng", std::nullopt},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"fr:en", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-fr", std::nullopt},
      {"de_DE", std::nullopt},
      {"f r", std::nullopt},
      {"\xC3\xA9s", std::nullopt},  // two bytes, but not two ASCII letters of a code
  };
  for (const Case& c : cases) EXPECT_EQ(parse_language_tag(c.tag), c.language) << "'" << c.tag << "'";
}

// Tags and texts come from the environment and the settings file: any bytes.
TEST(HostileInput, AnyBytesAreSafe) {
  // Runs through all 65536 two-byte strings, which covers every possible two-letter code in every
  // mix of cases.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const char two[2] = {char(a), char(b)};
      // The length is given explicitly because the array has no terminator and either byte may
      // itself be zero.
      const std::string_view t(two, 2);
      if (auto parsed = parse_language_tag(t)) {
        // Setting bit 0x20 turns an ASCII capital into its small letter: 'I' is 0x49 and becomes
        // 0x69, 'i'. Whatever parses must then equal the code of the language returned, with "in"
        // for Indonesian as the one accepted alias.
        const bool indonesian_alias = *parsed == Language::Indonesian && (a | 0x20) == 'i' && (b | 0x20) == 'n';
        EXPECT_TRUE(indonesian_alias || ((a | 0x20) == std::uint8_t(language_code(*parsed)[0]) &&
                                         (b | 0x20) == std::uint8_t(language_code(*parsed)[1])));
      }
      (void)has_complex_script(t);
      (void)has_complex_script(t.substr(0, 1));
    }
  }
  // The seed is fixed, so a failing round comes up again with the same bytes on the next run.
  std::uint32_t state = 12345;
  // A linear congruential generator whose modulus is the natural wrap of 32-bit unsigned
  // arithmetic.
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    std::string s(next() % 24, ' ');
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    for (char& c : s) c = char(next() >> 24);
    (void)parse_language_tag(s);
    (void)has_complex_script(s);
    // Declared inside the loop, so each round draws its own language and ends in English.
    LanguageScope scope(Language(next() % LANGUAGE_COUNT));
    (void)translate(s, {"x", "{}"});
    // Random bytes could happen to spell a key, so the text is expected back unchanged only when
    // the table of the current language has no entry for it.
    if (!find_translation(current_language(), s)) {
      EXPECT_EQ(translate_view(s), s);
    }
  }
}

// The language variables of one test: all removed first, put back afterwards.
class EnvScope {
 public:
  EnvScope() {
    // Setting nullopt removes the variable, so values from the machine or the build server cannot
    // decide a case.
    for (const char* n : NAMES) guard_.set(n, std::nullopt);
  }
  // A null value leaves the variable removed, while "" is passed on as an empty string. The table
  // in ChooseLanguage needs both, since absent and empty are separate cases.
  void set(const char* name, const char* value) {
    if (value) guard_.set(name, std::string(value));
  }
  // Any further variable that choose_language comes to read belongs in this list; otherwise its
  // value on the test machine leaks into the cases.
  static constexpr const char* NAMES[] = {"ORVEX_GUI_LANG", "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

 private:
  test::EnvGuard guard_;
};

// The user's default locale (Windows), which comes before the variables.
std::optional<Language> locale_language() {
  // Gives nullopt both when the platform reports no locale and when its name is not one of the ten
  // languages. The tests below then expect the variables to decide.
  auto name = platform::user_locale_name();
  return name ? parse_language_tag(*name) : std::nullopt;
}

TEST(ChooseLanguage, Table) {
  struct Case {
    const char* gui_lang;
    const char* setting;  // nullptr: no such setting
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* language;
    Language expected;
    bool early;  // decided by ORVEX_GUI_LANG or the setting, before the user's locale
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Language::English, false},
      {"ru", "es", "fr_FR.UTF-8", nullptr, nullptr, nullptr, Language::Russian, true},
      {"xx", "es", nullptr, nullptr, nullptr, nullptr, Language::Spanish, true},       // unusable variable falls through
      {nullptr, "es", "fr_FR.UTF-8", nullptr, nullptr, nullptr, Language::Spanish, true},  // the setting beats the locale
      {nullptr, "klingon", "fr_FR.UTF-8", nullptr, nullptr, nullptr, Language::French, false},
      {nullptr, nullptr, "C", "pt_BR.UTF-8", "de_DE.UTF-8", nullptr, Language::Portuguese, false},
      {nullptr, nullptr, nullptr, nullptr, "hi_IN.UTF-8", "ar", Language::Hindi, false},
      {nullptr, nullptr, nullptr, nullptr, "C.UTF-8", "bn:en", Language::English, false},  // a list is not a tag
      {nullptr, nullptr, nullptr, nullptr, nullptr, "id", Language::Indonesian, false},
      {"", "", "", "", "", "", Language::English, false},
      {"\xFF" "fr", nullptr, nullptr, nullptr, "zh_CN", nullptr, Language::Chinese, false},  // not UTF-8: absent
      {nullptr, "fr\xFF", nullptr, nullptr, "ru", nullptr, Language::Russian, false},
  };
  // Read from the system rather than faked, so the expected results below adapt to the machine.
  const std::optional<Language> locale = locale_language();
  for (const Case& c : cases) {
    // A new scope for each case clears what the previous one set; set() skips null values and
    // would otherwise leave old ones in place.
    EnvScope env;
    env.set("ORVEX_GUI_LANG", c.gui_lang);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    env.set("LANGUAGE", c.language);
    int reads = 0;
    // Captures the case and the counter by reference, which is sound because it is called only
    // within this pass of the loop. A null setting is reported as nullopt, an empty one as an
    // empty string.
    LanguageSetting setting = [&]() -> std::optional<std::string> {
      ++reads;
      if (!c.setting) return std::nullopt;
      return std::string(c.setting);
    };
    // A case decided early has one answer everywhere. The others hold only without a usable
    // locale: with "de-DE" the LANG value "hi_IN.UTF-8" still gives Hindi, but with "fr-FR" the
    // expected answer turns to French.
    const Language expected = c.early ? c.expected : locale.value_or(c.expected);
    EXPECT_EQ(choose_language(setting), expected) << (c.gui_lang ? c.gui_lang : "-") << " "
                                                  << (c.setting ? c.setting : "-");
    // The setting may be consulted once at most, as reading it can mean reading a file.
    EXPECT_LE(reads, 1);
  }
}

TEST(ChooseLanguage, WithoutSettingAndSkipsReadingWhenDecided) {
  EnvScope env;
  env.set("LANG", "fr_FR.UTF-8");
  // Called without a callback, so only the locale and the variables can decide: the locale if it
  // names one of the ten, otherwise LANG.
  EXPECT_EQ(choose_language(), locale_language().value_or(Language::French));
  env.set("ORVEX_GUI_LANG", "zh");
  bool read = false;
  // With ORVEX_GUI_LANG now usable, the callback must not run at all; the flag would show it even
  // if its "es" were then ignored.
  EXPECT_EQ(choose_language([&] {
              read = true;
              return std::optional<std::string>("es");
            }),
            Language::Chinese);
  EXPECT_FALSE(read);
}

// The names Windows gives the user's locale, as the language menu's ten.
TEST(ChooseLanguage, WindowsLocaleNames) {
  // Script and region are ignored, so "zh-Hant-HK" and "zh-CN" both give Chinese and "es-419"
  // gives Spanish. A three-letter code such as "fil" is refused, not cut to two letters, and a
  // replacement character in front of "fr-FR" spoils the tag.
  const std::pair<const char*, std::optional<Language>> cases[] = {
      {"en-US", Language::English},   {"en-GB", Language::English},    {"zh-CN", Language::Chinese},
      {"zh-TW", Language::Chinese},   {"zh-Hant-HK", Language::Chinese}, {"hi-IN", Language::Hindi},
      {"es-ES", Language::Spanish},   {"es-419", Language::Spanish},   {"ar-SA", Language::Arabic},
      {"ar-EG", Language::Arabic},    {"fr-FR", Language::French},     {"fr-CA", Language::French},
      {"bn-BD", Language::Bengali},   {"bn-IN", Language::Bengali},    {"pt-BR", Language::Portuguese},
      {"pt-PT", Language::Portuguese}, {"ru-RU", Language::Russian},   {"id-ID", Language::Indonesian},
      {"de-DE", std::nullopt},        {"fil-PH", std::nullopt},        {"sr-Latn-RS", std::nullopt},
      {"x-IV", std::nullopt},         {"", std::nullopt},              {"\xEF\xBF\xBD" "fr-FR", std::nullopt},
  };
  for (const auto& [name, language] : cases) EXPECT_EQ(parse_language_tag(name), language) << name;
}

TEST(ChooseLanguage, TheUsersLocaleComesBeforeTheVariables) {
#ifdef _WIN32
  const std::optional<Language> locale = locale_language();
  if (!locale) GTEST_SKIP() << "the user's locale names none of the ten languages";
  EnvScope env;
  // Picks a language that differs from the locale. With the same language in both places the test
  // would pass whichever of them came first.
  env.set("LC_ALL", *locale == Language::Russian ? "fr_FR.UTF-8" : "ru_RU.UTF-8");
  EXPECT_EQ(choose_language(), *locale);
#else
  // A Linux session's locale is its variables.
  EXPECT_FALSE(platform::user_locale_name());
#endif
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// Texts composed in English at run time (the extraction's warnings) are shown
// in the window's language: the template is recognised and its translation is
// filled with the same pieces, line by line.
TEST(ComposedTexts, TemplatesFilledInEnglishAreTranslated) {
  LanguageScope fr(Language::French);
  // Each line is matched on its own. In the first, 'a/b.txt' and "Permission denied" are the
  // pieces carried over, so the system's reason stays in English inside the French sentence; a
  // line that fits no template passes through unchanged.
  EXPECT_EQ(translate_composed("Cannot create 'a/b.txt': Permission denied - skipped\n"
                               "'x y.txt': already exists (skipped)\n"
                               "Cancelled.\n"
                               "an unknown line"),
            "Impossible de créer « a/b.txt » : Permission denied (ignoré)\n"
            "« x y.txt » : existe déjà (ignoré)\n" +
                std::string(translate_view("Cancelled.")) + "\nan unknown line");
  // A line that only ends like a template is left alone.
  EXPECT_EQ(translate_composed("Delete 3 items"), "Delete 3 items");
  // Replaces French while the outer scope is still alive. Both destructors set English, so the
  // order in which they run does not matter.
  LanguageScope en(Language::English);
  EXPECT_EQ(translate_composed("Skipping 'a': b"), "Skipping 'a': b");
}

}  // namespace
}  // namespace orvex
