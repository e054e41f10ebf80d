/*
 * Maps a typed line to one of four answer letters and repeats the prompt until a line parses.
 * Input that ends or cannot be decoded leaves the loop, so a dead input cannot make it ask
 * forever.
 */
#include "cli/overwrite_question.h"

#include <fmt/format.h>

#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex {

std::optional<char> parse_overwrite_answer(std::string_view line) {
  std::string word(trim_unicode_space(line));
  if (word.empty()) return 'n';
  word = ascii_lower(word);
  if (word == "y" || word == "yes") return 'y';
  if (word == "n" || word == "no") return 'n';
  if (word == "a" || word == "all") return 'a';
  if (word == "s" || word == "skip") return 's';
  return std::nullopt;
}

std::optional<char> ask_overwrite(std::string_view question, ConsolePort& console) {
  if (!console.stdin_is_terminal()) return std::nullopt;
  // Held across all repeats, so a second caller's prompt cannot come between this question and its
  // answer.
  std::lock_guard<std::mutex> lock(CONSOLE_INPUT_LOCK);
  const std::string prompt = fmt::format("{} [Y]es, [N]o, [A]ll, [S]kip all: ", question);
  for (;;) {
    (void)console.write_stderr(prompt);
    auto line = console.read_line();
    if (!line || !is_valid_utf8(*line)) return std::nullopt;
    if (auto answer = parse_overwrite_answer(*line)) return answer;
  }
}

}  // namespace orvex
