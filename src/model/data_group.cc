/*
 * Reads and checks the optional DATA group that follows the data file name in the control input,
 * echoes it to the report, and matches names for the tables it describes. ReadDataGroup puts back
 * the first line that is not part of a group, and CheckEndOfControlInput then goes on from there
 * with the same input, so the two run in that order. Alternatives are matched in any case, while
 * column names are matched exactly as written.
 */
#include "model/data_group.h"

#include <cctype>
#include <span>

#include "common/decimal_number.h"
#include "common/io_error.h"

namespace choicefit {
namespace {

// Folds the letters A to Z only and does not depend on the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The result points into `text` and is valid only as long as that is.
std::string_view TrimmedView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// An apostrophe inside the value is doubled, so that it cannot be taken for the closing one:
// O'Hare becomes 'O''Hare'.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += c;
  }
  return quoted + "'";
}

// Raises the errors found once the whole group has been read, each placed at the line where the
// group starts.
class GroupCheck {
 public:
  GroupCheck(const LineReader& input, long line) : input_(input), line_(line) {}

  [[noreturn]] void Fail(const std::string& detail) const {
    ErrorPlace place = input_.Place();
    // By now the input has moved on to the group's end, so its own line number would point there.
    place.line = line_;
    throw IoError(place, "DATA group: " + detail);
  }

  // An empty value counts as missing, so a key written with '' is reported like one left out.
  void Require(const KeywordText& text, std::string_view key, std::string_view form) const {
    if (text.value.empty()) Fail(std::string(key) + " is missing: FORM='" + std::string(form) + "' needs it");
  }
  void Refuse(bool given, std::string_view key, std::string_view form, std::string_view forms) const {
    if (given) {
      Fail(std::string(key) + " does not apply to FORM='" + std::string(form) + "': it is a key of " +
           std::string(forms));
    }
  }

 private:
  const LineReader& input_;
  long line_;
};

}  // namespace

// The sizes are compared first, which keeps b[i] in range. Blanks count, so callers trim where
// these should not matter.
bool SameTextAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Returns the alternative's number from 1, or 0 when nothing matches. Names go before numbers:
// with the names '2' and '1', the text 2 gives alternative 1.
int MatchAlternative(std::string_view text, const std::vector<std::string>& names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    // As written, the usual case; the first character turns most names away.
    if (!text.empty() && !names[k].empty() && text[0] == names[k][0] && text == names[k]) {
      return static_cast<int>(k + 1);
    }
  }
  const std::string_view t = TrimmedView(text);
  // At most one name can match here when the names come from ReadDataGroup, which refuses names
  // alike but for case and outer blanks.
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (SameTextAnyCase(t, TrimmedView(names[k]))) return static_cast<int>(k + 1);
  }
  double value = 0;
  // The range is tested before the conversion to int, which is undefined for values an int cannot
  // hold. Comparing with the converted value refuses fractions: 2.5 becomes 2, differs and gives
  // 0.
  if (!t.empty() && ParseDecimalNumber(t, 0, false, value) == DecimalStatus::kOk && value >= 1 &&
      value <= static_cast<double>(names.size()) && value == static_cast<double>(static_cast<int>(value))) {
    return static_cast<int>(value);
  }
  return 0;
}

DataDeclaration ReadDataGroup(FreeFormReader& input, const RunSettings& settings) {
  DataDeclaration declaration;
  // Set before the search for the group, so that it holds even when the input has none.
  declaration.nwt = settings.nwt;
  LineReader& lines = input.lines();
  while (lines.ReadLine()) {
    if (TrimmedView(lines.line()).empty()) continue;
    if (!StartsKeywordGroup(lines.line(), "DATA")) {
      // The first line that is not blank decides: a DATA group further down is not looked for
      // here, and CheckEndOfControlInput refuses it.
      lines.UnreadLine();
      return declaration;
    }
    declaration.given = true;
    declaration.line = lines.line_number();
    break;
  }
  if (!declaration.given) return declaration;

  KeywordGroupScanner scanner(lines, "DATA");
  // The loop above has already read the line that opens the group, so the scanner must begin on it
  // and not on the next.
  scanner.StartOnCurrentLine();
  DataGroup& g = declaration.group;
  ReadKeywordGroup(scanner, std::span<const DataGroupKey>(kDataGroupKeys), g, input.warnings());

  const GroupCheck check(lines, declaration.line);
  // Without FORM the group describes a plain table of fields, as if there were no group.
  std::string form = g.form.value.empty() ? "FIELDS" : g.form.value;
  for (char& c : form) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (form == "FIELDS") {
    declaration.form = DataForm::kFields;
  } else if (form == "CHOICE") {
    declaration.form = DataForm::kChoiceColumn;
  } else if (form == "LONG") {
    declaration.form = DataForm::kLong;
  } else {
    check.Fail("FORM=" + Quoted(g.form.value) + " is not a form: 'FIELDS', 'CHOICE' or 'LONG'");
  }
  // Stored in capitals and with the default filled in, so the echo shows the form in effect. The
  // message above still quotes it as typed.
  g.form.value = form;

  // Keys of the other forms are refused, not ignored, since their presence suggests that another
  // FORM was meant.
  if (declaration.form == DataForm::kFields) {
    const std::string_view keys = "FORM='CHOICE' and FORM='LONG'";
    check.Refuse(!g.altnames.empty(), "ALTNAMES", form, keys);
    check.Refuse(!g.choice.value.empty(), "CHOICE", form, keys);
    check.Refuse(!g.avail.empty(), "AVAIL", form, "FORM='CHOICE'");
    check.Refuse(!g.id.value.empty(), "ID", form, "FORM='LONG'");
    check.Refuse(!g.alt.value.empty(), "ALT", form, "FORM='LONG'");
    return declaration;
  }

  const auto count = static_cast<std::size_t>(settings.nalt);
  if (g.altnames.empty()) {
    check.Fail("ALTNAMES is missing: FORM='" + form + "' needs the names of the NALT = " +
               std::to_string(settings.nalt) + " alternatives, in alternative order");
  }
  if (g.altnames.size() != count) {
    check.Fail("ALTNAMES gives " + std::to_string(g.altnames.size()) + " names where NALT = " +
               std::to_string(settings.nalt) + " alternatives are named");
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (TrimmedView(g.altnames[k]).empty()) check.Fail("ALTNAMES: name " + std::to_string(k + 1) + " is blank");
    // Compares each name with those before it by the rule MatchAlternative uses. Of 'Bus' and
    // 'bus', a value BUS would otherwise always go to the first.
    for (std::size_t m = 0; m < k; ++m) {
      if (SameTextAnyCase(TrimmedView(g.altnames[k]), TrimmedView(g.altnames[m]))) {
        check.Fail("ALTNAMES: names " + std::to_string(m + 1) + " (" + Quoted(g.altnames[m]) + ") and " +
                   std::to_string(k + 1) + " (" + Quoted(g.altnames[k]) +
                   ") are alike: the values of the data are matched against the names in any case");
      }
    }
  }
  check.Require(g.choice, "CHOICE", form);
  // Pairs of key and column name for the check for repeats below. They are views of strings held
  // in the declaration, which stay unchanged until the check is done.
  std::vector<std::pair<std::string_view, std::string_view>> columns = {{"CHOICE", g.choice.value}};
  if (declaration.form == DataForm::kChoiceColumn) {
    check.Refuse(!g.id.value.empty(), "ID", form, "FORM='LONG'");
    check.Refuse(!g.alt.value.empty(), "ALT", form, "FORM='LONG'");
    // AVAIL may be left out, but once given it needs one column per alternative.
    if (!g.avail.empty() && g.avail.size() != count) {
      check.Fail("AVAIL names " + std::to_string(g.avail.size()) + " columns where NALT = " +
                 std::to_string(settings.nalt) + " are expected, one per alternative");
    }
    for (const std::string& column : g.avail) columns.emplace_back("AVAIL", column);
  } else {
    check.Refuse(!g.avail.empty(), "AVAIL", form, "FORM='CHOICE' (in a long table an alternative without a row "
                                                  "is not available)");
    check.Require(g.id, "ID", form);
    check.Require(g.alt, "ALT", form);
    columns.emplace_back("ID", g.id.value);
    columns.emplace_back("ALT", g.alt.value);
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Compared as written, in line with FindDataGroupColumn, so 'Id' and 'ID' count as two
      // columns.
      if (columns[i].second == columns[j].second) {
        check.Fail(std::string(columns[j].first) + " and " + std::string(columns[i].first) + " both name column " +
                   Quoted(columns[i].second) + ": each key names a column of its own");
      }
    }
  }
  return declaration;
}

void CheckEndOfControlInput(FreeFormReader& input, const DataDeclaration& declaration) {
  LineReader& lines = input.lines();
  const std::string after = declaration.given ? "after the DATA group (line " + std::to_string(declaration.line) + ")"
                                              : "after the data file name";
  bool warned = false;
  // Goes on after the warning, because a group further down must still stop the run; the warning
  // itself is given once, for the first line of plain text.
  while (lines.ReadLine()) {
    const std::string_view line = TrimmedView(lines.line());
    if (line.empty()) continue;
    // Starts behind the first character, which may be & or $. For "&DATA FORM=" end becomes 5 and
    // the name is &DATA; for "& x" it stays 1 and the line is taken as text.
    std::size_t end = 1;
    while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) ++end;
    const std::string name(line.substr(0, end));
    // & or $ and a name start a group; a stray &END or $END is only text.
    if ((line[0] == '&' || line[0] == '$') && end > 1 && !SameTextAnyCase(name.substr(1), "END")) {
      if (StartsKeywordGroup(line, "DATA")) {
        lines.Fail(declaration.given ? "a second DATA group: the first started on line " +
                                           std::to_string(declaration.line) + "; give one DATA group"
                                     : "this DATA group comes after other lines: it must follow the data file name "
                                       "directly");
      }
      lines.Fail("'" + name + "' is not a group of the control input: the only group after the data file name is "
                 "the DATA group (&DATA ... /)" + (declaration.given ? ", given on line " +
                                                                          std::to_string(declaration.line)
                                                                    : std::string()));
    }
    if (!warned && input.warnings() != nullptr) {
      input.warnings()->Warn(lines.Place(), "the control input goes on " + after + ": '" +
                                                std::string(line.substr(0, 40)) + (line.size() > 40 ? "..." : "") +
                                                "' and what follows are not read");
      warned = true;
    }
  }
}

// Goes through the same key table that ReadDataGroup reads with, so the keys come out in that
// table's order and a key added there is echoed too.
void WriteDataGroupEcho(TextChannel& report, const DataDeclaration& declaration) {
  if (!declaration.given) return;
  const auto line = [&](const std::string& text) { report.WriteFreeForm(Values(text)); };
  line("&DATA");
  for (const DataGroupKey& key : kDataGroupKeys) {
    // A key's member is either a single text or a list of texts, and the visit picks the way to
    // write it.
    std::visit(
        [&](auto member) {
          const auto& value = declaration.group.*member;
          std::string text = std::string(key.name) + "=";
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, KeywordText>) {
            // Leaves only the lambda: a key without a value is skipped and the loop goes on to the
            // next.
            if (value.value.empty()) return;
            text += Quoted(value.value) + ",";
          } else {
            if (value.empty()) return;
            // Every element ends with a comma, the last one too, as in ALTNAMES='Car','Bus',.
            for (const std::string& element : value) text += Quoted(element) + ",";
          }
          line(text);
        },
        key.member);
  }
  line("/");
}

}  // namespace choicefit

namespace choicefit {

// Returns the column's index from 0. When no header name is equal to the letter, it ends in
// lines.Fail with whatever helps to find the mistake.
std::size_t FindDataGroupColumn(const std::vector<std::string>& header, std::string_view key,
                                const std::string& column, const LineReader& lines) {
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == column) return c;
  }
  std::string detail = "the DATA group's " + std::string(key) + " names column " + Quoted(column) +
                       ", which the header does not hold";
  // Only serves the message: a name differing in case alone is pointed out, with its column
  // counted from 1, but not accepted.
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (SameTextAnyCase(header[c], column)) {
      detail += " (column " + std::to_string(c + 1) + " is " + Quoted(header[c]) + ": names are matched as written)";
      lines.Fail(detail);
    }
  }
  // With no near match, the message lists the header's names to choose from.
  detail += " (columns:";
  for (const std::string& name : header) detail += " " + Quoted(name);
  lines.Fail(detail + ")");
}

}  // namespace choicefit
