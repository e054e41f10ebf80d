// The records of the browser's one open dialog (BrowserModal): password
// prompt, extract options, delete confirmation, viewer, message, about and the
// "Open anyway?" question. The screens edit them in place on the window
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ops/ops.h"
#include "crypto/secret.h"
#include "orview/view.h"

namespace orvex::orview {

// ---- modal and viewer records -------------------------------------------------------

enum class ExistsMode : std::uint8_t { Replace = 0, KeepBoth = 1, Skip = 2 };
ExistsMode exists_mode_from_setting(const std::optional<std::string>& value);
std::string_view exists_mode_setting(ExistsMode mode);
OverwriteMode overwrite_of(ExistsMode mode);

struct ExtractDialog {
  std::string destination;
  std::optional<std::vector<NodeIndex>> rows;  // none: the whole archive
  bool keep_folders = true;
  bool show_when_done = true;
  ExistsMode if_exists = ExistsMode::KeepBoth;
};

struct ViewerRow {
  std::uint64_t start = 0;
  std::uint32_t line = 0;
  std::uint64_t end = 0;
};

struct ViewerState {
  std::string title;
  std::vector<std::uint8_t> bytes;
  std::string find_text;
  std::vector<std::uint64_t> matches;
  std::string last_query;
  std::vector<ViewerRow> rows;
  std::optional<std::string> text;  // none: binary content
  NodeIndex node = 0;
  std::uint64_t total_size = 0;
  std::uint64_t current_match = 0;
  std::uint64_t wrap_columns = 0;
  float scroll = 0;
  bool truncated = false;
  bool hex = false;
  bool wrap = false;
  bool scroll_to_match = false;
};

// The viewer's text of an entry's bytes, or none for binary content.
std::optional<std::string> prepare_viewer_text(const std::vector<std::uint8_t>& bytes, bool truncated);

namespace modal {
struct None {};
struct PasswordPrompt {
  std::string archive_path;
  Password password;  // edited in place by the field
  std::optional<std::string> error;
};
struct DeleteConfirm {
  std::vector<NodeIndex> rows;
};
struct Message {
  std::string title;
  std::string text;
  bool success = false;
};
struct About {};
// "Open" on a file that could run something: asks first, naming the file.
struct ConfirmOpen {
  NodeIndex node = 0;
  std::string text;
};
}  // namespace modal

using BrowserModal = std::variant<modal::None, modal::PasswordPrompt, ExtractDialog, modal::DeleteConfirm,
                                  std::unique_ptr<ViewerState>, modal::Message, modal::About, modal::ConfirmOpen>;

}  // namespace orvex::orview
