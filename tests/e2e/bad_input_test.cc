// Bad input run through the real program. Every case must end with a non-zero
// exit and no crash signal, one message on standard error that names the channel
// (and its file and line where known) and what was wrong, no scratch file left in
// the private temporary directory, and the starting-values file, which each case
// puts in place beforehand, byte for byte as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/edited_decks.h"
#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

// Greene's conditional logit on the TravelMode data; line numbers in the
// expected messages count from its first line.
const std::string kLogitDeck = R"(mnl.start
&MODEL NOPT=1, NLIST=0, NSTEP=500, EPSI=1.0D-9, WGHT=0.1,
       NVAX=19, NWT=1, NALT=4, NDV=4, NSV=2,1,1,0, NGV=2,
       INIT=0, NCON=0, NLAM=0, NFL=0,
       NPRINT=3, NELAST=1, NMRS=1, NRES=5, NCOR=1, NSCALE=0,
       NREAD=210, NPRED=0, NAMEVT='MNL', NUMVT=1, NAMEDEP='MODE' /
ALTERNATIVE-SPECIFIC COLUMNS: CODE, THEN VARIABLE NUMBERS
1 1 18
2 1
3 1
4
GENERIC COLUMNS: GC, TTME
3 2
7 6
11 10
15 14
LISTED DUMMIES: COUNT
0
SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS
1
18
COST VARIABLE OF EACH ALTERNATIVE
3 7 11 15
DATA FILE
travelmode.dat
)";


// Put in place as mnl.start before each run and compared with the file afterwards, so a failed run
// that rewrote or truncated the file shows as a difference. The leading blank and the closing
// newline belong to the compared bytes.
const std::string kKnownStartingValues = " -283.5 5.5 0.0125 3.75 3.125 -0.015 -0.09625\n";

// The lines of `text` up to and including the first line that starts with `last`.
std::string LinesThrough(const std::string& text, const std::string& last) {
  // The newline put before `last` ties the match to the start of a line, so "2 1" cannot match
  // inside "12 1". What follows `last` on its line is free: "SOCIO" finds the whole heading line.
  // `at` ends up on the newline before the matched line, not on the line's first character.
  std::size_t at = text.rfind('\n' + last, text.find('\n' + last));
  // The first line has no newline before it, so the search above cannot see it and it is compared
  // on its own.
  if (text.compare(0, last.size(), last) == 0) at = 0;
  if (at == std::string::npos) {
    // A prefix that matches nothing is a mistake in the catalogue. The failure is recorded without
    // stopping the test, and the uncut text goes back so that the remaining cases still run.
    ADD_FAILURE() << "no line starts with '" << last << "'";
    return text;
  }
  // The search starts behind the newline at `at`, so it finds the one that ends the matched line,
  // and + 1 keeps that newline in the result. The matched line must end in a newline: without one
  // npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find('\n', at + 1) + 1);
}

// Puts another layout line on top of the TravelMode data and leaves the lines below it as they
// are, so a case sees the effect of the layout alone.
std::string DataWithFirstLine(const std::string& first_line) {
  const std::string data = ReadFile(SourcePath("examples/travelmode/travelmode.dat"));
  return first_line + data.substr(data.find('\n'));
}

// travelmode.dat as a comma-separated table with a header row: 19 variables and the
// 4 choice fields, 23 values to an observation (three lines of the fixed layout).
std::string TravelModeTable() {
  // One stream serves both loops: the first takes the five head lines with getline, the second
  // goes on from there value by value.
  std::istringstream lines(ReadFile(SourcePath("examples/travelmode/travelmode.dat")));
  std::string line;
  std::string names;
  // `head <= 5` is tested before getline, so the loop ends without taking the first line of data
  // from the stream.
  for (int head = 1; head <= 5 && std::getline(lines, line); ++head) {
    for (std::size_t at = 0; head > 1 && at < line.size(); at += 10) {
      std::string name = line.substr(at, 10);
      // Removes the blanks that pad a name to ten characters. For a piece that is all blank, npos
      // + 1 is 0 and the whole piece is erased.
      name.erase(name.find_last_not_of(' ') + 1);
      // The comma goes before each name except the first, so the header has no trailing comma that
      // would count as one more column.
      names += (names.empty() ? "" : ",") + name;
    }
  }
  std::string table = names + "\n";
  int count = 0;
  // Values are taken as text, so '1.00' stays '1.00' and the messages can quote it. The count is
  // raised before the test: values 1 to 22 are followed by a comma and the 23rd by a newline,
  // which closes the row whatever the line breaks of the fixed layout were. This relies on blanks
  // between neighbouring fields.
  for (std::string value; lines >> value;) table += value + (++count % 23 == 0 ? "\n" : ",");
  return table;
}

// `table` with line `line` (from 1) replaced by what `change` makes of it.
template <class Change>
std::string WithLine(const std::string& table, int line, Change change) {
  // `at` moves to the first character of the wanted line, one newline for each line before it. The
  // line must exist: past the last newline find gives npos, and npos + 1 wraps back to 0.
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) at = table.find('\n', at) + 1;
  // `change` gets the line without its newline, which stays in the part from `end` on. A line
  // changed to "DROP" therefore takes up five characters with its newline, the length that the
  // weight-row case cuts out again. The line must end in a newline, since substr(npos) throws.
  const std::size_t end = table.find('\n', at);
  return table.substr(0, at) + change(table.substr(at, end - at)) + table.substr(end);
}

// `text` with the character at `line`, `column` (both from 1) replaced by `c`.
std::string WithCharacter(std::string text, int line, std::size_t column, char c) {
  // Finds the line as WithLine does, but works on the copy passed by value, so the caller's text
  // is untouched.
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) at = text.find('\n', at) + 1;
  text[at + column - 1] = c;
  return text;
}

// The 121st parameter: GENERALIZED DOGIT over 10 alternatives has 90 thetas,
// beside 10 specific and 21 generic columns.
std::string Deck121Parameters() {
  // The 10 + 21 = 31 columns stay below the limit of 80, so it is the parameter count, 31 + 90 =
  // 121 against 120, that this deck exceeds.
  std::string deck =
      "mnl.start\n&MODEL NOPT=3, NSTEP=10, EPSI=1D-6, WGHT=0.1, NVAX=2, NALT=10, NDV=10, NSV=10*1, NGV=21,"
      " NREAD=5 /\nSPECIFIC COLUMNS\n";
  for (int k = 1; k <= 10; ++k) deck += std::to_string(k) + " 1\n";
  deck += "GENERIC COLUMNS\n";
  for (int k = 1; k <= 10; ++k) deck += "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2\n";
  // The deck is complete to its end, so a run that missed the parameter limit would not stop for
  // want of input. It would go on to none.dat, which the case does not create, and fail with a
  // message that does not match.
  deck += "LISTED DUMMIES\n0\nSOCIO-ECONOMIC VARIABLES\n0\nCOST VARIABLES\n2 2 2 2 2 2 2 2 2 2\nDATA FILE\nnone.dat\n";
  return deck;
}

// One run of the program that must fail: what it reads on standard input, what stands in its work
// directory, and what its message must say. The last two members have defaults, so a case that
// needs nothing but a deck leaves them out.
struct BadInputCase {
  std::string name;
  std::string deck;
  // Each part is searched for on its own, so their order does not matter and the wording between
  // them may change without breaking the case.
  std::vector<std::string> expected;  // each must appear in the message
  // Written after the known starting values, so an entry named mnl.start replaces them, as the
  // case with unreadable starting values does. The content may hold zero bytes: the binary-file
  // case gives its length, 24, because a plain literal would end at the first zero.
  std::vector<std::pair<std::string, std::string>> files = {};  // written into the work directory
  // A directory under the name of an output file makes opening that file for writing fail. Unlike
  // permission bits, this works for root too.
  std::vector<std::string> directories = {};                    // made in the work directory
};

// Builds the cases, typically from a working deck or table with one edit, so that the message can
// be traced to that edit. The position of a case in the list gives the number of its work
// directory; inserting one renumbers those after it.
std::vector<BadInputCase> Catalogue() {
  // The logit deck serves the general cases. The Box-Cox deck serves the lambda groups, lambda
  // types and associated dummies.
  const std::string& d = kLogitDeck;
  const std::string& v = kBoxCoxDeck;
  // This variant of the logit deck reads theta records, which come between the generic columns and
  // the listed dummies. The edits that insert them therefore cut after "15 14" or go in front of
  // "LISTED DUMMIES".
  const std::string dogit = Replaced(Replaced(d, "NOPT=1", "NOPT=2"), "NCON=0", "NCON=1");
  const std::string theta_records = "THETA INDEX\nTHETA VALUES\n1 2 3 4\n";
  // The same observations as a table read to its end.
  const std::string t = Replaced(Replaced(d, "travelmode.dat", "table.csv"), "NREAD=210", "NREAD=-1");
  const std::string table = TravelModeTable();
  // Returns a function that fits the `change` argument of WithLine. Number and replacement are
  // captured by value, since the returned function is used after this call has ended.
  const auto field = [](int number, std::string replacement) {  // replaces field `number` (from 1) of a row
    return [number, replacement](std::string row) {
      // Fields are found by counting commas, with no regard to quotes, so no field before the
      // wanted one may hold a comma inside quotes.
      std::size_t at = 0;
      for (int f = 1; f < number; ++f) at = row.find(',', at) + 1;
      // For the last field find gives npos, and replace then runs to the end of the row; field 23
      // of the wide table depends on this. An empty replacement leaves two commas side by side,
      // which is how the empty field is made. Quotes around the old value go with it, so a
      // replacement brings its own.
      return row.replace(at, row.find(',', at) - at, replacement);
    };
  };
  // The TravelMode examples in the choice-column and long forms (DATA group).
  const std::string w = Replaced(ReadFile(SourcePath("examples/choice_column/travelmode_wide.in")), "wide.start",
                                 "mnl.start");
  // Kept as text in memory and edited for each case; the file in the examples directory is not
  // touched.
  const std::string wide = ReadFile(SourcePath("examples/choice_column/travelmode_wide.csv"));
  // The deck's starting-values file is renamed to mnl.start, as for the wide form, so that the
  // comparison made after the run watches the file that the deck names.
  const std::string l = Replaced(ReadFile(SourcePath("examples/long_table/travelmode_long.in")), "long.start",
                                 "mnl.start");
  const std::string long_table = ReadFile(SourcePath("examples/long_table/travelmode_long.csv"));
  // Places the edited table under the name that the deck gives its data file. With any other name
  // the run would end on a missing file, not on the edit.
  const auto wide_file = [&](std::string content) {
    return std::vector<std::pair<std::string, std::string>>{{"travelmode_wide.csv", std::move(content)}};
  };
  // The long form's messages number variables, not columns: variable 1 is the constant, and each
  // column from the fourth on gives four. Column 4 gives variables 2 to 5 and column 5 gives 6 to
  // 9, so the clash of names is between variables 6 and 7. Column 8 gives 18 to 21, so NWT = 18 is
  // its copy for the first alternative.
  const auto long_file = [&](std::string content) {
    return std::vector<std::pair<std::string, std::string>>{{"travelmode_long.csv", std::move(content)}};
  };
  // Line and field numbers in the expected parts count in the edited deck or file, so a line added
  // to a deck moves the numbers of the cases built on it. Limits are passed by one where possible:
  // NGV=77 with the 2 + 1 + 1 + 0 specific columns makes 81 columns against 80.
  return {
      // The start of the control input.
      {"empty standard input", "", {"standard input", "the input is empty"}},
      {"only the first line", "mnl.start\n", {"standard input", "input ended before the MODEL group"}},
      {"blank first line", "\n&MODEL NOPT=1 /\n", {"standard input, line 1", "it is blank"}},
      {"starting-values file in a missing directory", Replaced(d, "mnl.start", "nodir/mnl.start"),
       {"channel 4 (file 'nodir/mnl.start')", "cannot open"}},
      // The MODEL group.
      {"MODEL group without its end", LinesThrough(d, "       INIT"),
       {"standard input", "input ended inside the MODEL group (missing the closing /)"}},
      {"letter in a MODEL number", Replaced(d, "NSTEP=500", "NSTEP=5O0"),
       {"standard input, line 2", "NSTEP: expected an integer, found '5O0'"}},
      {"letter in a MODEL real", Replaced(d, "WGHT=0.1", "WGHT=0.l"),
       {"standard input, line 2", "WGHT: expected a real number, found '0.l'"}},
      {"unknown key", Replaced(d, "NLIST=0", "NLISTS=0"),
       {"standard input, line 2", "'NLISTS' is not a key of the MODEL group"}},
      // Each record group of the model definition, cut short or with a letter in a number.
      {"specific columns cut short", LinesThrough(d, "2 1"),
       {"standard input", "input ended while reading alternative 3: code and specific-column variable numbers"}},
      {"letter in the specific columns", Replaced(d, "\n2 1\n", "\n2 l\n"),
       {"standard input, line 9, field 2", "expected an integer in alternative 2", "found 'l'"}},
      {"generic columns cut short", LinesThrough(d, "7 6"),
       {"standard input", "input ended while reading alternative 3: generic-column variable numbers"}},
      {"letter in the generic columns", Replaced(d, "11 10", "11 1O"),
       {"standard input, line 15, field 2", "generic-column variable numbers, found '1O'"}},
      {"extra-parameter records cut short", LinesThrough(dogit, "15 14") + theta_records,
       {"standard input", "input ended while reading theta values"}},
      {"letter in the extra-parameter records",
       Replaced(dogit, "LISTED DUMMIES", theta_records + "0.1 0.1 x 0.1\nLISTED DUMMIES"),
       {"standard input, line 20, field 3", "expected a number in theta values, found 'x'"}},
      {"listed dummies cut short", LinesThrough(d, "LISTED DUMMIES"),
       {"standard input", "input ended while reading number of listed dummies"}},
      {"letter in the listed dummies", Replaced(d, "COUNT\n0\n", "COUNT\nO\n"),
       {"standard input, line 18, field 1", "expected an integer in number of listed dummies, found 'O'"}},
      {"socio-economic variables cut short", LinesThrough(d, "SOCIO") + "1\n",
       {"standard input", "input ended while reading socio-economic variable numbers"}},
      {"letter in the socio-economic variables", Replaced(d, "\n18\n", "\n1B\n"),
       {"standard input, line 21, field 1", "socio-economic variable numbers, found '1B'"}},
      {"cost variables cut short", LinesThrough(d, "COST"),
       {"standard input", "input ended while reading cost variable numbers"}},
      {"letter in the cost variables", Replaced(d, "3 7 11 15", "3 7 1l 15"),
       {"standard input, line 23, field 3", "cost variable numbers, found '1l'"}},
      {"lambda groups cut short", LinesThrough(v, "LAMBDA GROUP"),
       {"standard input", "input ended while reading lambda group of each column"}},
      {"letter in the lambda groups", Replaced(v, "0 0 0 0 1 2 0", "0 0 0 0 1 2 O"),
       {"standard input, line 23, field 7", "lambda group of each column, found 'O'"}},
      {"lambda types cut short", LinesThrough(v, "LAMBDA TYPE") + "1 1.0\n",
       {"standard input", "input ended while reading lambda group 2: type and value"}},
      {"letter in a lambda value", Replaced(v, "GROUP\n1 1.0", "GROUP\n1 l.0"),
       {"standard input, line 25, field 2", "lambda group 1: type and value, found 'l.0'"}},
      {"associated dummies cut short", LinesThrough(v, "ASSOCIATED"),
       {"standard input", "input ended while reading number of associated dummies"}},
      {"letter in the associated dummies", Replaced(v, "COUNT\n0\nDATA", "COUNT\n1\nDUMMY 20 x\nDATA"),
       {"standard input, line 29, field 3", "associated dummy 1", "found 'x'"}},
      {"data file name missing", LinesThrough(d, "DATA FILE"),
       {"standard input", "input ended while reading data file name"}},
      // Values beyond the capacities or outside their range.
      {"11 alternatives", Replaced(d, "NDV=4", "NDV=11"),
       {"standard input", "NDV = 11 is outside the allowed range 1..10"}},
      {"81 columns", Replaced(d, "NGV=2", "NGV=77"),
       {"standard input", "NSV(1..NDV) + NGV = 81 exceed the allowed 80"}},
      {"121 parameters", Deck121Parameters(),
       {"standard input, line 24", "121 free parameters", "at most 120"}},
      {"variable number above nvar", Replaced(d, "1 1 18", "1 1 20"),
       {"standard input, line 8, field 3", "variable number 20 is outside the allowed range 0..19"}},
      {"negative variable number", Replaced(d, "15 14", "15 -14"),
       {"standard input, line 16, field 2", "variable number -14 is outside the allowed range 0..19"}},
      {"alternative code above NALT", Replaced(d, "1 1 18", "5 1 18"),
       {"standard input, line 8, field 1", "alternative code 5 is outside the allowed range 1..4"}},
      {"cost variable above nvar", Replaced(d, "3 7 11 15", "3 7 11 25"),
       {"standard input, line 23, field 4", "variable number 25 is outside the allowed range 0..19"}},
      // The data file.
      {"missing data file", Replaced(d, "travelmode.dat", "missing.dat"),
       {"channel 7 (file 'missing.dat')", "cannot open the data file"}},
      {"data layout that does not parse", Replaced(d, "travelmode.dat", "bad_layout.dat"),
       {"channel 7 (file 'bad_layout.dat'), line 1", "closing parenthesis"},
       {{"bad_layout.dat", DataWithFirstLine("(8f10.2")}}},
      {"data layout with a text field", Replaced(d, "travelmode.dat", "text_layout.dat"),
       {"channel 7 (file 'text_layout.dat'), line 1", "a10 is not a numeric field"},
       {{"text_layout.dat", DataWithFirstLine("(8a10)")}}},
      // Repeat counts that would run away in memory or time are refused at once.
      {"data layout with a repeat count beyond its limit", Replaced(d, "travelmode.dat", "repeat.dat"),
       {"channel 7 (file 'repeat.dat'), line 1", "a repeat count must be between 1 and 10000, found 99999"},
       {{"repeat.dat", DataWithFirstLine("(99999(8f10.2))")}}},
      {"data layout whose nested repeats expand without bound", Replaced(d, "travelmode.dat", "nested.dat"),
       {"channel 7 (file 'nested.dat'), line 1", "expand to more than 1000000"},
       {{"nested.dat", DataWithFirstLine("(9999(9999(1x)),8f10.2)")}}},
      {"data file without names", Replaced(d, "travelmode.dat", "names.dat"),
       {"channel 7 (file 'names.dat')", "input ended while reading variable names"},
       {{"names.dat", "(8f10.2)\n"}}},
      {"letter in a data field", Replaced(d, "travelmode.dat", "letter.dat"),
       {"channel 7 (file 'letter.dat'), line 6, field 2", "estimation observation 1", "found '     x9.00'"},
       {{"letter.dat", WithCharacter(DataWithFirstLine("(8f10.2)"), 6, 16, 'x')}}},
      {"fewer observations than NREAD", Replaced(d, "NREAD=210", "NREAD=211"),
       {"channel 7 (file 'travelmode.dat')", "estimation observation 211", "input ended"}},
      // The data file as a table with a header row.
      {"NREAD below -1", Replaced(t, "NREAD=-1", "NREAD=-2"),
       {"standard input", "NREAD = -2 is below its smallest allowed value -1"}},
      {"table without its header", t,
       {"channel 7 (file 'table.csv'), line 1", "column 1: found '1.00', a number, where the header should name",
        "the header row is missing"},
       {{"table.csv", table.substr(table.find('\n') + 1)}}},
      {"table of the header only", t,
       {"channel 7 (file 'table.csv'), line 2", "no observation after its head"},
       {{"table.csv", table.substr(0, table.find('\n') + 1)}}},
      {"table header with a column too many", t,
       {"channel 7 (file 'table.csv'), line 1", "the header names 24 columns where NVAX + NALT = 19 + 4 = 23"},
       {{"table.csv", WithLine(table, 1, [](std::string header) { return header + ",MODE"; })}}},
      {"table line with a field too few", t,
       {"channel 7 (file 'table.csv'), line 6", "observation 5: column 23 (CAR): missing: the line holds 22 fields"},
       {{"table.csv", WithLine(table, 6, [](std::string row) { return row.substr(0, row.rfind(',')); })}}},
      {"table quote left open", t,
       {"channel 7 (file 'table.csv'), line 3", "column 3 (GC_AIR): the quote opened at character"},
       {{"table.csv", WithLine(table, 3, field(3, "\"70.00"))}}},
      {"table empty field", t,
       {"channel 7 (file 'table.csv'), line 4", "observation 3: column 18 (HINC): the field is empty"},
       {{"table.csv", WithLine(table, 4, field(18, ""))}}},
      {"table NA", t,
       {"channel 7 (file 'table.csv'), line 200", "observation 199: column 4 (VC_AIR): found 'NA', a missing value"},
       {{"table.csv", WithLine(table, 200, field(4, "NA"))}}},
      {"table text in a number", t,
       {"channel 7 (file 'table.csv'), line 211", "observation 210: column 20 (AIR): expected a number, found '0.O'"},
       {{"table.csv", WithLine(table, 211, field(20, "0.O"))}}},
      {"table names alike once cut", t,
       {"channel 7 (file 'table.csv'), line 1",
        "column 6 (TIME_TRAIN_TERMINAL) and column 9 (TIME_TRAIN) are both 'TIME_TRAIN' once cut"},
       {{"table.csv", WithLine(table, 1, field(6, "TIME_TRAIN_TERMINAL"))}}},
      {"table delimiter mixed", t,
       {"channel 7 (file 'table.csv'), line 7", "column 1 (CONSTANT): expected a number, found '1.00;",
        "the header separates its columns with ',', this line with ';'"},
       {{"table.csv", WithLine(table, 7, [](std::string row) {
           // Changes the separators of this row alone while the header keeps its commas. The row
           // then holds no comma at all, so column 1 takes in the whole line, and the expected
           // text begins with '1.00;'.
           for (char& c : row) c = c == ',' ? ';' : c;
           return row;
         })}}},
      {"table that is a binary file", t,
       {"channel 7 (file 'table.csv'), line 1", "column 1: found '\\x7F' at character 1", "not a text file"},
       {{"table.csv", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\x03\0>\0\x01\0\0\0\x10\x10\n\0\xff", 24)}}},
      {"table prediction sample beyond the file", Replaced(t, "NPRED=0", "NPRED=211"),
       {"channel 7 (file 'table.csv')", "NPRED = 211 exceeds the 210 observations of the data file"},
       {{"table.csv", table}}},
      {"header row behind a * line", d,
       {"channel 7 (file 'travelmode.dat'), line 2", "the first name line holds a comma, as the header row of a table"},
       {{"travelmode.dat", "*\n" + table}}},
      // The DATA group and the tables it declares.
      {"DATA group: unknown key", Replaced(w, "CHOICE='MODE'", "CHOSEN='MODE'"),
       {"standard input, line 28", "'CHOSEN' is not a key of the DATA group (keys: FORM ALTNAMES CHOICE AVAIL ID ALT)"},
       wide_file(wide)},
      {"DATA group: unknown form", Replaced(w, "FORM='CHOICE'", "FORM='WIDE'"),
       {"standard input, line 27", "DATA group: FORM='WIDE' is not a form: 'FIELDS', 'CHOICE' or 'LONG'"},
       wide_file(wide)},
      {"DATA group: ALTNAMES missing", Replaced(l, "ALTNAMES='air','train','bus','car',", ""),
       {"standard input, line 27", "DATA group: ALTNAMES is missing: FORM='LONG' needs the names of the NALT = 4"},
       long_file(long_table)},
      {"DATA group: ALTNAMES of the wrong count", Replaced(l, "'bus','car'", "'bus'"),
       {"standard input, line 27", "DATA group: ALTNAMES gives 3 names where NALT = 4 alternatives are named"},
       long_file(long_table)},
      {"DATA group: ALTNAMES alike", Replaced(l, "'bus','car'", "'bus','Air'"),
       {"standard input, line 27", "ALTNAMES: names 1 ('air') and 4 ('Air') are alike"}, long_file(long_table)},
      {"DATA group: key naming a column the header lacks", Replaced(l, "CHOICE='choice'", "CHOICE='chosen'"),
       {"channel 7 (file 'travelmode_long.csv'), line 1",
        "the DATA group's CHOICE names column 'chosen', which the header does not hold"},
       long_file(long_table)},
      {"DATA group: key naming a column in another case", Replaced(w, "CHOICE='MODE'", "CHOICE='mode'"),
       {"channel 7 (file 'travelmode_wide.csv'), line 1", "CHOICE names column 'mode'",
        "(column 19 is 'MODE': names are matched as written)"},
       wide_file(wide)},
      {"DATA group after a fixed-layout file",
       d + "&DATA FORM='CHOICE', ALTNAMES='AIR','TRAIN','BUS','CAR', CHOICE='MODE' /\n",
       {"channel 7 (file 'travelmode.dat'), line 1", "the DATA group (standard input, line 26) applies to a table",
        "the layout line '(8f10.2)'"}},
      {"DATA group: NVAX of the wide form", Replaced(w, "NVAX=24", "NVAX=23"),
       {"channel 7 (file 'travelmode_wide.csv'), line 1",
        "the header names 23 columns: with FORM='CHOICE' the variables are the constant and every column, "
        "NVAX = 1 + 23 = 24, but the MODEL group gives NVAX = 23"},
       wide_file(wide)},
      {"DATA group: NVAX of the long form", Replaced(l, "NVAX=25", "NVAX=19"),
       {"channel 7 (file 'travelmode_long.csv'), line 1",
        "the 6 columns other than ID, ALT and CHOICE give NALT variables each, NVAX = 1 + 4 x 6 = 25, but the "
        "MODEL group gives NVAX = 19"},
       long_file(long_table)},
      {"choice matching no alternative", w,
       {"channel 7 (file 'travelmode_wide.csv'), line 3", "estimation observation 2: column 19 (MODE): found 'plane', "
        "which is no alternative"},
       wide_file(WithLine(wide, 3, field(19, "plane")))},
      {"chosen alternative not available", w,
       {"channel 7 (file 'travelmode_wide.csv'), line 4",
        "column 19 (MODE): found '4': the chosen alternative 4 (CAR) is not available in this observation "
        "(column 23 (AV_CAR) holds 0)"},
       wide_file(WithLine(wide, 4, field(23, "0")))},
      {"availability other than 0 or 1", w,
       {"channel 7 (file 'travelmode_wide.csv'), line 5", "column 22 (AV_BUS): found '2': an availability is 1"},
       wide_file(WithLine(wide, 5, field(22, "2")))},
      {"alternative matching no alternative", l,
       {"channel 7 (file 'travelmode_long.csv'), line 7", "observation 2: column 2 (mode): found 'plane', "
        "which is no alternative"},
       long_file(WithLine(long_table, 7, field(2, "\"plane\"")))},
      {"long observation without a chosen row", l,
       {"channel 7 (file 'travelmode_long.csv'), line 5", "observation 1: column 3 (choice): no row of "
        "the observation with ID '1' (lines 2 to 5) is chosen"},
       long_file(WithLine(long_table, 5, field(3, "\"no\"")))},
      {"long observation with two chosen rows", l,
       {"channel 7 (file 'travelmode_long.csv'), line 9", "column 3 (choice): found 'yes': alternative 1 (air) is "
        "chosen already, on line 6"},
       long_file(WithLine(long_table, 6, field(3, "\"yes\"")))},
      {"chosen flag that is none of the accepted ones", l,
       {"channel 7 (file 'travelmode_long.csv'), line 8", "column 3 (choice): found 'maybe'"},
       long_file(WithLine(long_table, 8, field(3, "maybe")))},
      {"alternative repeated within an observation", l,
       {"channel 7 (file 'travelmode_long.csv'), line 4", "column 2 (mode): found 'air': alternative 1 (air) has a "
        "row of this observation already, on line 2"},
       long_file(WithLine(long_table, 4, field(2, "air")))},
      {"ID reappearing after another", l,
       {"channel 7 (file 'travelmode_long.csv'), line 14", "observation 4: column 1 (individual): "
        "found '1': this ID had rows before"},
       long_file(WithLine(long_table, 14, field(1, "1")))},
      {"long observation without the row of the weight", Replaced(l, "NWT=1", "NWT=18"),
       {"channel 7 (file 'travelmode_long.csv'), line 4", "column 2 (mode): the observation with ID '1' (lines 2 to 4) "
        "has no row for alternative 1 (air), whose copy of column 8 (income) is the weight variable NWT = 18"},
       long_file(WithLine(long_table, 2, [](const std::string&) { return std::string("DROP"); }).replace(
           long_table.find('\n') + 1, 5, ""))},
      {"long table whose variable names are alike once cut", l,
       {"channel 7 (file 'travelmode_long.csv'), line 1",
        "variable 6 (travelcost_air, from column 5 (travelcost)) and variable 7 (travelcost_train, from column 5 "
        "(travelcost)) are both 'travelcost' once cut", "shorter names of its columns in the header"},
       long_file(WithLine(long_table, 1, field(5, "\"travelcost\"")))},
      {"long table ending inside NREAD", Replaced(l, "NREAD=-1", "NREAD=211"),
       {"channel 7 (file 'travelmode_long.csv')", "estimation observation 211", "input ended"},
       long_file(long_table)},
      // Files the run cannot write or read.
      {"utility-index file cannot be created", d,
       {"channel 9 (file 'UtilityIndex1.txt')", "cannot open the file for writing"}, {}, {"UtilityIndex1.txt"}},
      {"results table file cannot be created", d,
       {"channel 8 (file 'P2Variant1.tab')", "cannot open the file for writing"}, {}, {"P2Variant1.tab"}},
      // The elasticity file is staged at the first entry, before the data are read.
      {"elasticity file cannot be created", d,
       {"channel 9 (file 'ElaPxUx1.txt')", "cannot open the file for writing"}, {}, {"ElaPxUx1.txt"}},
      {"starting values that are not numbers", Replaced(d, "INIT=0", "INIT=1"),
       {"channel 4 (file 'mnl.start'), line 1, field 1", "expected a number in the starting values",
        "found 'KNOWN'"},
       {{"mnl.start", "KNOWN VALUES\n"}}},
  };
}

// Sets up a fresh directory for each case, runs the program there and checks the message and what
// is left on disk. The checks do not end the test, so one failing case does not hide those after
// it.
TEST(BadInput, EveryCaseEndsWithAClearErrorAndLeavesNothingBehind) {
  const fs::path data = SourcePath("examples/travelmode/travelmode.dat");
  int number = 0;
  for (const BadInputCase& c : Catalogue()) {
    // Adds the name of the case to each failure reported in this pass of the loop; the checks
    // themselves do not say which case they belong to.
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeWorkDirectory("bad_input_" + std::to_string(++number), {data});
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the program starts. The order matters too: the case's own files come next and
    // may replace this one.
    std::ofstream(dir / "mnl.start", std::ios::binary) << kKnownStartingValues;
    for (const auto& [name, content] : c.files) std::ofstream(dir / name, std::ios::binary) << content;
    for (const std::string& name : c.directories) fs::create_directory(dir / name);
    // Read back from the disk, not taken from kKnownStartingValues, because a case may have put
    // its own mnl.start in place.
    const std::string starting_values_before = ReadFile(dir / "mnl.start");

    const ProgramResult run = RunProgram(dir, c.deck);
    EXPECT_EQ(run.signal, 0);
    EXPECT_GT(run.exit_status, 0);
    // One line on standard error, the program's name first.
    EXPECT_EQ(run.errors.rfind("choicefit: ", 0), 0u) << run.errors;
    // The message must end in a newline and hold no other, so a second message or a message broken
    // over two lines fails here.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    for (const std::string& part : c.expected) {
      EXPECT_NE(run.errors.find(part), std::string::npos) << "'" << part << "' not in: " << run.errors;
    }
    EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
    EXPECT_EQ(ReadFile(dir / "mnl.start"), starting_values_before);
    // No temporary file stays beside the side files.
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".choicefit-"), std::string::npos) << entry.path();
    }
  }
}

// A failed run removes each side file of its NUMVT, whether it failed on its input
// or while writing its results: none holds an earlier run's results or part of this
// run's, to be taken for this run's own. The file an option names is replaced only
// by a completed run, and the starting-values file too: both stay as they were.
TEST(BadInput, AFailedRunLeavesNoResultFileOfItsOwnOrOfAnEarlierRun) {
  // Unlike the catalogue, these cases differ in when the run fails: while the deck is read, while
  // the data are read, or at the last file written. Removal of the side files has to work from
  // each of these points.
  struct Case {
    std::string name;
    std::string deck;
    std::string expected;   // in the message
    std::string directory;  // when set, a directory stands under this side file's name
  };
  const Case cases[] = {
      {"definition error", Replaced(kLogitDeck, "3 7 11 15", "3 7 1l 15"), "cost variable numbers", ""},
      {"data ends early", Replaced(kLogitDeck, "NREAD=210", "NREAD=211"), "estimation observation 211", ""},
      {"DATA group with a fixed-layout file",
       kLogitDeck + "&DATA FORM='CHOICE', ALTNAMES='AIR','TRAIN','BUS','CAR', CHOICE='MODE' /\n",
       "applies to a table with a header row", ""},
      // The results file is made last, after every other side file is written.
      {"results file cannot be made at the end", kLogitDeck, "results file (file 'Results1.json')", "Results1.json"},
  };
  // These are the side files that the deck's run would write. A side file added to the program
  // must be added here too, or a stale copy of it would go unnoticed.
  const std::vector<std::string> side_files = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt",
                                               "Results1.json"};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeWorkDirectory("bad_input_stale_" + std::to_string(++number),
                                           {SourcePath("examples/travelmode/travelmode.dat")});
    // Gives each side file a content from before the run. Without it, a missing file afterwards
    // would not show whether the run removed it or simply never made it.
    for (const std::string& file : side_files) std::ofstream(dir / file) << "an earlier run's " << file << "\n";
    if (!c.directory.empty()) {
      // The stale file has to go first, since a directory cannot be made under the name of an
      // existing regular file.
      fs::remove(dir / c.directory);
      fs::create_directory(dir / c.directory);
    }
    // Stands for the file that the --probabilities option names. It is expected to survive, unlike
    // the side files, so both rules are tested in the same run.
    std::ofstream(dir / "p.csv") << "an earlier run's probabilities\n";
    std::ofstream(dir / "mnl.start") << kKnownStartingValues;
    const ProgramResult run = RunProgram(dir, c.deck, {"--probabilities", "p.csv"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find(c.expected), std::string::npos) << run.errors;
    for (const std::string& file : side_files) {
      // The name under which the directory stands is left out: what is there was put in place by
      // the test and is no result of an earlier run.
      if (file != c.directory) {
        EXPECT_FALSE(fs::exists(dir / file)) << file;
      }
    }
    // Compares the content and not just the existence, so a file that was emptied or partly
    // rewritten fails as well.
    EXPECT_EQ(ReadFile(dir / "p.csv"), "an earlier run's probabilities\n");
    EXPECT_EQ(ReadFile(dir / "mnl.start"), kKnownStartingValues);
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".choicefit-"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
  }
}

// The side files go to the current directory: when it cannot be written, the
// run names the first file it could not create.
TEST(BadInput, UnwritableCurrentDirectory) {
  const fs::path dir = MakeWorkDirectory("bad_input_read_only", {SourcePath("examples/travelmode/travelmode.dat")});
  std::ofstream(dir / "mnl.start", std::ios::binary) << kKnownStartingValues;
  // The files through which the program is run exist beforehand, so they can be
  // rewritten in the read-only directory; the scratch directory below it stays writable.
  for (const char* name : {"deck.stdin", "report.out", "errors.out"}) std::ofstream(dir / name) << "";
  // Write permission is taken from owner, group and others, while read and search permission stay,
  // so the program can still enter the directory and open its data.
  fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const bool writable_anyway = ::access(dir.c_str(), W_OK) == 0;  // root ignores the permission bits
  if (writable_anyway) {
    // The permission is given back before the skip, because GTEST_SKIP leaves the test at once and
    // the directory would otherwise stay read-only.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "a read-only directory stays writable for this user";
  }
  const ProgramResult run = RunProgram(dir, kLogitDeck);
  // Restored straight after the run and before the checks, so the directory is writable again
  // whatever they find.
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.signal, 0);
  EXPECT_GT(run.exit_status, 0);
  // For this deck the utility-index file is the first side file the run tries to create. A change
  // in the order in which the program opens its files would change the name expected here.
  EXPECT_NE(run.errors.find("channel 9 (file 'UtilityIndex1.txt')"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("cannot open the file for writing"), std::string::npos) << run.errors;
  EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
  EXPECT_EQ(ReadFile(dir / "mnl.start"), kKnownStartingValues);
}

}  // namespace
}  // namespace choicefit::testing
