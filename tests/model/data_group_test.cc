// The DATA group: present or not after the data file name, read in either
// syntax, echoed in a form that reads back to the same group, and checked
// against NALT and the form, each refusal naming standard input, the line and the
// key. Whole runs of each form: tests/e2e/data_forms_test.cc.
#include "model/data_group.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/line_reader.h"

namespace choicefit {
namespace {

struct Input {
  explicit Input(const std::string& text) : stream(text), lines(stream, "standard input", ""), reader(lines) {
    lines.RequireLine("the data file name");  // the group follows this line
  }
  // The refusals below that quote NALT = 3 rest on this default.
  DataDeclaration Read(int nalt = 3) {
    RunSettings settings;
    settings.nalt = nalt;
    return ReadDataGroup(reader, settings);
  }
  std::istringstream stream;
  LineReader lines;
  FreeFormReader reader;
};

TEST(DataGroup, WithoutAGroupNothingIsTakenFromTheInput) {
  Input end("mode.csv\n");
  EXPECT_FALSE(end.Read().given);
  Input other("mode.csv\n\nsomething else\n");
  EXPECT_FALSE(other.Read().given);
  std::string line;
  ASSERT_TRUE(other.lines.ReadLine(line));
  EXPECT_EQ(line, "something else");
  EXPECT_EQ(other.lines.line_number(), 3);
}

TEST(DataGroup, EitherSyntaxReadsAndTheEchoReadsBack) {
  // One group mixes lower and upper case, both kinds of quote, values parted by a blank instead of
  // a comma, a trailing remark after ! and a second line.
  Input dollar(
      "mode.csv\n $data form='long', ALTNAMES='train' 'sm' \"car\" ! the alternatives\n"
      "   ID='person', ALT='alt', CHOICE='chosen' $END\n");
  const DataDeclaration d = dollar.Read();
  ASSERT_TRUE(d.given);
  EXPECT_EQ(d.line, 2);
  EXPECT_EQ(d.form, DataForm::kLong);
  EXPECT_EQ(d.group.altnames, (std::vector<std::string>{"train", "sm", "car"}));
  EXPECT_EQ(d.group.id.value, "person");
  EXPECT_EQ(d.group.alt.value, "alt");
  EXPECT_EQ(d.group.choice.value, "chosen");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    // The inner block flushes the channel and ends it before the rewind, so the text is in the
    // file when it is read back. Closing the file is left to the test.
    TextChannel report(file, "standard output");
    WriteDataGroupEcho(report, d);
    report.Flush();
  }
  std::rewind(file);
  std::string echo;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) echo += static_cast<char>(c);
  std::fclose(file);
  // The echo has its own key order, with CHOICE ahead of ID and ALT although the input gave it
  // last. It uses the & and / syntax for a group read with $, and leaves out AVAIL, which was not
  // given.
  EXPECT_EQ(echo,
            " &DATA\n FORM='LONG',\n ALTNAMES='train','sm','car',\n CHOICE='chosen',\n ID='person',\n ALT='alt',\n"
            " /\n");
  Input again("mode.csv\n" + echo);
  const DataDeclaration back = again.Read();
  EXPECT_EQ(back.form, d.form);
  EXPECT_EQ(back.group.altnames, d.group.altnames);
  EXPECT_EQ(back.group.id, d.group.id);
  EXPECT_EQ(back.group.alt, d.group.alt);
  EXPECT_EQ(back.group.choice, d.group.choice);

  // An empty group counts as given but names no form, and the form is then FIELDS.
  Input fields("mode.csv\n&DATA /\n");
  EXPECT_EQ(fields.Read().form, DataForm::kFields);
}

TEST(DataGroup, IncompleteOrInconsistentGroupsAreRefused) {
  // Each pair is a group and a part of its message. The group with CHOICE='a','b' also lacks
  // ALTNAMES, ID and ALT, yet the message is about the two values: a fault in reading a key is
  // reported before what the form needs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FORM='CHOICE', CHOICE='c' /", "ALTNAMES is missing: FORM='CHOICE' needs the names of the NALT = 3"},
      {"FORM='CHOICE', ALTNAMES='a','b','c' /", "CHOICE is missing: FORM='CHOICE' needs it"},
      {"FORM='CHOICE', ALTNAMES='a','b','c', CHOICE='c', AVAIL='x','y' /",
       "AVAIL names 2 columns where NALT = 3 are expected"},
      {"FORM='CHOICE', ALTNAMES='a','b','c', CHOICE='c', ID='i' /", "ID does not apply to FORM='CHOICE'"},
      {"FORM='CHOICE', ALTNAMES='a','b','c', CHOICE='c', AVAIL='x','c','z' /",
       "CHOICE and AVAIL both name column 'c'"},
      {"FORM='LONG', ALTNAMES='a','b','c', CHOICE='c', ALT='k' /", "ID is missing: FORM='LONG' needs it"},
      {"FORM='LONG', ALTNAMES='a','b','c', CHOICE='c', ID='i', ALT='k', AVAIL='x','y','z' /",
       "AVAIL does not apply to FORM='LONG'"},
      {"FORM='LONG', ALTNAMES='a','b','c', CHOICE='c', ID='i', ALT='i' /", "ID and ALT both name column 'i'"},
      {"FORM='LONG', ALTNAMES='a',' ','c', CHOICE='c', ID='i', ALT='k' /", "ALTNAMES: name 2 is blank"},
      {"ALTNAMES='a','b','c' /", "ALTNAMES does not apply to FORM='FIELDS'"},
      {"FORM=LONG /", "FORM: expected a quoted text, found 'LONG'"},
      {"FORM='LONG' CHOICE='a','b' /", "CHOICE takes one value"},
      {"FORM='LONG', NALT=3 /", "'NALT' is not a key of the DATA group"},
      {"FORM='LONG',", "input ended inside the DATA group (missing the closing /)"},
  };
  for (const auto& [group, expected] : cases) {
    Input input("mode.csv\n&DATA " + group + "\n");
    try {
      input.Read();
      // This records a failure without leaving the loop, so one group wrongly accepted does not
      // hide the cases after it.
      ADD_FAILURE() << group << ": no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().channel, "standard input") << group;
      EXPECT_NE(error.detail().find(expected), std::string::npos) << group << ": " << error.what();
    }
  }
}

TEST(DataGroup, AlternativesMatchByNameInAnyCaseOrByNumber) {
  const std::vector<std::string> names = {"Train", "SM", "car"};
  // The number is the position counted from 1, and 0 means no match. Blanks around a name are
  // ignored, and a number must be whole and within the three names: 3.0 gives 3, while 2.5 and 4
  // give 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"Train", 1}, {"train", 1}, {" TRAIN ", 1}, {"sm", 2}, {"Car", 3}, {"1", 1},  {"3", 3},
      {"3.0", 3},   {"4", 0},     {"0", 0},       {"2.5", 0}, {"bus", 0}, {"", 0}, {"-1", 0},
  };
  for (const auto& [text, k] : cases) EXPECT_EQ(MatchAlternative(text, names), k) << "'" << text << "'";
}

}  // namespace
}  // namespace choicefit
