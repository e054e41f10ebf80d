// Which entries of an archive an operation works on, as a value.
//
// Two rules exist. The console's: name patterns and exclusions by the
// entry-name matcher (wildcards, ASCII case folded, a name also selecting its
// last component and everything under a folder of that name; no escape
// character, so "a[1].txt" is a pattern). The windows': an EntryNameSet of
// exact stored names, byte for byte and case-sensitive, optionally also
// standing for everything below each name as a folder. Pure values, safe to
// share between threads once built.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvex {

class NamePatternSet;

// Exact entry names as the archive stores them ('/' separators, no trailing
// '/'), and the leading folder that extraction cuts off output names.
struct EntryNameSet {
  // Empty, or a folder path ending in '/' (for example "Photos/2019/").
  std::string prefix;
  std::unordered_set<std::string> names;
};

// Drops the trailing '/' characters of a stored name (folders are stored so).
std::string_view without_trailing_slashes(std::string_view name);

class EntrySelection {
 public:
  // Everything.
  EntrySelection();
  // The console's rule: exclusions first (any match deselects), then names
  // (none given selects all).
  static EntrySelection patterns(const std::vector<std::string>& names, const std::vector<std::string>& exclusions);
  // Exact names. With below_folders, a name n also selects every entry whose
  // name starts with n followed by '/' (the delete of chosen folders); without
  // it only the named entries themselves (extract, view). Empty selects nothing.
  static EntrySelection exact(EntryNameSet set, bool below_folders);

  EntrySelection(const EntrySelection&);
  EntrySelection& operator=(const EntrySelection&);
  EntrySelection(EntrySelection&&) noexcept;
  EntrySelection& operator=(EntrySelection&&) noexcept;
  ~EntrySelection();

  bool selects(std::string_view stored_name) const;
  // True for pattern selections that were given names: a run that then
  // selects nothing reports "No files in the archive match the given names".
  bool names_given() const;
  bool is_exact() const { return exact_ != nullptr; }
  // Exact selections: the number of names (an extraction that has dealt with
  // that many chosen entries may stop early) and the leading folder to cut.
  std::size_t exact_count() const;
  const std::string& prefix() const;

 private:
  std::shared_ptr<const NamePatternSet> names_;
  std::shared_ptr<const NamePatternSet> exclusions_;
  std::shared_ptr<const EntryNameSet> exact_;
  bool below_folders_ = false;
};

// Cuts prefix off name when name is longer and starts with it, ASCII letters
// compared without case and every other byte exactly; otherwise name whole.
std::string_view cut_leading_folder(std::string_view name, std::string_view prefix);

}  // namespace orvex
