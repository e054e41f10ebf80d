/*
 * Chooses the password for a new archive. choose_new_password tries the command line, then
 * ORVEX_PASSWORD, then the console, where a terminal is prompted twice and redirected input is
 * read once. An empty console entry leads to a generated password, which is shown before it is
 * returned. Passwords that come from the user end in accept, which applies the minimum length.
 * Console reads write directly into a Password's storage, and its length has to be set afterwards
 * before the text is used.
 */
#include "cli/new_password.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/system.h"
#include "util/utf8.h"

namespace orvex {
namespace {

CommandError read_failure(const IoError& e) {
  // Ctrl+C or a termination signal at the prompt ends the add as a cancel.
  if (e.cancelled) return cancelled_error();
  return command_error(ErrorClass::Fatal, fmt::format("Cannot read password: {}", e.text()));
}

using Chosen = std::variant<std::optional<Password>, CommandError>;

// Lets the console write typed text directly into the Password, with no copy in between. The span
// is valid only while p lives, and its size bounds the input.
std::span<char> char_storage(Password& p) {
  auto s = p.storage();
  return {reinterpret_cast<char*>(s.data()), s.size()};
}

// The single place where the minimum length is enforced for given, environment and typed
// passwords; a failure returns the error and drops the password.
Chosen accept(Password password) {
  if (auto e = check_password_length(password_text(password))) return std::move(*e);
  return std::optional<Password>(std::move(password));
}

Chosen generated(ConsolePort& console) {
  auto pw = generate_password();
  if (auto* e = std::get_if<CommandError>(&pw)) return std::move(*e);
  Password& password = std::get<Password>(pw);
  // The block is built from a view of password, so password is moved out only after the block has
  // been written.
  SecretBuffer block = generated_password_block(password_text(password));
  // A password nobody could read would lock the archive for good.
  if (Status shown = console.write_stdout({reinterpret_cast<const char*>(block.data()), block.size()}); !shown)
    return to_command_error(std::move(shown).error(), "Write error");
  return std::optional<Password>(std::move(password));
}

// Strips the line ends that a redirected input may leave on its one line.
std::size_t without_line_end(std::string_view s) {
  // "abc\r\n" goes from 5 to 3; a line of nothing but line ends becomes 0 and so counts as empty.
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == '\n')) --n;
  return n;
}

// End of input (Ctrl+D) at a prompt counts as an empty entry, not as a failure.
Result<std::size_t> entry_length(Result<std::size_t> read) {
  if (!read && read.error().kind == IoErrorKind::UnexpectedEof) return std::size_t(0);
  return read;
}

// The length is checked only after both entries, by accept. Ctrl+D at the second prompt gives an
// empty entry, which then fails as a mismatch.
Chosen from_terminal(ConsolePort& console) {
  (void)console.write_stderr(
      fmt::format("Encrypted archive: choose a password (min. {} characters).\n", MIN_PASSWORD_CHARS));
  (void)console.write_stderr("Press ENTER on an empty line to generate a random password.\n");
  Password first;
  auto n1 = entry_length(console.read_secret_line("Enter password: ", char_storage(first)));
  if (!n1) return read_failure(n1.error());
  // The read fills only the storage; until this call the Password does not know how much of it is
  // text.
  first.set_length(*n1);
  // Leaves before the repeat prompt, since there is nothing to confirm.
  if (first.empty()) return generated(console);
  Password second;
  auto n2 = entry_length(console.read_secret_line("Repeat password: ", char_storage(second)));
  if (!n2) return read_failure(n2.error());
  second.set_length(*n2);
  if (password_text(first) != password_text(second))
    return command_error(ErrorClass::WrongPassword, "Passwords do not match.");
  if (!is_valid_utf8(password_text(first)))
    return read_failure(io_error(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  return accept(std::move(first));
}

// Nobody is there to prompt or to ask for a repeat, so one line is read with an empty prompt and
// taken as it is.
Chosen from_redirected_input(ConsolePort& console) {
  Password line;
  auto n = console.read_secret_line("", char_storage(line));
  if (!n) {
    // End of input is an empty answer; anything else is a failure to read.
    if (n.error().kind == IoErrorKind::UnexpectedEof) return generated(console);
    return read_failure(n.error());
  }
  line.set_length(without_line_end(std::string_view(char_storage(line).data(), *n)));
  if (!is_valid_utf8(password_text(line)))
    return read_failure(io_error(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  // Tested after the line ends are stripped, so a bare line feed also gives a generated password.
  if (line.empty()) return generated(console);
  return accept(std::move(line));
}

}  // namespace

// Counts characters, not bytes: a letter stored in two bytes counts once. Exactly the minimum is
// enough.
std::optional<CommandError> check_password_length(std::string_view text) {
  if (utf8_char_count(text) >= MIN_PASSWORD_CHARS) return std::nullopt;
  return command_error(ErrorClass::WrongPassword,
                       fmt::format("Password too short: at least {} characters are required.", MIN_PASSWORD_CHARS));
}

// Draws four random bytes for each character until GENERATED_PASSWORD_CHARS are stored; a rejected
// draw leaves count unchanged. The raw bytes are wiped on both ways out because the characters can
// be worked out from them.
CommandResult<Password> generate_password() {
  // 2^32 - 32 is the largest multiple of 56 below 2^32: values from it on are
  // drawn again so that every character is uniform.
  constexpr std::uint64_t LIMIT = (std::uint64_t(1) << 32) - 32;
  // Stops the build if the alphabet changes to a size that does not divide LIMIT, which would make
  // some characters likelier than others.
  static_assert(LIMIT % PASSWORD_ALPHABET.size() == 0);
  Password out;
  std::size_t count = 0;
  std::array<std::uint8_t, 4> raw{};
  while (count < GENERATED_PASSWORD_CHARS) {
    auto st = platform::random_bytes(raw);
    if (!st) {
      secure_wipe(raw.data(), raw.size());
      return command_error(ErrorClass::Fatal, fmt::format("Cannot generate a password: {}", st.error().text()));
    }
    // Little-endian: bytes 100, 1, 0, 0 give 100 + 256 = 356, and 356 % 56 = 20 picks the
    // alphabet's character at index 20.
    std::uint32_t v = std::uint32_t(raw[0]) | std::uint32_t(raw[1]) << 8 | std::uint32_t(raw[2]) << 16 |
                      std::uint32_t(raw[3]) << 24;
    if (v >= LIMIT) continue;
    out.storage()[count++] = std::uint8_t(PASSWORD_ALPHABET[v % PASSWORD_ALPHABET.size()]);
  }
  secure_wipe(raw.data(), raw.size());
  out.set_length(count);
  return out;
}

// The parts are views, so password has to stay alive until the copy is made. It goes into a
// SecretBuffer and not a std::string because the block contains the password in plain text.
SecretBuffer generated_password_block(std::string_view password) {
  static constexpr std::string_view RULE = "==============================================================";
  static_assert(RULE.size() == 62);
  const std::string_view parts[] = {
      "\n",
      RULE,
      "\n No password supplied - a random password was generated:\n\n     ",
      password,
      "\n\n Copy it NOW and keep it safe. Without it the archive can\n NEVER be opened - there is no recovery.\n",
      RULE,
      "\n\n",
  };
  // Sums the same parts that are appended below, so the size given to the buffer always matches
  // its content.
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  SecretBuffer block(total);
  for (auto p : parts) block.append({reinterpret_cast<const std::uint8_t*>(p.data()), p.size()});
  return block;
}

// The first source that applies decides. A password that is given but too short is an error and
// does not fall through to the next source.
Chosen choose_new_password(const PasswordChoice& choice, ConsolePort& console) {
  using K = PasswordChoice::Kind;
  if (choice.kind == K::NotGiven) return std::optional<Password>();
  if (choice.kind == K::Given && !choice.text.empty()) return accept(Password::from_text(choice.text));

  // Also reached by a -p without text. An empty or non-UTF-8 value is passed over and the console
  // is asked, while one that is too short ends in an error.
  if (auto env = platform::env_get("ORVEX_PASSWORD")) {
    Password value = Password::from_text(*env);
    // Wiped only after from_text has read it; this clears the copy, not the environment itself.
    secure_wipe(env->data(), env->size());
    if (!value.empty() && is_valid_utf8(password_text(value))) return accept(std::move(value));
  }
  // Taken only once the console is needed, so the sources above never wait for it. It is held
  // until return, which keeps both prompts and the generated block together.
  std::lock_guard<std::mutex> lock(CONSOLE_INPUT_LOCK);
  if (console.stdin_is_terminal()) return from_terminal(console);
  return from_redirected_input(console);
}

}  // namespace orvex
