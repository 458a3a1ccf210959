#include "driver/control_input.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/io_error.h"

namespace choicefit {
namespace {

RunSettings Parse(const std::string& text) {
  std::istringstream in(text);
  LineReader reader(in, "standard input", "");
  return ReadModelGroup(reader);
}

std::string ParseError(const std::string& text) {
  try {
    Parse(text);
  } catch (const IoError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ModelGroup, ReadsEveryFormOfValue) {
  const RunSettings s = Parse(
      "&MODEL NOPT=2, NLIST=0, NSTEP=500, EPSI=1.0D-9, WGHT=.1,\n"
      "   NVAX=19 NWT=1, NALT=4, NDV=4, NSV=2,1,1,0, NGV=2 ! a comment, NGV=7\n"
      "   NAMEVT='MNL', NUMVT=12, NAMEDEP=\"MO,DE/X\" /\n");
  EXPECT_EQ(s.nopt, 2);
  EXPECT_EQ(s.nstep, 500);
  EXPECT_DOUBLE_EQ(s.epsi, 1.0e-9);
  EXPECT_DOUBLE_EQ(s.wght, 0.1);
  EXPECT_EQ(s.nvax, 19);
  EXPECT_EQ(s.ndv, 4);
  EXPECT_EQ(s.nsv[0], 2);
  EXPECT_EQ(s.nsv[1], 1);
  EXPECT_EQ(s.nsv[2], 1);
  EXPECT_EQ(s.nsv[3], 0);
  EXPECT_EQ(s.ngv, 2);
  EXPECT_EQ(s.namevt, "MNL       ");
  EXPECT_EQ(s.numvt, 12);
  EXPECT_EQ(s.namedep, "MO,DE/X   ");
  EXPECT_EQ(s.nread, 0);  // not mentioned: default
}

TEST(ModelGroup, RealFormsRepeatsSubscriptsAndDollarForm) {
  struct Case {
    const char* text;
    double epsi;
  };
  const Case cases[] = {{"0.1", 0.1}, {".1", 0.1}, {"5.", 5.0}, {"1e-9", 1e-9}, {"1.0E-9", 1e-9},
                        {"1.0D-9", 1e-9}, {"-2.5d+1", -25.0}, {"7", 7.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Parse(std::string("&MODEL EPSI=") + c.text + " /\n").epsi, c.epsi) << c.text;
  }
  const RunSettings s = Parse("$model nsv=3*1, 2  nsv(6)=9\n ndv=3 $end\n");
  EXPECT_EQ(s.nsv[0], 1);
  EXPECT_EQ(s.nsv[2], 1);
  EXPECT_EQ(s.nsv[3], 2);
  EXPECT_EQ(s.nsv[5], 9);
  EXPECT_EQ(s.ndv, 3);
}

TEST(ModelGroup, EitherStartEndsWithEitherMark) {
  for (const char* text : {"$MODEL NDV=3 /\n", "&MODEL NDV=3 $END\n", "&model ndv=3 &end\n", "$MODEL NDV=3\n$END\n"}) {
    EXPECT_EQ(Parse(text).ndv, 3) << text;
  }
}

TEST(ModelGroup, ErrorsNameTheLineAndTheProblem) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"&MODEL NOPT=1,\n FOO=3 /\n", "line 2: 'FOO' is not a key"},
      {"&MODEL NDV=x /\n", "line 1: NDV: expected an integer, found 'x'"},
      {"&MODEL EPSI=1.0.0 /\n", "EPSI: expected a real number"},
      {"&MODEL NOPT=1,\n", "missing the closing /"},
      {"", "input ended before the MODEL group"},
      {"NOPT=1 /\n", "expected the MODEL group"},
      {"&MODEL NSV=11*1 /\n", "NSV takes at most ten values"},
      {"&MODEL NAMEVT=MNL /\n", "NAMEVT: expected a quoted name"},
      {"&MODEL NOPT= /\n", "NOPT has no value"},
      {"&MODEL NOPT=1 2 /\n", "NOPT takes one value"},
      {"&MODEL NDV=0*3 /\n", "repeat count"},
  };
  for (const Case& c : cases) {
    const std::string message = ParseError(c.text);
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << " -> " << message;
    EXPECT_NE(message.find("standard input"), std::string::npos) << message;
  }
}

TEST(ModelGroup, EchoListsAll26KeysInTableOrderAndReadsBack) {
  RunSettings s;
  s.nopt = 1;
  s.ndv = 3;
  s.epsi = 1e-9;
  s.nsv[1] = 2;
  s.namevt = "X'Y";
  std::string path = ::testing::TempDir() + "/echo.txt";
  {
    TextChannel out("channel 99");
    out.OpenForWriting(path);
    WriteModelGroupEcho(out, s);
    out.Close();
  }
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  std::fclose(f);
  const char* keys[] = {"NOPT", "NLIST", "NSTEP", "EPSI", "WGHT", "NVAX", "NWT", "NALT", "NDV",
                        "NSV", "NGV", "INIT", "NCON", "NLAM", "NFL", "NPRINT", "NELAST", "NMRS",
                        "NRES", "NCOR", "NSCALE", "NREAD", "NPRED", "NAMEVT", "NUMVT", "NAMEDEP"};
  std::size_t pos = 0;
  for (const char* key : keys) {
    const std::size_t found = text.find(std::string("\n ") + key + "=", pos);
    ASSERT_NE(found, std::string::npos) << key;
    pos = found + 1;
  }
  const RunSettings back = Parse(text);
  EXPECT_EQ(back.nopt, 1);
  EXPECT_EQ(back.ndv, 3);
  EXPECT_EQ(back.epsi, 1e-9);
  EXPECT_EQ(back.nsv[1], 2);
  EXPECT_EQ(back.namevt, "X'Y       ");  // names are 10-character fields
}

TEST(StartingValuesFileName, FirstEightyCharactersTrailingBlanksIgnored) {
  std::istringstream in(std::string(100, 'a') + "\n");
  LineReader reader(in, "standard input", "");
  EXPECT_EQ(ReadStartingValuesFileName(reader), std::string(80, 'a'));
  std::istringstream in2("start.txt   \n");
  LineReader reader2(in2, "standard input", "");
  EXPECT_EQ(ReadStartingValuesFileName(reader2), "start.txt");
  std::istringstream empty("");
  LineReader reader3(empty, "standard input", "");
  EXPECT_THROW(ReadStartingValuesFileName(reader3), IoError);
}

}  // namespace
}  // namespace choicefit
