/*
 * Checks how the skin registry picks the selected skin, lays a preview over it, and keeps its list
 * through adding, removing, merging and folder loading. Apart from the test of the process-wide
 * functions, the tests drive a private registry whose callbacks read and write the fixture's own
 * fields, so a test steers it by filling a field before the first query and then looks at the
 * saved ids. The generation counter is compared step by step, so the order of calls inside a test
 * matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "platform/system.h"
#include "skin/skin.h"
#include "../env_guard.h"
#include "test_folder.h"

namespace orvex::skin {
namespace {

// A registry with its own counter and an in-memory setting.
struct Fixture {
  std::atomic<std::uint64_t> generation{1};
  std::optional<std::string> setting;
  std::vector<std::string> saved;
  std::optional<std::string> folder;
  // The lambdas capture this and read the fields when called, which is why a test can fill folder
  // or setting after the fixture is built. The registry stays the last member so that the fields
  // it reaches are built before it and destroyed after it.
  SkinRegistry registry{SkinRegistryConfig{[this] { return folder; }, [this] { return setting; },
                                           [this](const std::string& id) { saved.push_back(id); }},
                        generation};
};

// Clears ORVEX_GUI_SKIN, or sets it, for one test.
struct SkinEnv {
  // Tests declare this before their Fixture, so the variable is in place before the registry is
  // built and until it is gone.
  explicit SkinEnv(std::optional<std::string> value) { guard.set("ORVEX_GUI_SKIN", std::move(value)); }
  test::EnvGuard guard;
};

std::string file_skin(const std::string& id, const std::string& name) {
  // The parts are joined without JSON escaping, so id and name must not hold quotes or
  // backslashes.
  return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "vars": {"accent": "#123456"}})";
}

TEST(SkinRegistry, BuiltWithoutAnything) {
  SkinEnv env(std::nullopt);
  Fixture f;
  auto skins = f.registry.list_skins();
  // An ASSERT, because the loop below indexes BUILTIN_SKINS by the positions of this list.
  ASSERT_EQ(skins.size(), 41u);
  for (std::size_t i = 0; i < skins.size(); ++i) EXPECT_EQ(skins[i]->id, BUILTIN_SKINS[i].id);
  EXPECT_EQ(f.registry.current_skin()->id, "velmar");
  EXPECT_EQ(f.generation.load(), 1u);  // building changes nothing that counts
  EXPECT_TRUE(f.saved.empty());
}

TEST(SkinRegistry, ChoiceOrder) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> setting;
    const char* selected;
  } cases[] = {
      {std::nullopt, "nord", "nord"},
      {"dracula", "nord", "dracula"},
      {"no-such-skin", "nord", "velmar"},  // the variable wins even when it names nothing
      {"", "nord", "velmar"},
      {std::nullopt, "missing", "velmar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    SkinEnv env(c.env);
    Fixture f;
    // Set after construction but before the first query, so this also relies on the registry
    // reading the setting late.
    f.setting = c.setting;
    EXPECT_EQ(f.registry.current_skin()->id, c.selected);
  }
}

TEST(SkinRegistry, SelectAndPreview) {
  SkinEnv env(std::nullopt);
  Fixture f;
  f.registry.set_preview_skin("nord");
  EXPECT_EQ(f.generation.load(), 2u);
  EXPECT_EQ(f.registry.shown_skin()->id, "nord");
  EXPECT_EQ(f.registry.current_skin()->id, "velmar");
  // The colours follow the preview, although current_skin() on the line above still gives the
  // selected skin.
  EXPECT_EQ(f.registry.current_skin_colors().bg, f.registry.shown_skin()->colors.bg);
  f.registry.set_preview_skin("nord");  // the same preview again: nothing changes
  EXPECT_EQ(f.generation.load(), 2u);
  f.registry.set_preview_skin("no-such-skin");  // clears, and counts
  EXPECT_EQ(f.generation.load(), 3u);
  EXPECT_EQ(f.registry.shown_skin()->id, "velmar");
  f.registry.set_preview_skin(std::nullopt);  // nothing to clear
  EXPECT_EQ(f.generation.load(), 3u);

  f.registry.set_preview_skin("dracula");
  f.registry.select_skin("harbor");
  EXPECT_EQ(f.registry.current_skin()->id, "harbor");
  EXPECT_EQ(f.registry.shown_skin()->id, "harbor");
  // Previewing dracula made it 4. Selecting harbor clears that preview and selects in one step,
  // giving 5 and not 6.
  EXPECT_EQ(f.generation.load(), 5u);
  f.registry.select_skin("no-such-skin");  // keeps the selection, saves the old id
  EXPECT_EQ(f.registry.current_skin()->id, "harbor");
  EXPECT_EQ(f.generation.load(), 6u);
  // The failed selection still saved once, and what it saved was the id that stayed selected.
  EXPECT_EQ(f.saved, (std::vector<std::string>{"harbor", "harbor"}));

  f.registry.set_preview_skin("nord");
  f.registry.adopt_skin("matrix");  // selects without clearing the preview or saving
  EXPECT_EQ(f.registry.current_skin()->id, "matrix");
  EXPECT_EQ(f.registry.shown_skin()->id, "nord");
  EXPECT_EQ(f.saved.size(), 2u);
  // From 6, the preview of nord gives 7 and the adoption gives 8.
  EXPECT_EQ(f.generation.load(), 8u);
}

TEST(SkinRegistry, RemoveAddMerge) {
  SkinEnv env(std::nullopt);
  Fixture f;
  f.registry.select_skin("nord");
  f.registry.set_preview_skin("dracula");
  // Later counts are relative to this value, taken after one selection and one preview.
  std::uint64_t g = f.generation.load();
  f.registry.remove_skin("dracula");  // the previewed skin: the preview goes
  EXPECT_EQ(f.registry.shown_skin()->id, "nord");
  // Removal takes the skin out of the list and out of has_skin(), but current_skin() goes on
  // returning it.
  f.registry.remove_skin("nord");  // the selected skin stays selected and shown
  EXPECT_EQ(f.registry.current_skin()->id, "nord");
  EXPECT_FALSE(f.registry.has_skin("nord"));
  EXPECT_EQ(f.registry.list_skins().size(), 39u);
  EXPECT_EQ(f.generation.load(), g + 2);

  auto a = parse_skin_json(file_skin("mine", "Mine"));
  auto b = parse_skin_json(R"({"id": "mine", "name": "Mine again", "vars": {}})");
  ASSERT_TRUE(a && b);
  f.registry.add_skin(*a);
  f.registry.add_skin(*b);  // replaces, appended at the end
  auto list = f.registry.list_skins();
  EXPECT_EQ(list.back()->name, "Mine again");
  EXPECT_EQ(list.size(), 40u);

  auto c = parse_skin_json(file_skin("theirs", "Theirs"));
  f.registry.merge_skins({*a, *c});  // "mine" is there already
  list = f.registry.list_skins();
  EXPECT_EQ(list.size(), 41u);
  EXPECT_EQ(list.back()->id, "theirs");
  // Two removals, two adds and one merge make five steps; a replacing add counts like a new one.
  EXPECT_EQ(f.generation.load(), g + 5);
}

TEST(SkinRegistry, FolderSkinsAfterBuiltins) {
  SkinEnv env(std::nullopt);
  TestFolder dir;
  dir.write("a.json", file_skin("twin", "Alpha"));
  dir.write("b.json", file_skin("between", "Beta"));
  dir.write("c.json", file_skin("twin", "Gamma"));
  dir.write("velmar.json", file_skin("velmar", "Impostor"));
  Fixture f;
  f.folder = dir.path();
  f.setting = "twin";
  auto list = f.registry.list_skins();
  // 41 built-ins plus four files, less velmar.json, whose id belongs to a built-in that keeps its
  // place and name.
  ASSERT_EQ(list.size(), 44u);
  EXPECT_EQ(list[0]->name, "Velmar Blue (default)");
  EXPECT_EQ(list[41]->name, "Alpha");
  EXPECT_EQ(list[43]->name, "Gamma");
  EXPECT_EQ(f.registry.current_skin()->name, "Alpha");  // the first of the two in list order
  f.registry.remove_skin("twin");
  // Both skins with the id "twin" go in one call: 44 - 2 = 42.
  EXPECT_EQ(f.registry.list_skins().size(), 42u);
}

TEST(SkinRegistry, ProcessWide) {
  SkinEnv env(std::nullopt);
  // Nothing in this test binary has touched the process-wide registry before.
  configure_skin_registry({});
  EXPECT_EQ(SKIN_GENERATION.load(), 1u);
  EXPECT_EQ(current_skin()->id, "velmar");
  EXPECT_EQ(list_skins().size(), 41u);
  EXPECT_TRUE(current_skin_colors().is_default);
  select_skin("velmar-light");
  EXPECT_EQ(SKIN_GENERATION.load(), 2u);
  EXPECT_EQ(shown_skin()->id, "velmar-light");
  EXPECT_TRUE(has_skin("8bit"));
}

TEST(SkinRegistry, ConcurrentReaders) {
  SkinEnv env(std::nullopt);
  Fixture f;
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Each read must give an opaque foreground, whichever skin is shown at that moment.
        if (f.registry.current_skin_colors().fg.a == 255) ++seen;
        // Runs at i = 0, 50, 100 and 150, switching between nord and dracula while other threads
        // read.
        if (i % 50 == 0) f.registry.set_preview_skin(i % 100 == 0 ? "nord" : "dracula");
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads x 200 reads; the joins above come first, so no increment is still to come.
  EXPECT_EQ(seen.load(), 800);
}

}  // namespace
}  // namespace orvex::skin
