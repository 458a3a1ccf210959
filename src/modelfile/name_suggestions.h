#pragma once
// The known names nearest to a name that is not known, for "did you mean ..."
// messages: by edit distance (insertions, deletions, substitutions and swaps of
// neighbours), ignoring case, within about a third of the name's length.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace choicefit::modelfile {

// At most `limit` names, nearest first (ties in the order given).
std::vector<std::string> NearestNames(std::string_view name, std::span<const std::string> known, int limit = 3);

// " (did you mean 'A' or 'B'?)", or "" when no known name is near.
std::string DidYouMean(std::string_view name, std::span<const std::string> known);

}  // namespace choicefit::modelfile
