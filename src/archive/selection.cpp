/*
 * Decides by its stored name whether an entry is selected, either through patterns with exclusions
 * or through an exact set of names. Each factory fills the members of one mode, and selects looks
 * at exact_ first; a default-built selection has neither and takes every name. Copies share the
 * same constant sets.
 */
#include "archive/selection.h"

#include "util/ascii.h"
#include "util/name_match.h"

namespace orvex {

std::string_view without_trailing_slashes(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return name;
}

EntrySelection::EntrySelection() = default;
EntrySelection::EntrySelection(const EntrySelection&) = default;
EntrySelection& EntrySelection::operator=(const EntrySelection&) = default;
EntrySelection::EntrySelection(EntrySelection&&) noexcept = default;
EntrySelection& EntrySelection::operator=(EntrySelection&&) noexcept = default;
EntrySelection::~EntrySelection() = default;

EntrySelection EntrySelection::patterns(const std::vector<std::string>& names,
                                        const std::vector<std::string>& exclusions) {
  EntrySelection s;
  if (!names.empty()) s.names_ = std::make_shared<const NamePatternSet>(names);
  if (!exclusions.empty()) s.exclusions_ = std::make_shared<const NamePatternSet>(exclusions);
  return s;
}

EntrySelection EntrySelection::exact(EntryNameSet set, bool below_folders) {
  EntrySelection s;
  s.exact_ = std::make_shared<const EntryNameSet>(std::move(set));
  s.below_folders_ = below_folders;
  return s;
}

bool EntrySelection::selects(std::string_view stored_name) const {
  if (exact_) {
    const std::string_view name = without_trailing_slashes(stored_name);
    // The set must hold names without trailing slashes, because the stored name has lost its own
    // before the lookup.
    if (exact_->names.contains(std::string(name))) return true;
    if (!below_folders_) return false;
    // Each folder prefix of the name: "a/b/c" is below "a" and "a/b".
    for (std::size_t i = 0; i < name.size(); ++i) {
      // i > 0 keeps a leading slash from looking up an empty folder name.
      if (name[i] == '/' && i > 0 && exact_->names.contains(std::string(name.substr(0, i)))) return true;
    }
    return false;
  }
  // Exclusions come first, so they win over a matching name pattern.
  if (exclusions_ && exclusions_->matches(stored_name)) return false;
  if (!names_) return true;
  return names_->matches(stored_name);
}

bool EntrySelection::names_given() const { return names_ != nullptr; }

std::size_t EntrySelection::exact_count() const { return exact_ ? exact_->names.size() : 0; }

const std::string& EntrySelection::prefix() const {
  static const std::string NONE;
  return exact_ ? exact_->prefix : NONE;
}

// Cuts by length, so the prefix has to bring its own slash: "Docs/a.txt" with "docs/" gives
// "a.txt". Only ASCII case is ignored. A name no longer than the prefix comes back whole, so a
// name is never cut to nothing.
std::string_view cut_leading_folder(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() <= prefix.size()) return name;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(name[i]) != ascii_lower(prefix[i])) return name;
  }
  return name.substr(prefix.size());
}

}  // namespace orvex
