/*
 * Checks how replies to an overwrite prompt become one letter, first through the parsing function
 * alone and then through the asking loop, driven by a scripted console. Replies are queued before
 * the call. The prompt must appear in the error stream and leave standard output untouched. The
 * loop repeats after an unrecognised reply, but gives up without a value when it cannot get a
 * usable line.
 */
#include "cli/overwrite_question.h"

#include <gtest/gtest.h>

#include "fake_console.h"

namespace orvex {
namespace {

using testing_support::FakeConsole;

TEST(OverwriteQuestionTest, Answers) {
  // Blank input counts as 'n'. Trimming covers Unicode spaces too: the last row wraps yes in
  // U+00A0 and U+3000 and still gives 'y'.
  const std::pair<const char*, std::optional<char>> cases[] = {
      {"y", 'y'},   {"Yes", 'y'},    {"YES", 'y'}, {"n", 'n'},       {"No", 'n'},         {"a", 'a'},
      {" ALL ", 'a'}, {"s", 's'},    {"Skip", 's'}, {"", 'n'},       {" \t\r", 'n'},      {"yep", std::nullopt},
      {"o", std::nullopt}, {"2", std::nullopt}, {"y y", std::nullopt}, {"\xC2\xA0yes\xE3\x80\x80", 'y'},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(parse_overwrite_answer(line), answer) << line;
}

TEST(OverwriteQuestionTest, AsksAgainUntilAnswered) {
  FakeConsole c;
  c.add_line("yep");
  c.add_line("2");
  c.add_line(" Skip ");
  EXPECT_EQ(ask_overwrite("'a.txt' already exists. Overwrite?", c), 's');
  const std::string prompt = "'a.txt' already exists. Overwrite? [Y]es, [N]o, [A]ll, [S]kip all: ";
  EXPECT_EQ(c.err, prompt + prompt + prompt);
  EXPECT_EQ(c.out, "");
}

TEST(OverwriteQuestionTest, NoAnswer) {
  {
    FakeConsole c;  // not a terminal: nothing printed, nothing read
    c.terminal = false;
    c.add_line("y");
    EXPECT_EQ(ask_overwrite("Q?", c), std::nullopt);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.lines.size(), 1u);
  }
  {
    FakeConsole c;  // end of input
    EXPECT_EQ(ask_overwrite("Q?", c), std::nullopt);
    EXPECT_EQ(c.err, "Q? [Y]es, [N]o, [A]ll, [S]kip all: ");
  }
  {
    FakeConsole c;  // read error
    c.add_error(os_error(5));
    EXPECT_EQ(ask_overwrite("Q?", c), std::nullopt);
  }
  {
    FakeConsole c;  // not UTF-8
    c.add_line("y\xFF");
    EXPECT_EQ(ask_overwrite("Q?", c), std::nullopt);
  }
  {
    FakeConsole c;  // an empty line is a no
    c.add_line("");
    EXPECT_EQ(ask_overwrite("Q?", c), 'n');
  }
}

}  // namespace
}  // namespace orvex
