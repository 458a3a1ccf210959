/*
 * Ranks known names by edit distance to an unknown one and words the closest as a question to
 * append to an error message. DidYouMean relies on NearestNames, which scores each candidate with
 * Distance and drops those out of reach.
 */
#include "modelfile/name_suggestions.h"

#include <algorithm>
#include <cctype>

namespace choicefit::modelfile {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance, case ignored.
int Distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // Three rows are enough: a swap of neighbours looks two rows back, the other edits one.
  std::vector<int> prev2(m + 1), prev(m + 1), row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + cost});
      // A swap costs 1 where two substitutions would cost 2: "tiem" is at distance 1 from "time".
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
        row[j] = std::min(row[j], prev2[j - 2] + 1);
      }
    }
    prev2 = prev;
    prev = row;
  }
  return prev[m];
}

}  // namespace

std::vector<std::string> NearestNames(std::string_view name, std::span<const std::string> known, int limit) {
  // Short names still get a reach of 2; a name of 12 characters gets 4.
  const int reach = std::max(2, static_cast<int>(name.size()) / 3);
  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t k = 0; k < known.size(); ++k) {
    const int d = Distance(name, known[k]);
    if (d <= reach) scored.emplace_back(d, k);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (const auto& [d, k] : scored) {
    if (static_cast<int>(out.size()) == limit) break;
    // A name listed twice is offered once and does not use up the limit.
    if (std::find(out.begin(), out.end(), known[k]) == out.end()) out.push_back(known[k]);
  }
  return out;
}

std::string DidYouMean(std::string_view name, std::span<const std::string> known) {
  const std::vector<std::string> near = NearestNames(name, known);
  if (near.empty()) return "";
  std::string text = " (did you mean ";
  for (std::size_t k = 0; k < near.size(); ++k) {
    // Three names read 'A', 'B' or 'C'.
    if (k > 0) text += k + 1 == near.size() ? " or " : ", ";
    text += "'" + near[k] + "'";
  }
  return text + "?)";
}

}  // namespace choicefit::modelfile
