// The lenient JSON reader of skin files. It accepts what hand-written skin files
// contain (trailing commas, "+1", ".5", escapes of any character, control
// characters inside strings) and refuses nesting deeper than JSON_MAX_DEPTH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::skin {

struct JsonMember;

struct JsonValue {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::vector<JsonMember> object;  // file order, duplicates kept
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Reads one value starting at pos and leaves pos just after it; what follows is
// not looked at. On failure returns false with the English reason in error.
bool parse_json_value(std::string_view text, std::size_t& pos, JsonValue& out, std::string& error);

}  // namespace orvex::skin
