// Data files that are delimited tables with a header row: the header gives the
// names, the rows the same observations as the fixed layout, and what the header
// cannot be is refused naming the file, the line and the columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/io_error.h"
#include "model/data_file_reader.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::ExpectIoError;
using testing::JoinLines;
using testing::TempDirectory;

// Three variables and two choice fields; variable 4 is an associated dummy.
ModelStructure TableStructure() {
  ModelStructure s;
  s.nvax = 3;
  s.nalt = 2;
  s.nad = 1;
  s.nvar = 4;
  s.associated_dummies.push_back({"C>0       ", 4, 3});
  return s;
}

std::vector<std::vector<double>> ReadAll(const std::string& file, ModelStructure& s, int count) {
  DataFileReader reader(file);
  reader.ReadHead(s);
  std::vector<std::vector<double>> records;
  for (int t = 1; t <= count; ++t) {
    std::vector<double> record(6, 99.0);
    reader.ReadObservation(s, record, "estimation", t);
    records.push_back(record);
  }
  return records;
}

// A table as Excel saves it on Windows (byte-order mark, CRLF, semicolons, a
// trailing blank line) and as R writes it (quoted names) reads the same values as
// the fixed layout, the choice values behind the associated dummy's slot.
TEST(TableData, ReadsTheSameValuesAsTheFixedLayout) {
  TempDirectory dir;
  ModelStructure fixed_structure = TableStructure();
  const auto expected = ReadAll(dir.Write("fixed.dat", JoinLines({"(3f5.1,2f3.0)", "A         B         C", "X         Y",
                                                                  "  1.0 12.5-0.25  1  0", "  1.0  0.0150.0 -1  1"})),
                                fixed_structure, 2);
  ASSERT_EQ(expected[1], (std::vector<double>{1.0, 0.0, 150.0, 0.0, -1.0, 1.0}));
  const std::vector<std::string> tables = {
      "\xEF\xBB\xBF" "A;B;C;X;Y\r\n1;12.5;-0.25;1;0\r\n1.0;0;1.5E2;-1;1\r\n\r\n",
      "\"A\",\"B\",\"C\",\"X\",\"Y\"\n1,12.5,-0.25,1,0\n1,0,150,-1,1\n",
      "A\tB\tC\tX\tY\n1\t12.5\t-.25\t1\t0\n1\t0.0\t150.\t-1\t1\n"};
  for (const std::string& table : tables) {
    ModelStructure s = TableStructure();
    EXPECT_EQ(ReadAll(dir.Write("table.csv", table), s, 2), expected) << table;
    EXPECT_EQ(s.variable_names, fixed_structure.variable_names) << table;
    EXPECT_EQ(s.alternative_names, fixed_structure.alternative_names) << table;
  }
}

// Names are cut to 10 characters for the reports; each name cut or holding blanks
// is noted once, naming the file, line 1 and the column.
TEST(TableData, LongNamesAreCutAndNoted) {
  TempDirectory dir;
  const std::string file =
      dir.Write("names.csv", "COST_TRAIN_EUR,travel time,C,TRAIN,\"CAR, OWN CAR\"\n1,2,3,1,0\n");
  ModelStructure s = TableStructure();
  DataFileReader reader(file);
  reader.ReadHead(s);
  EXPECT_EQ(s.variable_names, (std::vector<std::string>{"COST_TRAIN", "travel tim", "C         ", "C>0       "}));
  EXPECT_EQ(s.alternative_names, (std::vector<std::string>{"TRAIN     ", "CAR, OWN C"}));
  const std::string place = "channel 7 (file '" + file + "'), line 1: ";
  EXPECT_EQ(reader.notes(),
            (std::vector<std::string>{
                place + "column 1 (COST_TRAIN_EUR): the reports show the name cut to 10 characters: 'COST_TRAIN'",
                place + "column 2 (travel time): the name holds blanks, and the reports show the name cut to 10 "
                        "characters: 'travel tim'",
                place + "column 5 (CAR, OWN CAR): the name holds blanks, and the reports show the name cut to 10 "
                        "characters: 'CAR, OWN C'"}));

  // A name of 10 characters and a UTF-8 name are not cut inside a character.
  ModelStructure t = TableStructure();
  DataFileReader utf8(dir.Write("utf8.csv", "ABCDEFGHIJ,Preisen_\xE2\x82\xAC_Bahn,C,X,Y\n"));
  utf8.ReadHead(t);
  EXPECT_EQ(t.variable_names[0], "ABCDEFGHIJ");
  EXPECT_EQ(t.variable_names[1], "Preisen_  ");
  EXPECT_EQ(utf8.notes().size(), 1u);
}

TEST(TableData, RefusedHeadsNameFileLineAndColumns) {
  TempDirectory dir;
  struct Case {
    const char* name;
    std::string text;
    long line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a column too many", "A,B,C,D,X,Y\n", 1,
       "the header names 6 columns where NVAX + NALT = 3 + 2 = 5 are expected: the variables 1 to NVAX, then the "
       "NALT choice fields"},
      {"a column too few", "A\tB\tX\tY\n", 1, "the header names 4 columns where NVAX + NALT = 3 + 2 = 5"},
      {"names alike once cut", "COST_TRAIN_EUR,B,COST_TRAIN_USD,X,Y\n", 1,
       "column 1 (COST_TRAIN_EUR) and column 3 (COST_TRAIN_USD) are both 'COST_TRAIN' once cut to the 10 characters "
       "the reports show"},
      {"the same name twice", "A,B,C,X,B\n", 1, "column 2 (B) and column 5 (B) have the same name"},
      {"a header row behind a * line", "*\nA,B,C\nX         Y\n", 2,
       "the first name line holds a comma, as the header row of a table does"},
      {"a tab-separated header behind a * line", "(*)\nA\tB\tC\nX         Y\n", 2, "holds a tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write("head.csv", c.text);
    ModelStructure s = TableStructure();
    DataFileReader reader(file);
    const IoError error = ExpectIoError([&] { reader.ReadHead(s); });
    EXPECT_EQ(error.place().channel, "channel 7");
    EXPECT_EQ(error.place().file, file);
    EXPECT_EQ(error.place().line, c.line) << error.what();
    EXPECT_NE(error.detail().find(c.expected), std::string::npos) << error.what();
  }
}

// A row that a table refuses is named by its observation as well.
TEST(TableData, RowErrorsNameTheObservation) {
  TempDirectory dir;
  const std::string file = dir.Write("rows.csv", "A,B,C,X,Y\n1,2,3,1,0\n1,NA,3,0,1\n");
  ModelStructure s = TableStructure();
  const IoError error = ExpectIoError([&] { ReadAll(file, s, 2); });
  EXPECT_EQ(error.place().line, 3);
  EXPECT_EQ(error.detail(), "estimation observation 2: column 2 (B): found 'NA', a missing value: every observation "
                            "needs a value in every column; drop or fill the rows with missing values before the run");
  const std::string short_file = dir.Write("short.csv", "A,B,C,X,Y\n1,2,3,1,0\n");
  const IoError ended = ExpectIoError([&] { ReadAll(short_file, s, 2); });
  EXPECT_NE(ended.detail().find("estimation observation 2: input ended while reading its row of the table"),
            std::string::npos)
      << ended.what();
}

}  // namespace
}  // namespace choicefit
