/*
 * Checks how the password of a new archive is chosen: from the command line, the environment or
 * the console, or made at random. Most tests fix ORVEX_PASSWORD with an EnvPassword, script a
 * FakeConsole and go through choose(), which turns the result into a Chosen that is easy to
 * compare. The pipe tests run a separate probe program instead, so that real redirected input is
 * read. The variable belongs to the whole process, so an EnvPassword must put the old value back
 * before the next test.
 */
#include "cli/new_password.h"

#include <gtest/gtest.h>

#include <set>

#include "util/utf8.h"
#include "fake_console.h"
#include "platform/process.h"
#include "platform/system.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

using testing_support::FakeConsole;
using K = PasswordChoice::Kind;

// Keeps ORVEX_PASSWORD out of (or set for) one test.
class EnvPassword {
 public:
  // The old value is saved in the initializer, before the body changes it; nullopt means the
  // variable is removed for the test.
  explicit EnvPassword(std::optional<std::string> value) : saved_(platform::env_get("ORVEX_PASSWORD")) {
    if (value) platform::env_set("ORVEX_PASSWORD", *value);
    else platform::env_unset("ORVEX_PASSWORD");
  }
  ~EnvPassword() {
    if (saved_) platform::env_set("ORVEX_PASSWORD", *saved_);
    else platform::env_unset("ORVEX_PASSWORD");
  }

 private:
  std::optional<std::string> saved_;
};

// Neither failed nor a password means that no password was asked for.
struct Chosen {
  bool failed = false;
  CommandError error;
  std::optional<std::string> password;
};

Chosen choose(PasswordChoice choice, FakeConsole& console) {
  auto r = choose_new_password(choice, console);
  Chosen c;
  if (auto* e = std::get_if<CommandError>(&r)) {
    c.failed = true;
    c.error = *e;
  } else if (auto& p = std::get<std::optional<Password>>(r)) {
    // Copied into a string because the Password inside r ends with this function.
    c.password = std::string(password_text(*p));
  }
  return c;
}

bool from_alphabet(const std::string& pw) {
  return pw.size() == GENERATED_PASSWORD_CHARS &&
         pw.find_first_not_of(PASSWORD_ALPHABET) == std::string::npos;
}

// The full text around a generated password, blank lines included, so tests can compare the output
// exactly.
std::string shown_block(const std::string& pw) {
  const std::string rule(62, '=');
  return "\n" + rule + "\n No password supplied - a random password was generated:\n\n     " + pw +
         "\n\n Copy it NOW and keep it safe. Without it the archive can\n NEVER be opened - there is no recovery.\n" +
         rule + "\n\n";
}

TEST(NewPasswordTest, LengthCountsCharacters) {
  EXPECT_FALSE(check_password_length("12345678"));
  auto e = check_password_length("1234567");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->error_class, ErrorClass::WrongPassword);
  EXPECT_EQ(exit_code_of(e->error_class), 11);
  EXPECT_EQ(e->message, "Password too short: at least 8 characters are required.");
  // Eight non-ASCII characters (16 bytes) are enough; seven are not.
  EXPECT_FALSE(check_password_length("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
  // Seven characters here are 14 bytes, so a check that counted bytes would wrongly let them pass.
  EXPECT_TRUE(check_password_length("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
}

TEST(NewPasswordTest, GeneratedPasswordsUseTheAlphabet) {
  std::set<char> seen;
  // 50 passwords of 24 characters give the 1200 draws; the limit below lets at most five of the 56
  // characters be missing.
  for (int i = 0; i < 50; ++i) {
    auto r = generate_password();
    ASSERT_TRUE(std::holds_alternative<Password>(r));
    std::string pw(password_text(std::get<Password>(r)));
    EXPECT_TRUE(from_alphabet(pw)) << pw;
    seen.insert(pw.begin(), pw.end());
  }
  // 1200 draws over 56 characters reach nearly all of them.
  EXPECT_GT(seen.size(), 50u);
}

TEST(NewPasswordTest, NotGivenNeverReadsTheEnvironment) {
  EnvPassword env(std::string("environment-password"));
  FakeConsole c;
  auto r = choose({K::NotGiven, {}}, c);
  EXPECT_FALSE(r.failed);
  EXPECT_FALSE(r.password);
  // Empty output on both streams shows that nobody was prompted either.
  EXPECT_EQ(c.err + c.out, "");
}

TEST(NewPasswordTest, GivenOnTheCommandLine) {
  EnvPassword env(std::string("environment-password"));
  FakeConsole c;
  EXPECT_EQ(choose({K::Given, "BlueKettle42Go"}, c).password, "BlueKettle42Go");
  // A short password from the command line is an error, even though the environment holds a usable
  // one.
  auto short_one = choose({K::Given, "seven77"}, c);
  EXPECT_TRUE(short_one.failed);
  EXPECT_EQ(short_one.error.error_class, ErrorClass::WrongPassword);
  // An empty given password falls back to the environment.
  EXPECT_EQ(choose({K::Given, ""}, c).password, "environment-password");
}

TEST(NewPasswordTest, EnvironmentForAsk) {
  ORVEX_SKIP_ON_WINDOWS("sets a variable that is not UTF-8, which a Windows environment cannot hold");
  FakeConsole c;
  {
    EnvPassword env(std::string("environment-password"));
    EXPECT_EQ(choose({K::Ask, {}}, c).password, "environment-password");
  }
  {
    EnvPassword env(std::string("short"));
    // The console has no lines, which would lead to a generated password; the failure shows that a
    // short value stops the choice before the console.
    auto r = choose({K::Ask, {}}, c);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error.message, "Password too short: at least 8 characters are required.");
  }
  {
    // Empty or not UTF-8: as if unset, so the console is asked.
    EnvPassword env(std::string("bad\xFFvalue-long"));
    FakeConsole t;
    t.add_line("console-password");
    t.add_line("console-password");
    EXPECT_EQ(choose({K::Ask, {}}, t).password, "console-password");
  }
  EXPECT_EQ(c.out, "");
}

TEST(NewPasswordTest, TerminalPaths) {
  EnvPassword env(std::nullopt);
  const std::string intro =
      "Encrypted archive: choose a password (min. 8 characters).\n"
      "Press ENTER on an empty line to generate a random password.\n";
  {
    FakeConsole c;
    c.add_line("correct horse");
    c.add_line("correct horse");
    EXPECT_EQ(choose({K::Ask, {}}, c).password, "correct horse");
    // Prompts go to stderr and stdout stays empty. They run together because the fake adds no line
    // break after an answer.
    EXPECT_EQ(c.err, intro + "Enter password: Repeat password: ");
    EXPECT_EQ(c.out, "");
  }
  {
    FakeConsole c;
    c.add_line("");
    auto r = choose({K::Ask, {}}, c);
    ASSERT_TRUE(r.password);
    EXPECT_TRUE(from_alphabet(*r.password));
    EXPECT_EQ(c.out, shown_block(*r.password));
    // Only one prompt: a generated password is not asked for again.
    EXPECT_EQ(c.err, intro + "Enter password: ");
  }
  {
    FakeConsole c;
    c.add_line("first-password");
    c.add_line("other-password");
    auto r = choose({K::Ask, {}}, c);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error.error_class, ErrorClass::WrongPassword);
    EXPECT_EQ(r.error.message, "Passwords do not match.");
  }
  {
    // The length is checked only after the repetition matched.
    FakeConsole c;
    c.add_line("short");
    c.add_line("short");
    EXPECT_EQ(choose({K::Ask, {}}, c).error.message, "Password too short: at least 8 characters are required.");
  }
  {
    FakeConsole c;
    // A real read error must fail; taken as end of input, it would produce a random password
    // instead.
    c.add_error(os_error(5));
    auto r = choose({K::Ask, {}}, c);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error.error_class, ErrorClass::Fatal);
    EXPECT_EQ(r.error.message, "Cannot read password: Input/output error (os error 5)");
  }
  {
    // End of input at the first prompt is an empty answer: a password is generated.
    FakeConsole c;
    auto r = choose({K::Ask, {}}, c);
    ASSERT_TRUE(r.password);
    EXPECT_TRUE(from_alphabet(*r.password));
  }
  {
    // End of input at the repetition is an empty repetition.
    FakeConsole c;
    c.add_line("first-password");
    EXPECT_EQ(choose({K::Ask, {}}, c).error.message, "Passwords do not match.");
  }
  {
    FakeConsole c;
    // One byte over the limit, so the fake refuses the line and its InvalidInput error comes out
    // as Fatal.
    c.add_line(std::string(MAX_PASSWORD_LEN + 1, 'x'));
    auto r = choose({K::Ask, {}}, c);
    EXPECT_EQ(r.error.error_class, ErrorClass::Fatal);
    EXPECT_EQ(r.error.message, "Cannot read password: password is too long");
  }
}

TEST(NewPasswordTest, RedirectedInputPaths) {
  EnvPassword env(std::nullopt);
  {
    FakeConsole c;
    c.terminal = false;
    // Without a terminal there is no prompt and no repetition, and every trailing carriage return
    // is dropped.
    c.add_line("piped-password\r\r");
    EXPECT_EQ(choose({K::Ask, {}}, c).password, "piped-password");
    EXPECT_EQ(c.err, "");
  }
  // End of input and an empty line must both lead to a generated password.
  for (bool end_of_input : {true, false}) {
    FakeConsole c;
    c.terminal = false;
    if (!end_of_input) c.add_line("");
    auto r = choose({K::Ask, {}}, c);
    ASSERT_TRUE(r.password);
    EXPECT_TRUE(from_alphabet(*r.password));
    EXPECT_EQ(c.out, shown_block(*r.password));
  }
  {
    FakeConsole c;
    c.terminal = false;
    c.add_line("bad\xFF" "password");
    auto r = choose({K::Ask, {}}, c);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error.error_class, ErrorClass::Fatal);
    EXPECT_EQ(r.error.message, "Cannot read password: stream did not contain valid UTF-8");
    // No block on stdout: unreadable input is not treated as an empty answer.
    EXPECT_EQ(c.out, "");
  }
  {
    FakeConsole c;
    c.terminal = false;
    c.add_error(os_error(5));
    auto r = choose({K::Ask, {}}, c);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error.error_class, ErrorClass::Fatal);
    EXPECT_EQ(c.out, "");
  }
  {
    FakeConsole c;
    c.terminal = false;
    c.add_line("seven77");
    EXPECT_EQ(choose({K::Ask, {}}, c).error.error_class, ErrorClass::WrongPassword);
  }
}

// The real standard input, redirected from a pipe.
struct ProbeRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the probe with ORVEX_PASSWORD removed, since a value inherited from the caller would be
// used before the piped text.
ProbeRun probe(const std::string& stdin_text, const char* mode = "ask") {
  platform::ProcessOptions o;
  o.stdin_text = stdin_text;
  o.env_unset.push_back("ORVEX_PASSWORD");
  auto r = platform::run_process({PASSWORD_PROBE, mode}, o);
  if (!r) {
    ADD_FAILURE() << r.error().text();
    // The code is 0 here, but the failure just added already marks the test as failed.
    return {};
  }
  return {r->exit_code, r->stdout_text, r->stderr_text};
}

TEST(NewPasswordPipeTest, ReadsOneLine) {
  // Only the first line counts, and its CRLF ending is not part of the password.
  auto r = probe("from-the-pipe\r\nsecond line\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "password:from-the-pipe\n");
  EXPECT_EQ(r.err, "");
}

TEST(NewPasswordPipeTest, EmptyInputGenerates) {
  for (const char* input : {"", "\n", "\r\n"}) {
    auto r = probe(input);
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.out.starts_with("\n=====")) << r.out;
    auto at = r.out.find("password:");
    ASSERT_NE(at, std::string::npos);
    // 9 is the length of "password:". The block above never has that word followed by a colon, so
    // the search finds the probe's own line.
    std::string pw = r.out.substr(at + 9, GENERATED_PASSWORD_CHARS);
    EXPECT_TRUE(from_alphabet(pw));
    // Comparing the whole output proves that the password shown is the one returned.
    EXPECT_EQ(r.out, shown_block(pw) + "password:" + pw + "\n");
  }
}

TEST(NewPasswordPipeTest, InvalidUtf8Fails) {
  // In UTF-8 the byte E9 must be followed by continuation bytes; a hyphen follows here, so the
  // line is invalid.
  auto r = probe("caf\xE9-password\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "error:Cannot read password: stream did not contain valid UTF-8\n");
}

TEST(NewPasswordPipeTest, TooShort) {
  auto r = probe("short\n");
  // 11 is the exit code of WrongPassword, while the unreadable input above ends with 2.
  EXPECT_EQ(r.code, 11);
  EXPECT_EQ(r.out, "error:Password too short: at least 8 characters are required.\n");
}

}  // namespace
}  // namespace orvex
