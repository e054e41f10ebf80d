// Entry-name matching: whether a name or wildcard pattern from the command line
// selects an entry stored in an archive (UTF-8 names, '/' between folders).
// The rule is shared by extraction, listing, printing and deletion; the add scan
// uses name_matches alone to drop excluded paths. Pure functions, no state.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvex {

// True when pattern selects name: the whole name by the wildcard rules, its last
// component when the pattern has no '/', or everything under a folder of that
// name. '\' counts as '/'; ASCII letters match either case; an empty pattern
// matches everything. An invalid pattern (three stars in a row, '**' inside a
// longer component, '[' without a closing ']') is compared as plain bytes.
bool name_matches(std::string_view pattern, std::string_view name);

// Exclusions first (any match deselects), then names (none given selects all).
bool entry_selected(std::string_view name, const std::vector<std::string>& names,
                    const std::vector<std::string>& exclusions);

// A list of patterns compiled once: matches(name) is true when any pattern
// selects name by name_matches. Patterns without wildcard characters are
// looked up in hash sets (the whole name, its last component, each folder
// prefix, ASCII case folded as the matcher does), so a long list of plain
// names costs about one lookup per name component instead of one match per
// pattern.
class NamePatternSet {
 public:
  explicit NamePatternSet(const std::vector<std::string>& patterns);
  bool matches(std::string_view name) const;
  bool empty() const { return count_ == 0; }

 private:
  std::size_t count_ = 0;
  bool match_all_ = false;                      // an empty pattern
  std::unordered_set<std::string> plain_;       // folded, any plain pattern
  std::unordered_set<std::string> plain_last_;  // folded, plain patterns without '/'
  std::vector<std::string> wild_;               // the rest, matched one by one
};

}  // namespace orvex
