/*
 * Feeds small control decks, written as lists of text lines, to ReadModelDefinition and checks the
 * structure, tables and layout it fills, or the IoError it throws. Records are told apart by
 * position: the caption wording differs from deck to deck, while RunSettings and the counts inside
 * the deck decide how many records follow, so settings and deck have to be changed together.
 * RichSettings and RichDeck form a valid baseline, and most failure tests alter one part of it.
 * ExpectIoError then hands back the error so that its text, and often its line number, can be
 * compared.
 */
#include "model/model_definition_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/capacities.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::ControlInput;
using testing::ExpectIoError;
using testing::JoinLines;

// Holds the three outputs of one read, so that a test can compare counts across them.
struct Read {
  ModelStructure structure;
  ExtraParameterTables tables;
  ParameterLayout layout;
};

// Each vector element becomes one input line, so element i is line i + 1 in an error message.
// Every call starts from a fresh Read, and no values carry over when a test reads two decks.
Read ReadDeck(const RunSettings& settings, const std::vector<std::string>& lines) {
  ControlInput input(JoinLines(lines));
  Read r;
  ReadModelDefinition(settings, input.reader, r.structure, r.tables, r.layout);
  return r;
}

TEST(ModelDefinitionReader, TravelModeLogitGivesItsMatrixAndDerivedValues) {
  const Read r = ReadDeck(testing::TravelModeSettings(), testing::TravelModeDefinition("travelmode.dat"));
  const ModelStructure& s = r.structure;
  EXPECT_EQ(s.niv, 6);
  EXPECT_EQ(s.nvar, 19);
  // nvar is nvax plus the associated dummies: 19 + 0 here.
  EXPECT_EQ(s.nad, 0);
  // Rows are alternatives, columns are coefficients. The specific columns come first, in blocks
  // sized by nsv = {2, 1, 1, 0}: columns 0-1 belong to alternative 1, column 2 to alternative 2,
  // column 3 to alternative 3. The ngv = 2 generic columns 4-5 follow and are filled in every row.
  // A 0 means the alternative has no variable in that column.
  const int expected[4][6] = {{1, 18, 0, 0, 3, 2}, {0, 0, 1, 0, 7, 6}, {0, 0, 0, 1, 11, 10}, {0, 0, 0, 0, 15, 14}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.alternative_code[k], k + 1);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(s.variable[k][j], expected[k][j]) << k << "," << j;
  }
  // Counts the nonzero entries of each row: alternative 1 has 1, 18, 3 and 2, hence 4.
  EXPECT_EQ(s.column_count[0], 4);
  EXPECT_EQ(s.column_count[1], 3);
  EXPECT_EQ(s.column_count[2], 3);
  EXPECT_EQ(s.column_count[3], 2);
  // Variable number 1 is the constant. Alternatives 1 to 3 hold it in their own specific columns
  // 0, 2 and 3; alternative 4 has none and gets kNoColumn.
  EXPECT_EQ((std::vector<int>(s.has_constant.begin(), s.has_constant.begin() + 4)), (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ((std::vector<int>(s.constant_column.begin(), s.constant_column.begin() + 4)),
            (std::vector<int>{0, 2, 3, kNoColumn}));
  EXPECT_EQ(s.generic_constant_count, 0);
  EXPECT_EQ(s.ncst, 3);
  EXPECT_EQ(s.socio_economic_flag[0][1], 1);  // HINC in the air alternative
  EXPECT_EQ(s.socio_economic_flag[0][4], 0);
  EXPECT_EQ(s.socio_economic_flag[1][1], 0);  // no column there
  EXPECT_EQ((std::vector<int>(s.cost_variable.begin(), s.cost_variable.begin() + 4)),
            (std::vector<int>{3, 7, 11, 15}));
  EXPECT_TRUE(s.listed_dummies.empty());
  EXPECT_EQ(s.socio_economic_variables, std::vector<int>{18});
  EXPECT_EQ(s.data_file, "travelmode.dat");
  EXPECT_EQ(r.layout.niv, 6);
  EXPECT_EQ(r.layout.nextra, 0);
  // Six betas, with no extra parameters and no lambdas to add.
  EXPECT_EQ(r.layout.free_count, 6);
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 6; ++j) EXPECT_EQ(s.associated_dummy_link[k][j], kNoColumn);
  }
}

// No generic columns, no lambdas, an alternative without specific columns, empty
// dummy and socio-economic lists, a list over two lines and one ended by a slash.
TEST(ModelDefinitionReader, EmptyGroupsReadNoRecords) {
  // With ngv left unset the deck has no generic caption or rows, and a count of 0 means that no
  // list record follows it. An extra empty record would shift everything after it.
  RunSettings settings;
  settings.nopt = 1;
  settings.nvax = 4;
  settings.nalt = 3;
  settings.ndv = 3;
  settings.nsv = {3, 0, 1};
  settings.nread = 5;
  const Read r = ReadDeck(settings, {"SPECIFIC", "2 1", "  4, 3", "3", "1 /", "DUMMIES", "0", "SOCIO", "0",
                                     "COSTS", "3 0 3", "DATA FILE", "  my data.dat   ", "not read"});
  const ModelStructure& s = r.structure;
  EXPECT_EQ(s.niv, 3 + 0 + 1);
  // Rows are stored in reading order and the code is kept beside them, so row 0 is alternative 2.
  // Its three variables 1, 4, 3 run over two lines because nsv[0] = 3 demands more numbers than
  // the first line has.
  EXPECT_EQ(s.alternative_code[0], 2);
  EXPECT_EQ(s.variable[0][0], 1);
  EXPECT_EQ(s.variable[0][1], 4);
  EXPECT_EQ(s.variable[0][2], 3);
  EXPECT_EQ(s.alternative_code[1], 3);
  EXPECT_EQ(s.column_count[1], 0);
  EXPECT_EQ(s.alternative_code[2], 1);
  EXPECT_EQ(s.variable[2][3], 0);  // left at 0 by the slash
  EXPECT_EQ(s.column_count[2], 0);
  EXPECT_EQ(s.nad, 0);
  EXPECT_TRUE(s.estimated_lambda_groups.empty());
  EXPECT_EQ(s.cost_variable[1], 0);
  // Leading blanks belong to the file name, trailing ones are dropped. Reading stops there, so the
  // line after it does no harm.
  EXPECT_EQ(s.data_file, "  my data.dat");
  EXPECT_EQ(r.layout.free_count, 4);
}

// The full record order: extra-parameter records (NOPT 4, NCON 1) after the generic
// columns, listed dummies, lambda groups with types and values, associated dummies.
RunSettings RichSettings() {
  RunSettings s;
  s.nopt = 4;
  s.ncon = 1;
  // Only 5 variables come from the data; number 6, used all over the deck, exists because the deck
  // declares one associated dummy.
  s.nvax = 5;
  s.nalt = 3;
  s.ndv = 3;
  // Gives 2 + 1 + 0 specific columns, which with ngv = 3 makes niv = 6.
  s.nsv = {2, 1, 0};
  s.ngv = 3;
  s.nlam = 2;
  s.nfl = 1;
  s.nread = 10;
  return s;
}

// The numbers beside the records are the line numbers that DeckError refers to, and other tests
// cut the deck at fixed positions. Adding or removing a record means updating those too.
std::vector<std::string> RichDeck() {
  return {"SPECIFIC",          // 1
          "1 1 4",             // 2  alternative 1: constant, income
          "2 1",               // 3  alternative 2: constant
          "3",                 // 4  alternative 3: nothing specific
          "GENERIC",           // 5
          "2 3 6",             // 6  cost, time, time dummy
          "2 3 6",             // 7
          "2 5 0",             // 8  alternative 3: its own time variable, no dummy
          "EXTRA 1",           // 9
          "EXTRA 2",           // 10
          "1 1 0",             // 11 phi indices
          "0.5 0.7 0.9",       // 12 phi values
          "MU",                // 13
          "1 2 3",             // 14 mu indices
          "0.1 0.2 0.3",       // 15 mu values
          "DUMMIES",           // 16
          "2",                 // 17
          "6 4",               // 18
          "3 2",               // 19
          "SOCIO",             // 20
          "1",                 // 21
          "4",                 // 22
          "COSTS",             // 23
          "2 2 2",             // 24
          "LAMBDA GROUPS",     // 25
          "0 0 0 1 2 0",       // 26
          "LAMBDA TYPES",      // 27
          "0 0.5",             // 28
          "1, 1.25",           // 29
          "ASSOCIATED",        // 30
          "1",                 // 31
          "'TIME>0' 6 3",      // 32
          "DATA FILE",         // 33
          "rich.dat"};         // 34
}

TEST(ModelDefinitionReader, EveryRecordGroupInItsOrder) {
  const Read r = ReadDeck(RichSettings(), RichDeck());
  const ModelStructure& s = r.structure;
  EXPECT_EQ(s.niv, 6);
  EXPECT_EQ(s.nad, 1);
  EXPECT_EQ(s.nvar, 6);
  // The phi indices 1 1 0 name one distinct parameter shared by two alternatives, while the mu
  // indices 1 2 3 name three. Together they give nextra = 4.
  EXPECT_EQ(r.tables.n_phi, 1);
  EXPECT_EQ(r.tables.n_mu, 3);
  // The value is stored even though its index is 0, which adds no free parameter.
  EXPECT_DOUBLE_EQ(r.tables.phi[2], 0.9);
  EXPECT_DOUBLE_EQ(r.tables.mu[1], 0.2);
  EXPECT_EQ(r.layout.nextra, 4);
  // Lambdas come after the 6 betas and 4 extra parameters, so they start at 10. One of the two
  // groups is estimated, which gives 11 free parameters.
  EXPECT_EQ(r.layout.lambda_offset, 10);
  EXPECT_EQ(r.layout.free_count, 11);
  ASSERT_EQ(s.listed_dummies.size(), 2u);
  EXPECT_EQ(s.listed_dummies[0].variable, 6);
  EXPECT_EQ(s.listed_dummies[0].kind, 3);
  EXPECT_EQ(s.listed_dummies[1].variable, 4);
  EXPECT_EQ(s.listed_dummies[1].kind, 2);
  EXPECT_EQ((std::vector<int>(s.lambda_group.begin(), s.lambda_group.begin() + 6)),
            (std::vector<int>{0, 0, 0, 1, 2, 0}));
  EXPECT_EQ(s.lambda_type[0], 0);
  EXPECT_DOUBLE_EQ(s.lambda_value[0], 0.5);
  EXPECT_EQ(s.lambda_type[1], 1);
  EXPECT_DOUBLE_EQ(s.lambda_value[1], 1.25);
  // Group numbers are 1-based, whereas lambda_type and lambda_value are indexed from 0: group 2 is
  // entry 1.
  EXPECT_EQ(s.estimated_lambda_groups, std::vector<int>{2});
  ASSERT_EQ(s.associated_dummies.size(), 1u);
  // The name is padded with blanks to ten characters.
  EXPECT_EQ(s.associated_dummies[0].name, "TIME>0    ");
  EXPECT_EQ(s.associated_dummies[0].dummy_variable, 6);
  EXPECT_EQ(s.associated_dummies[0].source_variable, 3);
  // The time column (4) links to the dummy column (5) where both are present.
  EXPECT_EQ(s.associated_dummy_link[0][4], 5);
  EXPECT_EQ(s.associated_dummy_link[1][4], 5);
  // Alternative 3 has variable 5 in the time column, not the dummy's source variable 3, and a 0 in
  // the dummy column.
  EXPECT_EQ(s.associated_dummy_link[2][4], kNoColumn);
  EXPECT_EQ(s.socio_economic_flag[0][1], 1);
  EXPECT_EQ(s.data_file, "rich.dat");
}

// Variable 1 stands in a generic column for alternatives 1 and 2, and also in alternative 1's
// specific column. generic_constant_count counts both alternatives, yet ncst stays 1.
TEST(ModelDefinitionReader, GenericConstantCountsAsOneConstant) {
  RunSettings settings;
  settings.nopt = 1;
  settings.nvax = 3;
  settings.nalt = 3;
  settings.ndv = 3;
  settings.nsv = {1, 0, 0};
  settings.ngv = 2;
  settings.nread = 5;
  const Read r = ReadDeck(settings, {"S", "1 1", "2", "3", "G", "1 2", "1 2", "0 2", "D", "0", "S", "0", "C",
                                     "2 2 2", "F", "x.dat"});
  const ModelStructure& s = r.structure;
  EXPECT_EQ(s.generic_constant_count, 2);
  EXPECT_EQ(s.ncst, 1);
  EXPECT_EQ(s.constant_column[0], 1);  // the last column holding variable 1
  EXPECT_EQ(s.constant_column[1], 1);
  EXPECT_EQ(s.constant_column[2], kNoColumn);
  EXPECT_EQ(s.has_constant[0], 1);
  EXPECT_EQ(s.has_constant[2], 0);
}

// One altered record of RichDeck and the error it must cause. line and error_line differ only
// where the fault shows up after a later record has been read.
struct DeckError {
  const char* name;
  int line;                  // 1-based line of RichDeck to replace
  const char* replacement;
  const char* expected;      // part of the message
  long error_line;           // the line the message must name
};

class ModelDefinitionErrors : public ::testing::TestWithParam<DeckError> {};

TEST_P(ModelDefinitionErrors, NameTheLineAndWhatWasRead) {
  const DeckError& c = GetParam();
  std::vector<std::string> deck = RichDeck();
  // Replacing a record instead of inserting one keeps all other line numbers valid.
  deck[c.line - 1] = c.replacement;
  const IoError error = ExpectIoError([&] { ReadDeck(RichSettings(), deck); });
  EXPECT_EQ(error.place().channel, "standard input");
  EXPECT_EQ(error.place().line, c.error_line) << error.what();
  EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
}

INSTANTIATE_TEST_SUITE_P(
    Deck, ModelDefinitionErrors,
    ::testing::Values(
        DeckError{"LetterForNumber", 3, "2 x", "alternative 2", 3},
        DeckError{"CodeZero", 2, "0 1 4", "alternative code 0 is outside the allowed range 1..3", 2},
        DeckError{"CodeBeyondNalt", 4, "4", "alternative code 4", 4},
        DeckError{"SpecificVariableBeyondNvar", 2, "1 1 7", "variable number 7 is outside the allowed range 0..6", 2},
        DeckError{"NegativeVariable", 7, "2 -3 6", "variable number -3", 7},
        DeckError{"PhiIndexBelowZero", 11, "1 -1 0", "phi index -1", 11},
        DeckError{"PhiIndexGap", 11, "1 3 0", "phi indices have a gap: 2 is missing", 11},
        DeckError{"MuIndexGap", 14, "2 2 3", "mu indices have a gap: 1 is missing", 14},
        DeckError{"DummyCountNegative", 17, "-1", "number of listed dummies: -1", 17},
        DeckError{"DummyCountTooLarge", 17, "51", "outside the allowed range 0..50", 17},
        DeckError{"DummyVariableZero", 18, "6 0", "listed dummy variable numbers: variable number 0", 18},
        DeckError{"SocioCountNegative", 21, "-2", "number of socio-economic variables: -2", 21},
        DeckError{"SocioVariableBeyondNvar", 22, "9", "socio-economic variable numbers: variable number 9", 22},
        DeckError{"CostVariableBeyondNvar", 24, "2 2 8", "cost variable numbers: variable number 8", 24},
        DeckError{"LambdaGroupBeyondNlam", 26, "0 0 0 1 3 0", "group 3 of column 5 is outside the allowed range 0..2",
                  26},
        DeckError{"LambdaType", 29, "2 1.0", "type 2 is neither 0 (fixed) nor 1 (estimated)", 29},
        DeckError{"NflMismatch", 28, "1 0.5", "NFL = 1 does not match the lambda types: 0 of the 2 groups", 29},
        DeckError{"AssociatedCountTooLarge", 31, "51", "number of associated dummies", 31},
        DeckError{"AssociatedDummyBeyondNvar", 32, "'T' 7 3", "variable number 7 is outside the allowed range 1..6", 32},
        DeckError{"AssociatedSourceZero", 32, "'T' 6 0", "variable number 0 is outside the allowed range 1..6", 32},
        DeckError{"BlankDataFileName", 34, "    ", "the data file name is blank", 34}),
    [](const ::testing::TestParamInfo<DeckError>& info) { return info.param.name; });

TEST(ModelDefinitionReader, InputEndingEarlyNamesWhatWasBeingRead) {
  std::vector<std::string> deck = RichDeck();
  // Keeps everything up to the LAMBDA TYPES caption, so input ends just where the first type and
  // value are due.
  deck.resize(27);
  const IoError error = ExpectIoError([&] { ReadDeck(RichSettings(), deck); });
  EXPECT_NE(std::string(error.what()).find("lambda group 1: type and value"), std::string::npos) << error.what();
  EXPECT_NE(std::string(error.what()).find("standard input"), std::string::npos) << error.what();
}

TEST(ModelDefinitionReader, NegativeThetaStartIsRejected) {
  RunSettings settings = RichSettings();
  settings.nopt = 2;
  std::vector<std::string> deck = RichDeck();
  // STANDARD DOGIT records: two captions, indices, values.
  deck.erase(deck.begin() + 8, deck.begin() + 15);
  deck.insert(deck.begin() + 8, {"EXTRA 1", "EXTRA 2", "1 2 0", "0.25 -0.5 -1"});
  const IoError error = ExpectIoError([&] { ReadDeck(settings, deck); });
  EXPECT_EQ(error.place().line, 12);
  EXPECT_NE(std::string(error.what()).find("theta starting value -0.5"), std::string::npos) << error.what();
}

TEST(ModelDefinitionReader, WeightVariableMustBeAVariable) {
  RunSettings settings = RichSettings();
  // One past the last variable; the limit is nvar, not nvax = 5, as the accepted 6 below shows.
  settings.nwt = 7;  // nvar = 6
  const IoError error = ExpectIoError([&] { ReadDeck(settings, RichDeck()); });
  EXPECT_NE(std::string(error.what()).find("NWT = 7 is outside the allowed range 0..6"), std::string::npos)
      << error.what();
  settings.nwt = 6;  // the associated dummy may weight the observations
  EXPECT_NO_THROW(ReadDeck(settings, RichDeck()));
}

TEST(ModelDefinitionReader, MoreThan120FreeParametersAreRejected) {
  // GENERALIZED DOGIT with 10 alternatives has 90 thetas; 31 betas make 121.
  RunSettings settings;
  // Each of the 10 alternatives has a theta for each of the 9 others: 10 * 9 = 90. The betas are
  // 10 * 3 specific plus 1 generic.
  settings.nopt = 3;
  settings.nvax = 2;
  settings.nalt = 10;
  settings.ndv = 10;
  settings.nsv = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  settings.ngv = 1;
  settings.nread = 5;
  std::vector<std::string> deck = {"SPECIFIC"};
  for (int k = 1; k <= 10; ++k) deck.push_back(std::to_string(k) + " 2 2 2");
  deck.push_back("GENERIC");
  for (int k = 1; k <= 10; ++k) deck.push_back("2");
  // The repeat form 10*0 stands for ten zeros, one cost variable number per alternative.
  deck.insert(deck.end(), {"D", "0", "S", "0", "C", "10*0", "F", "x.dat"});
  const IoError error = ExpectIoError([&] { ReadDeck(settings, deck); });
  EXPECT_NE(std::string(error.what()).find("121 free parameters"), std::string::npos) << error.what();
  // Without the generic column exactly 120 parameters remain, which is still accepted. The erased
  // elements 11 to 21 are the GENERIC caption and its ten rows, which must go along with ngv.
  settings.ngv = 0;
  deck.erase(deck.begin() + 11, deck.begin() + 22);
  EXPECT_EQ(ReadDeck(settings, deck).layout.free_count, 120);
}

}  // namespace
}  // namespace choicefit
