// Entry-name matching: whether a name or wildcard pattern from the command line
// selects an entry stored in an archive (UTF-8 names, '/' between folders).
// The rule is shared by extraction, listing, printing and deletion; the add scan
// uses name_matches alone to drop excluded paths. Pure functions, no state.
#pragma once

#include <string>
#include <string_view>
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

}  // namespace orvex
