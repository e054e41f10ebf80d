// What a child program sees of our environment: never the password
// variables, unless a caller hands one on by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.h"
#include "platform/system.h"

using namespace orvex;

namespace {

// Compares the whole NAME=value entry, so a right name with another value does not count.
bool has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

// The = is part of the search so that a longer name beginning with the same letters does not
// match, and rfind from position 0 looks at the start of the entry and nowhere else.
bool has_name(const std::vector<std::string>& env, const std::string& name) {
  return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
}

TEST(ChildEnvironment, PasswordsNeverPassOnUnlessSetByName) {
  platform::env_set("ORVEX_PASSWORD", "console secret");
  platform::env_set("ORVEX_GUI_PASSWORD", "window secret");
  platform::env_set("ORVEX_CHILD_ENV_TEST", "kept");
  const auto plain = platform::child_environment({}, {});
  EXPECT_FALSE(has_name(plain, "ORVEX_PASSWORD"));
  EXPECT_FALSE(has_name(plain, "ORVEX_GUI_PASSWORD"));
  EXPECT_TRUE(has(plain, "ORVEX_CHILD_ENV_TEST=kept"));

  // The first argument names variables to leave out, the second gives entries to set. The password
  // handed on replaces the one in this process's own environment, which must not show beside it.
  const auto handed = platform::child_environment({"ORVEX_CHILD_ENV_TEST"}, {{"ORVEX_PASSWORD", "given"}});
  EXPECT_TRUE(has(handed, "ORVEX_PASSWORD=given"));
  EXPECT_FALSE(has(handed, "ORVEX_PASSWORD=console secret"));
  EXPECT_FALSE(has_name(handed, "ORVEX_GUI_PASSWORD"));
  EXPECT_FALSE(has_name(handed, "ORVEX_CHILD_ENV_TEST"));
  // The variables were set in the test process itself, so they are removed before another test can
  // inherit them.
  for (const char* n : {"ORVEX_PASSWORD", "ORVEX_GUI_PASSWORD", "ORVEX_CHILD_ENV_TEST"}) platform::env_unset(n);
}

}  // namespace
