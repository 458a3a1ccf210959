/*
 * Fits names to the fixed width of the reports and checks that they can still be told apart there.
 * Every name is cut first, then all pairs are compared, and only when no pair clashes are notes
 * added, so a failing table leaves the notes untouched.
 */
#include "model/table_names.h"

#include <algorithm>

#include "common/io_error.h"
#include "model/capacities.h"

namespace choicefit {
namespace {

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string ReportName(std::string_view name) {
  // When the first dropped byte is a UTF-8 continuation byte (10xxxxxx), the cut backs up to that
  // character's start. Nine letters and a two-byte letter make 11 bytes: length goes from 10 to 9,
  // and a blank fills the tenth place.
  std::size_t length = std::min<std::size_t>(name.size(), kNameLength);
  if (length < name.size()) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::string cut(name.substr(0, length));
  cut.resize(kNameLength, ' ');
  return cut;
}

std::vector<std::string> ReportNames(const std::vector<std::string>& names, const std::vector<std::string>& labels,
                                     const LineReader& lines, std::vector<std::string>& notes, std::string_view hint) {
  std::vector<std::string> cut;
  for (const std::string& name : names) cut.push_back(ReportName(name));
  for (std::size_t i = 0; i < cut.size(); ++i) {
    for (std::size_t j = i + 1; j < cut.size(); ++j) {
      if (cut[i] != cut[j]) continue;
      // Equal full names also cut alike, so this test inside the clash only picks the message.
      if (names[i] == names[j]) {
        lines.Fail(labels[i] + " and " + labels[j] + " have the same name: every column needs a name of its own" +
                   std::string(hint));
      }
      lines.Fail(labels[i] + " and " + labels[j] + " are both '" + Trimmed(cut[i]) + "' once cut to the " +
                 std::to_string(kNameLength) + " characters the reports show: make their first " +
                 std::to_string(kNameLength) + " characters differ" + std::string(hint));
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Length counts bytes, not characters. TRAVEL TIME (11 bytes, one blank) gets both phrases and
    // ends with 'TRAVEL TIM'.
    const bool is_cut = names[i].size() > static_cast<std::size_t>(kNameLength);
    const bool has_blanks = names[i].find(' ') != std::string::npos;
    if (!is_cut && !has_blanks) continue;
    std::string note = labels[i] + ": ";
    if (has_blanks) note += "the name holds blanks";
    if (has_blanks && is_cut) note += ", and ";
    if (is_cut) note += "the reports show the name cut to " + std::to_string(kNameLength) + " characters";
    if (!is_cut) note += ", which the reports show as they are";
    note += ": '" + Trimmed(cut[i]) + "'";
    notes.push_back(FormatErrorMessage(lines.Place(), note));
  }
  return cut;
}

}  // namespace choicefit
