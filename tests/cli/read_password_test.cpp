#include "cli/read_password.h"

#include <gtest/gtest.h>

#include "platform/system.h"

namespace orvex {
namespace {

std::string text_of(const std::variant<Password, CommandError>& r) {
  if (auto* e = std::get_if<CommandError>(&r)) return "error: " + e->message;
  auto b = std::get<Password>(r).bytes();
  return std::string(b.begin(), b.end());
}

struct PasswordCase {
  PasswordChoice::Kind kind;
  const char* given;
  const char* env;  // nullptr: unset
  const char* expect;
};

// Only the sources that need no console; the prompt and redirected input are
// the console's and are exercised through the program.
TEST(GetReadPassword, SourcesInOrder) {
  const PasswordCase cases[] = {
      {PasswordChoice::Kind::Given, "from -p", nullptr, "from -p"},
      {PasswordChoice::Kind::Given, "from -p", "from env", "from -p"},
      {PasswordChoice::Kind::Given, "", "from env", "from env"},      // empty -p: the environment next
      {PasswordChoice::Kind::Ask, "", "from env", "from env"},         // -p alone still takes the environment
      {PasswordChoice::Kind::NotGiven, "", "from env", "from env"},
      {PasswordChoice::Kind::NotGiven, "", "tr\xc3\xa4iling  ", "tr\xc3\xa4iling  "},  // blanks stay
  };
  for (const auto& c : cases) {
    if (c.env) {
      platform::env_set("ORVEX_PASSWORD", c.env);
    } else {
      platform::env_unset("ORVEX_PASSWORD");
    }
    PasswordChoice choice;
    choice.kind = c.kind;
    choice.text = c.given;
    EXPECT_EQ(text_of(get_read_password(choice)), c.expect);
  }
  platform::env_unset("ORVEX_PASSWORD");
}

}  // namespace
}  // namespace orvex
