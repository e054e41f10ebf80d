/*
 * Checks how a skin goes from JSON text or a file on disk to a finished Skin, and what is refused
 * on the way. Text goes through parse_skin_json, which reads the JSON, settles name and id, and
 * fills unset variables from the first built-in skin. The folder tests write small files into a
 * TestFolder and compare the ids that scan_skins_folder returns, so acceptance and sort order are
 * checked together. The last tests feed damaged and extreme input through the same parser and on
 * into the rasteriser, where finishing without a crash is most of the point.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "skin/json_reader.h"
#include "skin/skin.h"
#include "test_folder.h"

namespace orvex::skin {
namespace {

// An empty result means the text was accepted, so a table can list "" for good input and compare
// both outcomes with one EXPECT_EQ.
std::string error_of(std::string_view text) {
  auto r = parse_skin_json(text);
  return r ? std::string() : r.error().message;
}

TEST(SkinJson, Errors) {
  // The message depends on where reading stops. Text ending right after a backslash is a bad
  // escape, not an unterminated string, and text ending after a complete member reports the
  // missing ',' or '}', not an unexpected end. Syntax errors also come before the check on "vars":
  // [1] gets the message about the object, [1 2] the one about the comma.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "unexpected end"},
      {"   ", "unexpected end"},
      {"[1, 2]", "a skin is a JSON object"},
      {"{\"name\": \"x\"}", "the skin needs a \"vars\" object"},
      {"{\"vars\": [1]}", "the skin needs a \"vars\" object"},
      {"{\"vars\": {}, \"name\": \"abc}", "unterminated string"},
      {"{\"vars\": {\"a\": \"\\u12\"}}", "bad escape"},
      {"{\"vars\": {\"a\": \"\\uZZZZ\"}}", "bad escape"},
      {"{\"vars\": \"\\", "bad escape"},
      {"{\"vars\": {} \"x\": 1}", "expected ',' or '}'"},
      {"{\"vars\" {}}", "expected ':'"},
      {"{1: 2}", "expected a key"},
      {"{\"vars\": [1 2]}", "expected ',' or ']'"},
      {"{\"vars\": @}", "not JSON"},
      {"{\"vars\": 1.2.3}", "not JSON"},
      {"{\"vars\": {}", "expected ',' or '}'"},
      {std::string(200, '[') + std::string(200, ']'), "nesting too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text), c.error);
  }
}

// Pins what the reader accepts beyond strict JSON. Skin files are written by hand, so tightening
// any of these forms would refuse files that load today.
TEST(SkinJson, ReaderQuirks) {
  // Reads one value from the start of the text and doesn't look at what follows it. EXPECT_TRUE
  // doesn't stop the test, so after a failed read the caller still gets v in whatever state the
  // reader left it.
  auto read = [](std::string_view text) {
    std::size_t pos = 0;
    JsonValue v;
    std::string err;
    EXPECT_TRUE(parse_json_value(text, pos, v, err)) << text << ": " << err;
    return v;
  };
  // An unknown escape gives the letter itself, so \q becomes q, while \b and \f are recognised and
  // add nothing to the string.
  EXPECT_EQ(read("\"a\\qb\\/\\\"\\n\\b\\f\"").string, "aqb/\"\n");
  EXPECT_EQ(read("\"\\u00e9\\ud83d\\ude00\"").string, "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(read("\"tab\there\"").string, "tab\there");  // control characters as they stand
  EXPECT_EQ(read("+5").number, 5);
  EXPECT_EQ(read(".5").number, 0.5);
  EXPECT_EQ(read("5.").number, 5);
  EXPECT_EQ(read("007").number, 7);
  EXPECT_EQ(read("[1, 2,]").array.size(), 2u);
  EXPECT_EQ(read("{\"a\": 1, \"a\": 2,}").object.size(), 2u);  // duplicates kept
  EXPECT_TRUE(read("truex").boolean);  // the letters only, nothing after them checked
  EXPECT_EQ(read("null").kind, JsonValue::Kind::Null);
  // Nesting at the limit still reads.
  std::string deep = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
  EXPECT_EQ(read(deep).kind, JsonValue::Kind::Array);
}

TEST(SkinJson, NameIdAndDark) {
  // A name of spaces only counts as no name. The id is then built from the replacement name, which
  // is why "custom" appears in it twice.
  auto blank = parse_skin_json("{\"name\": \"   \", \"vars\": {}}");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "Custom skin");
  EXPECT_EQ(blank->id, "custom-custom-skin");
  EXPECT_TRUE(blank->dark);
  EXPECT_TRUE(blank->from_file);

  auto ocean = parse_skin_json("{\"name\": \" Ocean Blue! \", \"dark\": \"false\", \"vars\": {}}");
  ASSERT_TRUE(ocean);
  EXPECT_EQ(ocean->name, "Ocean Blue!");
  EXPECT_EQ(ocean->id, "custom-ocean-blue");
  EXPECT_TRUE(ocean->dark);  // a string is not a boolean

  // Of two "id" members the first wins, the reverse of what happens inside "vars", where the later
  // one does. Spaces around an id are trimmed.
  auto trimmed = parse_skin_json("{\"id\": \"  mine \", \"dark\": false, \"vars\": {}, \"id\": \"later\"}");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->id, "mine");
  EXPECT_FALSE(trimmed->dark);

  auto other = parse_skin_json("{\"name\": \"\xC3\x89t\xC3\xA9 \xE2\x98\x80\", \"vars\": {}}");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->id, "custom-t");  // é, the space and ☀ become one "-" each, trimmed at the ends
  // Each symbol turns into "-" and the ends are trimmed, so nothing is left after the prefix.
  // Names made only of symbols therefore all share this id.
  auto symbols = parse_skin_json("{\"name\": \"***\", \"vars\": {}}");
  ASSERT_TRUE(symbols);
  EXPECT_EQ(symbols->id, "custom-");
}

TEST(SkinJson, VarsAndInheritance) {
  // Repeated byte order marks are skipped and text after the closing brace is ignored. The radius
  // may be a plain number; it is divided by 14, so 14 gives a scale of 1.
  auto bom = parse_skin_json("\xEF\xBB\xBF\xEF\xBB\xBF{\"vars\": {\"radius\": 14}} trailing words");
  ASSERT_TRUE(bom);
  EXPECT_FLOAT_EQ(bom->colors.radius_scale, 1.0f);

  auto half = parse_skin_json("{\"vars\": {\"radius\": 7.0}}");
  ASSERT_TRUE(half);
  EXPECT_FLOAT_EQ(half->colors.radius_scale, 0.5f);

  // "--accent" and "accent" name the same variable and the later one wins. A value that is neither
  // string nor number, such as the array here, doesn't make the file fail.
  auto order = parse_skin_json("{\"vars\": {\"--accent\": \"#ff0000\", \"accent\": \"#00ff00\", \"x\": [1]}}");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->colors.accent, (Rgba8{0, 255, 0, 255}));

  // Nothing set: everything of the default skin, but not its fixed colours.
  auto bare = parse_skin_json("{\"id\": \"bare\", \"vars\": {}}");
  ASSERT_TRUE(bare);
  // The first built-in skin is the one that unset variables come from.
  auto velmar = builtin_skins()[0];
  EXPECT_EQ(bare->layers.size(), velmar->layers.size());
  EXPECT_EQ(bare->colors.bg_start, velmar->colors.bg_start);
  EXPECT_EQ(bare->colors.marked, (Rgba8{0xFF, 0xD1, 0x66, 255}));
  EXPECT_EQ(bare->colors.is_default, 0);

  // Own bg: the inherited app-bg goes, bg-alt is the inherited one.
  auto own = parse_skin_json("{\"vars\": {\"bg\": \"#102030\"}}");
  ASSERT_TRUE(own);
  // Keeping the inherited layers would paint over the file's own bg, so they are dropped. The end
  // colour follows bg, while the start colour still comes from the default skin's bg-alt.
  EXPECT_TRUE(own->layers.empty());
  EXPECT_EQ(own->colors.bg_end, (Rgba8{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(own->colors.bg_start, (Rgba8{0x07, 0x13, 0x31, 255}));
  // The plain panel and dialog colours must reach the gradient ends derived from them, in place of
  // what the default skin would supply.
  auto panel = parse_skin_json("{\"vars\": {\"panel\": \"#102030\", \"dialog\": \"#405060\"}}");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->colors.panel_start, (Rgba8{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(panel->colors.dialog_end, (Rgba8{0x40, 0x50, 0x60, 255}));
}

// Keeps the order of the skins, so comparing its result checks the sorting as well as the
// selection.
std::vector<std::string> ids(const std::vector<Skin>& skins) {
  std::vector<std::string> out;
  for (const auto& s : skins) out.push_back(s.id);
  return out;
}

// Only two files survive. The extension matches in any case, and "alpha" sorts before "Beta"
// because names are compared without case. Left out are a name that merely contains .json, a bare
// ".json", broken JSON, the id of a built-in skin, a name that isn't valid UTF-8 (a lone E9 byte)
// and a folder.
TEST(SkinFolder, ScanRules) {
  TestFolder dir;
  dir.write("b.json", R"({"id": "b", "name": "Beta", "vars": {}})");
  dir.write("UPPER.JSON", R"({"id": "upper", "name": "alpha", "vars": {}})");
  dir.write("notes.json.bak", R"({"id": "bak", "name": "Bak", "vars": {}})");
  dir.write(".json", R"({"id": "dot", "name": "Dot", "vars": {}})");
  dir.write("broken.json", R"({"id": "broken", "vars": )");
  dir.write("builtin.json", R"({"id": "velmar", "name": "Fake default", "vars": {}})");
  dir.write("latin1.json", "{\"id\": \"latin\", \"name\": \"\xE9\", \"vars\": {}}");
  (void)platform::make_dir(dir.path() + "/folder.json");
  EXPECT_EQ(ids(scan_skins_folder(dir.path())), (std::vector<std::string>{"upper", "b"}));
  // No folder and a folder that doesn't exist both give an empty list, so a caller has no error to
  // handle.
  EXPECT_TRUE(scan_skins_folder(std::nullopt).empty());
  EXPECT_TRUE(scan_skins_folder(dir.path() + "/missing").empty());
}

// Duplicates are looked for after sorting and only between neighbours. The check sees ids alone,
// so it doesn't pin which of the two "same" files stays.
TEST(SkinFolder, NeighbouringDuplicatesDropped) {
  TestFolder dir;
  dir.write("1.json", R"({"id": "same", "name": "Same A", "vars": {"accent": "#111111"}})");
  dir.write("2.json", R"({"id": "same", "name": "same a", "vars": {"accent": "#222222"}})");
  dir.write("3.json", R"({"id": "twin", "name": "Twin 1", "vars": {}})");
  dir.write("4.json", R"({"id": "other", "name": "Twin 2", "vars": {}})");
  dir.write("5.json", R"({"id": "twin", "name": "Twin 3", "vars": {}})");
  auto skins = scan_skins_folder(dir.path());
  // Same A / same a sort next to each other: one stays. The twins have Twin 2 between them: both stay.
  EXPECT_EQ(ids(skins), (std::vector<std::string>{"same", "twin", "other", "twin"}));
}

TEST(SkinFolder, OversizedFileRefusedBeforeReading) {
  TestFolder dir;
  // The JSON at the front is valid and the parser ignores what follows it, so size is the only
  // reason left to refuse this file. It exceeds the limit by the length of that JSON.
  std::string big = R"({"id": "big", "vars": {}})" + std::string(SKIN_FILE_MAX_BYTES, ' ');
  dir.write("big.json", big);
  auto r = read_skin_file(dir.path() + "/big.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "file is too large");
  EXPECT_TRUE(scan_skins_folder(dir.path()).empty());
}

// A background is rasterised at every pixel of the window for every layer: a
// file past the budget is refused with its reason, at import and in the scan,
// so it can never make a window blank for seconds at each start and resize.
TEST(SkinFolder, BackgroundBudget) {
  // Builds an app-bg of equal gradients whose stops alternate between translucent and opaque
  // colours.
  auto skin_with_layers = [](std::size_t layers, std::size_t stops) {
    std::string bg;
    for (std::size_t i = 0; i < layers; ++i) {
      if (i) bg += ", ";
      bg += "linear-gradient(90deg";
      for (std::size_t s = 0; s < stops; ++s) bg += s % 2 ? ", #102030" : ", rgba(255,0,0,.1)";
      bg += ")";
    }
    return R"({"id": "heavy", "name": "Heavy", "vars": {"app-bg": ")" + bg + R"("}})";
  };
  // Two limits apply: the number of layers, and layers plus stops together. 4 layers of 99 stops
  // cost 4 + 396 = 400 and just fit; one more stop in each makes 404. 3000 layers of 2 stops break
  // both limits, and the layer count is reported.
  struct Case {
    std::size_t layers, stops;
    const char* error;  // "" when accepted
  } cases[] = {
      {1, 2, ""},
      {SKIN_MAX_LAYERS, 2, ""},
      {SKIN_MAX_LAYERS + 1, 2, "the background has 33 layers, more than the 32 a skin may have"},
      {3000, 2, "the background has 3000 layers, more than the 32 a skin may have"},
      {4, 99, ""},
      {4, 100, "the background has 404 layers and colour stops, more than the 400 a skin may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.layers) + " layers of " + std::to_string(c.stops) + " stops");
    EXPECT_EQ(error_of(skin_with_layers(c.layers, c.stops)), c.error);
  }
  TestFolder dir;
  // The scan leaves the heavy file out and still returns the others.
  dir.write("heavy.json", skin_with_layers(3000, 2));
  dir.write("light.json", R"({"id": "light", "name": "Light", "vars": {}})");
  EXPECT_EQ(ids(scan_skins_folder(dir.path())), (std::vector<std::string>{"light"}));
  // Every built-in skin is far inside the budget.
  for (const auto& s : builtin_skins()) {
    SCOPED_TRACE(s->id);
    EXPECT_FALSE(skin_over_budget(*s));
    EXPECT_LE(background_pixel_cost(s->layers), SKIN_MAX_PIXEL_COST / 4);
  }
}

// A FIFO (or a device) named like a skin file is skipped without being opened
// for a read that would wait for a writer for ever.
TEST(SkinFolder, FifoSkippedWithoutWaiting) {
  TestFolder dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/pipe.json").c_str(), 0600), 0);
  dir.write("ok.json", R"({"id": "ok", "name": "Ok", "vars": {}})");
  EXPECT_EQ(ids(scan_skins_folder(dir.path())), (std::vector<std::string>{"ok"}));
  // Asked for directly, the same file gives a reason, where the scan only passes it over.
  auto r = read_skin_file(dir.path() + "/pipe.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not a regular file");
}

// After lower-casing, names compare by their characters' codes, not by a language's alphabet, so
// "é" comes after "b" and not next to "a".
TEST(SkinFolder, SortByName) {
  std::vector<Skin> skins;
  for (const char* name : {"b", "\xC3\x89" "cole", "A", "ab", "a", "\xC3\xA9" "a"})
    skins.push_back(skin_from_vars(name, name, true, true, {}));
  sort_skins_by_name(skins);
  std::vector<std::string> names;
  for (const auto& s : skins) names.push_back(s.name);
  // Full lower case: "É" sorts with "é"; equal keys ("A", "a") keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "ab", "b", "\xC3\xA9" "a", "\xC3\x89" "cole"}));
}

}  // namespace
}  // namespace orvex::skin

namespace orvex::skin {
namespace {

// A complete skin file in the form users write: every variable of the default skin.
std::string velmar_file() {
  std::string text = "{\n  \"name\": \"Velmar copy\",\n  \"id\": \"velmar-copy\",\n  \"dark\": true,\n  \"vars\": {\n";
  // This leaves a comma after the last variable, so the text depends on the reader accepting
  // trailing commas.
  for (const auto& v : BUILTIN_SKINS[0].vars) text += "    \"--" + std::string(v.key) + "\": \"" + std::string(v.css) + "\",\n";
  return text + "  }\n}\n";
}

// Damaged input may still parse, so success is not counted as a failure: dropping only the final
// newline leaves a complete skin. What must hold is that each call returns and each refusal
// carries a message.
TEST(SkinJsonHostile, EveryTruncationAndByteFlip) {
  const std::string full = velmar_file();
  auto whole = parse_skin_json(full);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->layers.size(), 2u);
  for (std::size_t n = 0; n < full.size(); ++n) {
    auto r = parse_skin_json(std::string_view(full).substr(0, n));
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
  // Every third byte is enough to hit keys, punctuation and values while keeping the run short.
  for (std::size_t i = 0; i < full.size(); i += 3) {
    // 0x01 gives a neighbouring character, 0x20 switches the case of a letter, and 0x80 takes an
    // ASCII byte out of ASCII.
    for (std::uint8_t flip : {0x01, 0x20, 0x80}) {
      std::string bad = full;
      bad[i] = char(bad[i] ^ flip);
      auto r = parse_skin_json(bad);
      if (r) {
        (void)rasterize_skin_background(*r, 4, 3, 1);
      } else {
        EXPECT_FALSE(r.error().message.empty());
      }
    }
  }
}

// 1e999 is beyond the range of a double and 1e39 beyond that of a float, while 1e-39 is too small
// for a normal float. Such values must neither drop a layer nor upset the rasteriser, which still
// has to return 8 x 8 pixels of 4 bytes.
TEST(SkinJsonHostile, ExtremeNumbers) {
  auto r = parse_skin_json(R"json({"vars": {"radius": 1e999, "app-bg": "linear-gradient(1e39deg, red 1e39%, blue -1e39px) 1e39px 0 / 1e-39px 1e39%, radial-gradient(1e39px 0px at 1e39% 0, red, blue), conic-gradient(from 1e39deg, red, blue 1e39deg)"}})json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->layers.size(), 3u);
  auto img = rasterize_skin_background(*r, 8, 8, 1);
  EXPECT_EQ(img.pixels.size(), 8u * 8 * 4);
}

}  // namespace
}  // namespace orvex::skin
