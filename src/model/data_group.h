#pragma once
// The optional DATA group, on the lines after the data file name: how a table
// with a header row holds the choices.
//   FORM='FIELDS'  (default) the variables, then one choice field per alternative
//   FORM='CHOICE'  wide: one column holding the chosen alternative (CHOICE), and
//                  optionally one availability column per alternative (AVAIL)
//   FORM='LONG'    one row per observation and alternative: ID, ALT, CHOICE
// ALTNAMES names the NALT alternatives in alternative order; a value of the
// choice column or the alternative column is one of these names, in any case, or
// an alternative number 1..NALT.
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/free_form_reader.h"
#include "common/keyword_group.h"
#include "common/run_settings.h"
#include "common/text_channel.h"

namespace choicefit {

enum class DataForm { kFields, kChoiceColumn, kLong };

// The group as written.
struct DataGroup {
  KeywordText form;
  std::vector<std::string> altnames;
  KeywordText choice;
  std::vector<std::string> avail;
  KeywordText id;
  KeywordText alt;
};

struct DataGroupKey {
  std::string_view name;
  std::variant<KeywordText DataGroup::*, std::vector<std::string> DataGroup::*> member;
};

// In the order of the echo.
inline constexpr std::array<DataGroupKey, 6> kDataGroupKeys = {{
    {"FORM", &DataGroup::form},
    {"ALTNAMES", &DataGroup::altnames},
    {"CHOICE", &DataGroup::choice},
    {"AVAIL", &DataGroup::avail},
    {"ID", &DataGroup::id},
    {"ALT", &DataGroup::alt},
}};

// How the data file holds the choices: the group read and checked, or the
// fields form when the control input has no group.
struct DataDeclaration {
  bool given = false;  // the control input holds a DATA group
  long line = 0;       // of standard input, where the group starts
  DataForm form = DataForm::kFields;
  DataGroup group;
  int nwt = 0;  // the weight variable of the MODEL group: a long table checks it is present
};

// Reads the group when the next line that is not blank starts it (&DATA or
// $DATA); otherwise reads nothing more that matters (the lines after the data
// file name were never read). Checks the group against NALT: a known FORM;
// ALTNAMES given for CHOICE and LONG, NALT of them, no two alike (in any case);
// CHOICE given for CHOICE and LONG; AVAIL, when given, NALT columns (CHOICE
// only); ID and ALT given for LONG (and only there); no column named twice.
// Throws IoError naming standard input, the line and the key.
DataDeclaration ReadDataGroup(FreeFormReader& input, const RunSettings& settings);

// The rest of the control input after the data file name and the DATA group,
// which no part of the run reads: a line that starts a keyword group (& or $ and a
// name other than END: a second DATA group, or a group of another or misspelt
// name) is an error naming its line,
// as it was surely meant to be read; any other text is a warning naming the first
// line of it, since a stored control input may carry notes at its end.
void CheckEndOfControlInput(FreeFormReader& input, const DataDeclaration& declaration);

// The group written back in its keyword form: FORM, then every key given.
void WriteDataGroupEcho(TextChannel& report, const DataDeclaration& declaration);

// Alternative 1..names.size() whose name `text` is (in any case, blanks around
// ignored), or whose number it is (a whole number 1..names.size()); 0 for none.
int MatchAlternative(std::string_view text, const std::vector<std::string>& names);

// Whether `a` and `b` are the same text in any case (ASCII letters).
bool SameTextAnyCase(std::string_view a, std::string_view b);

}  // namespace choicefit

namespace choicefit {

// The 0-based index of the header column `column` that the DATA group's `key`
// names (the name as written, quotes removed). Throws the IoError of `lines` (the
// header line) when the header has no such column.
std::size_t FindDataGroupColumn(const std::vector<std::string>& header, std::string_view key,
                                const std::string& column, const LineReader& lines);

}  // namespace choicefit
