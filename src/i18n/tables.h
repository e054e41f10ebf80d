// The translation data inside the module: the key list and one table per
// language. Each table lists every key in the order of TRANSLATION_KEYS, so a
// test can walk them side by side.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "i18n/i18n.h"

namespace orvex::i18n_data {

inline constexpr std::size_t KEY_COUNT = 192;
using Table = std::array<TranslationEntry, KEY_COUNT>;

extern const std::array<std::string_view, KEY_COUNT> TRANSLATION_KEYS;

extern const Table TABLE_ZH;
extern const Table TABLE_HI;
extern const Table TABLE_ES;
extern const Table TABLE_AR;
extern const Table TABLE_FR;
extern const Table TABLE_BN;
extern const Table TABLE_PT;
extern const Table TABLE_RU;
extern const Table TABLE_ID;

}  // namespace orvex::i18n_data
