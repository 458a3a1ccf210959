// Delimited tables with a header row: the header's names and delimiter, rows read
// as the free form reads the same numbers, and every refusal naming the line, the
// column by number and name, and the text found.
#include "common/delimited_table_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"

namespace choicefit {
namespace {

// A table given as text, its header read.
struct Table {
  explicit Table(const std::string& text) : stream(text), lines(stream, "channel 7", "t.csv"), reader(lines) {
    lines.RequireLine("the header");
    reader.ReadHeader(lines.line());
  }
  std::vector<double> Row() {
    // One slot for each header name, filled with -99, a number that does not occur in the tables,
    // so a slot that ReadRow leaves unset shows up in a comparison.
    std::vector<double> values(reader.names().size(), -99.0);
    reader.ReadRow(values, "a row");
    return values;
  }
  // Members are built in the order of their declaration: the line reader needs the stream and the
  // table reader needs the line reader, so these three must not be reordered.
  std::istringstream stream;
  LineReader lines;
  DelimitedTableReader reader;
};

TEST(DelimitedTableReader, TheHeaderDecidesTheDelimiterAndQuotesHoldAnything) {
  struct Case {
    std::string header;
    char delimiter;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"CONSTANT,COST_TRAIN,TRAIN", ',', {"CONSTANT", "COST_TRAIN", "TRAIN"}},
      // R's write.csv quotes every name.
      {"\"CONSTANT\",\"COST_TRAIN\",\"TRAIN\"", ',', {"CONSTANT", "COST_TRAIN", "TRAIN"}},
      {"a\tb c\t d ", '\t', {"a", "b c", "d"}},
      {"a;b;\"c;d\"", ';', {"a", "b", "c;d"}},
      // A quoted delimiter of another kind is text, and "" stands for one quote.
      {"\"x,y\";\"say \"\"hi\"\"\"", ';', {"x,y", "say \"hi\""}},
      {"ONLY", ',', {"ONLY"}},
  };
  for (const Case& c : cases) {
    // Only a header is needed, as the delimiter and the names are settled before any row is read.
    // ONLY contains no delimiter at all and falls back to the comma.
    Table t(c.header + "\n");
    EXPECT_EQ(t.reader.delimiter(), c.delimiter) << c.header;
    EXPECT_EQ(t.reader.names(), c.names) << c.header;
  }
}

// Every value of a row equals what the free-form reader makes of the same text, and
// a double written with 17 significant digits reads back to itself.
TEST(DelimitedTableReader, RowsReadAsTheFreeFormReadsTheSameNumbers) {
  std::vector<std::string> texts = {"1",     "-2.5E-1", "1.5D+2",     "+3",      "0.1", ".5", "5.", "1.5+3",
                                    "12e-2", "0",       "-0.0000001", "4.9e-324"};
  // The fixed seed draws the same numbers on each run, and dividing by i + 1 spreads their
  // magnitudes.
  std::mt19937_64 draw(17);
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  std::vector<double> written;
  for (int i = 0; i < 20; ++i) {
    written.push_back(uniform(draw) / (i + 1));
    char text[40];
    // Seventeen significant digits are enough to identify any double, so the value read back must
    // be equal and not just close.
    std::snprintf(text, sizeof text, "%.17g", written.back());
    texts.push_back(text);
  }
  std::string header;
  std::string row;
  std::string free_form;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    header += (i ? "," : "") + std::string("V") + std::to_string(i + 1);
    // Quoted, or with blanks around it, a field is the same number.
    const std::string field = i % 3 == 0 ? "\"" + texts[i] + "\"" : i % 3 == 1 ? " " + texts[i] + " " : texts[i];
    row += (i ? "," : "") + field;
    free_form += texts[i] + " ";
  }
  // The same row is given once with a carriage return and line feed and once with a line feed
  // alone. Equal results show that the carriage return does not stick to the last field.
  Table t(header + "\n" + row + "\r\n" + row + "\n");
  const std::vector<double> first = t.Row();
  EXPECT_EQ(t.Row(), first);

  std::istringstream stream(free_form + "\n");
  LineReader lines(stream, "standard input", "");
  FreeFormReader free(lines);
  // The free-form reader gets the plain texts, without quotes or commas, and serves as the
  // reference for the table's values.
  free.BeginList("values");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    double expected = 0;
    ASSERT_TRUE(free.Read(expected));
    EXPECT_EQ(first[i], expected) << texts[i];
  }
  // The drawn numbers follow the 12 fixed texts, so they fill the last 20 of the 32 columns:
  // written[0] is first[12].
  for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(first[first.size() - written.size() + i], written[i]);
  EXPECT_EQ(first[1], -0.25);
  // Column 8 holds 1.5+3: a sign after the digits starts an exponent even without a letter, so the
  // value is 1.5 times 1000.
  EXPECT_EQ(first[7], 1500.0);
}

TEST(DelimitedTableReader, RefusedRowsNameLineColumnAndText) {
  struct Case {
    const char* name;
    std::string row;
    std::string expected;
  };
  // Each expected text is looked up inside the message, so it may be just a part of it. Columns
  // and characters count from 1: in the row 1,"2,3 the open quote is character 3.
  const std::vector<Case> cases = {
      {"short line", "1,2", "column 3 (C): missing: the line holds 2 fields, the header names 3"},
      {"long line", "1,2,3,4,5", "column 4: found '4,5' after the last column: the line holds 5 fields, the header names 3"},
      {"trailing delimiter", "1,2,3,", "column 4: found '' after the last column: the line holds 4 fields"},
      {"empty field", "1,,3", "column 2 (B): the field is empty"},
      {"quoted empty field", "1,\"\",3", "column 2 (B): the field is empty"},
      {"NA", "1,2,NA", "column 3 (C): found 'NA', a missing value"},
      {"nan", "nan,2,3", "column 1 (A): found 'nan', a missing value"},
      {"#N/A", "1,#N/A,3", "column 2 (B): found '#N/A', a missing value"},
      {"text", "1,two,3", "column 2 (B): expected a number, found 'two'"},
      {"blank inside", "1,2 5,3", "column 2 (B): expected a number, found '2 5'"},
      {"infinity", "1,-Inf,3", "column 2 (B): found '-Inf', which is not a finite number"},
      {"overflow", "1,1e999,3", "column 2 (B): found '1e999', which is too large for double precision"},
      {"quote left open", "1,\"2,3", "column 2 (B): the quote opened at character 3 is not closed on its line"},
      {"text after a quote", "1,\"2\"x,3", "column 2 (B): expected ',' or the line end after the closing quote"},
      {"other delimiter", "1;2;3",
       "column 1 (A): expected a number, found '1;2;3' (the header separates its columns with ',', this line with "
       "';')"},
      {"blank line", "  ", "the line is blank"},
      {"control byte", "1,2,\x01", "found '\\x01'"},
  };
  for (const Case& c : cases) {
    Table t("A,B,C\n1,2,3\n" + c.row + "\n");
    t.Row();
    try {
      t.Row();
      // ADD_FAILURE records the failure and lets the loop go on, while FAIL would leave the test
      // and skip the remaining cases.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().channel, "channel 7") << c.name;
      EXPECT_EQ(error.place().file, "t.csv") << c.name;
      EXPECT_EQ(error.place().line, 3) << c.name;
      EXPECT_NE(error.detail().find(c.expected), std::string::npos) << c.name << ": " << error.what();
    }
  }
  // A semicolon table with decimal commas.
  Table semicolons("A;B\n1,5;2\n");
  try {
    semicolons.Row();
    ADD_FAILURE() << "decimal comma: no error";
  } catch (const IoError& error) {
    EXPECT_NE(error.detail().find("column 1 (A): expected a number, found '1,5' (a decimal comma?"),
              std::string::npos)
        << error.what();
  }
}

TEST(DelimitedTableReader, RefusedHeadersNameTheColumn) {
  struct Case {
    const char* name;
    std::string header;
    std::string expected;
  };
  // The binary header is written as two literals because E is a hexadecimal digit and would
  // otherwise be taken into the \x7f escape. The explicit lengths 6 and 5 fix the bytes, and the
  // second keeps the NUL, where a plain C string would end.
  const std::vector<Case> cases = {
      {"no header", "1,2.16,0.33", "column 1: found '1', a number, where the header should name the column: the "
                                   "header row is missing"},
      {"row numbers", ",A,B", "column 1: the header gives this column no name (a table written with its row numbers?"},
      {"empty name", "A,,B", "column 2: the header gives this column no name"},
      {"mixed delimiters", "A,B;C,D", "column 2: the header separates its names with ',' and here with ';'"},
      {"binary", std::string("\x7f" "ELF\x02\x01", 6), "column 1: found '\\x7F' at character 1 of the first line: the "
                                                      "data file is not a text file"},
      {"NUL", std::string("A,B\0C", 5), "column 2: found '\\x00' at character 4"},
      {"quote left open", "A,\"B", "column 2: the quote opened at character 3 is not closed on its line"},
  };
  for (const Case& c : cases) {
    // The parts are built one by one, not through Table, because Table's constructor already reads
    // the header and would throw outside the try block below.
    std::istringstream stream(c.header + "\n");
    LineReader lines(stream, "channel 7", "t.csv");
    lines.RequireLine("the header");
    DelimitedTableReader reader(lines);
    try {
      reader.ReadHeader(lines.line());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().line, 1) << c.name;
      EXPECT_NE(error.detail().find(c.expected), std::string::npos) << c.name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace choicefit

namespace choicefit {
namespace {

// SplitRow gives texts as written, quotes removed and blanks around a field cut,
// whether the line takes its one-pass path (no quote) or the general one; a line
// with another number of fields is refused as ReadRow refuses it.
TEST(DelimitedTableReader, SplitRowGivesTheFieldsAsWritten) {
  struct Case {
    std::string header;
    std::string row;
    std::vector<std::string> fields;
  };
  // A quoted delimiter stays part of its field, a doubled quote stands for one, and an empty field
  // is kept as an empty text, which ReadRow would refuse.
  const std::vector<Case> cases = {
      {"id,mode,cost", "17,air,2.5", {"17", "air", "2.5"}},
      {"id,mode,cost", " 17 , air ,2.5  ", {"17", "air", "2.5"}},
      {"id,mode,cost", "17,\"air, first\",2.5", {"17", "air, first", "2.5"}},
      {"id,mode,cost", "\"a\"\"b\",\"c\"\"d\",3", {"a\"b", "c\"d", "3"}},
      {"id,mode,cost", "17,,2.5", {"17", "", "2.5"}},
      {"id\tmode\tcost", "17\t air \t2.5", {"17", "air", "2.5"}},
      {"id;mode;cost", "17;Bus;-1", {"17", "Bus", "-1"}},
  };
  for (const Case& c : cases) {
    Table t(c.header + "\n" + c.row + "\n");
    t.reader.SplitRow("a row");
    // The fields are fetched by a zero-based index after SplitRow, while the messages count
    // columns from 1.
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(t.reader.field(i), c.fields[i]) << c.row << ", field " << i + 1;
    }
  }
  // The wrong field counts come both without and with a quote, because the two paths count fields
  // separately and must refuse with the same words.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"1,2", "column 3 (C): missing: the line holds 2 fields, the header names 3"},
      {"1,\"2\"", "column 3 (C): missing"},
      {"1,2,3,4", "column 4: found '4' after the last column: the line holds 4 fields, the header names 3"},
      {"1,\"2\",3,4", "column 4: found '4' after the last column"},
      {"", "the line is blank"},
  };
  for (const auto& [row, expected] : refused) {
    Table t("A,B,C\n" + row + "\n");
    try {
      t.reader.SplitRow("a row");
      ADD_FAILURE() << row << ": no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().line, 2) << row;
      EXPECT_NE(error.detail().find(expected), std::string::npos) << row << ": " << error.what();
    }
  }
  Table t("A,B\n1,x\n");
  // SplitRow accepts the word x, since it converts nothing. The text is judged only when
  // NumberField asks for a number, and index 1 is then reported as column 2.
  t.reader.SplitRow("a row");
  EXPECT_EQ(t.reader.NumberField(0), 1.0);
  try {
    t.reader.NumberField(1);
    ADD_FAILURE() << "a word read as a number";
  } catch (const IoError& error) {
    EXPECT_NE(error.detail().find("column 2 (B): expected a number, found 'x'"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace choicefit
