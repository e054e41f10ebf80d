// Test helper: chooses a new-archive password the way the add command does and
// prints the outcome, so the tests can drive it through a real standard input.
#include <string>

#include "cli/new_password.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  using namespace orvex;
  PasswordChoice choice;
  std::string mode = argc > 1 ? argv[1] : "ask";
  if (mode == "ask") choice.kind = PasswordChoice::Kind::Ask;
  auto r = choose_new_password(choice);
  if (auto* e = std::get_if<CommandError>(&r)) {
    (void)platform::write_stdout("error:" + e->message + "\n");
    return exit_code_of(e->error_class);
  }
  auto& p = std::get<std::optional<Password>>(r);
  (void)platform::write_stdout(p ? "password:" + std::string(password_text(*p)) + "\n" : std::string("none\n"));
  return 0;
}
