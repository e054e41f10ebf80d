/*
 * Parses JSON text by recursive descent: value() looks at the next character and picks the method
 * for that kind, and the container methods call value() again for their elements. All of them move
 * one shared cursor, which is the caller's own pos, and report through one shared error string. A
 * failure returns false straight up the call chain, leaving the cursor where reading stopped and
 * out partly filled. The string, array and object methods skip their opening character unchecked,
 * so value() must have seen it first.
 */
#include "skin/json_reader.h"

#include "skin/skin.h"
#include "skin/text_util.h"
#include "util/utf8.h"

namespace orvex::skin {
namespace {

class Reader {
 public:
  Reader(std::string_view text, std::size_t& pos, std::string& error) : t_(text), pos_(pos), error_(error) {}

  bool value(JsonValue& out, int depth) {
    skip_space();
    if (pos_ >= t_.size()) return fail("unexpected end");
    char c = t_[pos_];
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return string(out.string);
    }
    if (c == '[' || c == '{') {
      // Each level costs a stack frame; a hostile file must not exhaust the stack.
      if (depth >= JSON_MAX_DEPTH) return fail("nesting too deep");
      // The outermost value has depth 0 and elements get one more than their container, so exactly
      // JSON_MAX_DEPTH nested containers are accepted.
      return c == '[' ? array(out, depth + 1) : object(out, depth + 1);
    }
    if (literal("null")) {
      out.kind = JsonValue::Kind::Null;
      return true;
    }
    if (literal("true") || literal("false")) {
      out.kind = JsonValue::Kind::Bool;
      // The cursor is already past the word: four back is the 't' of "true" but the 'a' of
      // "false".
      out.boolean = t_[pos_ - 4] == 't';
      return true;
    }
    return number(out);
  }

 private:
  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  void skip_space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }

  // Moves the cursor only on a match, so value() can try one word after another from the same
  // place.
  bool literal(std::string_view word) {
    if (t_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Appends to out, so out must start empty. Bytes other than escapes are copied as they are,
  // control characters and UTF-8 sequences included.
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= t_.size()) return fail("unterminated string");
      char c = t_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= t_.size()) return fail("bad escape");
      char e = t_[pos_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b':
        case 'f': break;  // dropped: no skin text needs them
        case 'u': {
          if (pos_ + 4 > t_.size()) return fail("bad escape");
          unsigned cp = 0;
          for (int k = 0; k < 4; ++k) {
            char h = t_[pos_ + std::size_t(k)];
            int v = (h >= '0' && h <= '9') ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (v < 0) return fail("bad escape");
            // Each digit shifts the earlier ones up: "00e9" goes 0, 0, 14, then 14 * 16 + 9 = 233.
            cp = cp * 16 + unsigned(v);
          }
          pos_ += 4;
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // halves are not joined
          append_utf8(out, cp);
          break;
        }
        // Covers the quote, backslash and slash, and lets an unknown escape such as "\q" stand for
        // its letter.
        default: out.push_back(e); break;
      }
    }
  }

  // Takes c when it is next.
  bool take(char c) {
    if (pos_ >= t_.size() || t_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // After an element: "," goes on (done stays false), the closing character ends
  // the container (done set), anything else fails with the container's message.
  bool after_element(char close, const char* message, bool& done) {
    skip_space();
    if (take(',')) return true;
    if (take(close)) {
      done = true;
      return true;
    }
    return fail(message);
  }

  bool array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Array;
    ++pos_;
    for (bool done = false; !done;) {
      skip_space();
      // Tested at the top of each round, so it ends both an empty array and one with a trailing
      // comma, as in "[1,]".
      if (take(']')) return true;
      JsonValue item;
      if (!value(item, depth)) return false;
      out.array.push_back(std::move(item));
      if (!after_element(']', "expected ',' or ']'", done)) return false;
    }
    return true;
  }

  bool object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Object;
    ++pos_;
    for (bool done = false; !done;) {
      skip_space();
      if (take('}')) return true;
      JsonValue key;
      // The key is read as a value of any kind, and its kind is checked afterwards.
      if (!value(key, depth)) return false;
      if (key.kind != JsonValue::Kind::String) return fail("expected a key");
      skip_space();
      if (!take(':')) return fail("expected ':'");
      JsonValue item;
      if (!value(item, depth)) return false;
      out.object.push_back(JsonMember{std::move(key.string), std::move(item)});
      if (!after_element('}', "expected ',' or '}'", done)) return false;
    }
    return true;
  }

  // Also the last resort of value() for unknown characters: the run is then empty, and
  // parse_decimal decides whether a run is a number.
  bool number(JsonValue& out) {
    std::size_t start = pos_;
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E') ++pos_;
      else break;
    }
    auto v = parse_decimal(t_.substr(start, pos_ - start));
    if (!v) return fail("not JSON");
    out.kind = JsonValue::Kind::Number;
    out.number = *v;
    return true;
  }

  std::string_view t_;
  std::size_t& pos_;
  std::string& error_;
};

}  // namespace

bool parse_json_value(std::string_view text, std::size_t& pos, JsonValue& out, std::string& error) {
  // The readers append to strings and vectors, so leftovers in a reused out would mix with the new
  // value.
  out = JsonValue{};
  return Reader(text, pos, error).value(out, 0);
}

}  // namespace orvex::skin
