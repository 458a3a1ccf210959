/*
 * Feeds MODEL group text to ReadModelGroup and compares the resulting RunSettings, or the text of
 * the IoError, with what is expected. Number texts also go through FreeFormReader, which holds
 * both readers to one set of rules. The key order is checked twice, once through VisitSettings and
 * once in the file WriteModelGroupEcho produces, and that file is parsed again to show that an
 * echo is valid input. The last test covers the separate line that names the starting values file.
 */
#include "driver/control_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/run_settings_keys.h"

namespace choicefit {
namespace {

// The name given to the reader here is the one that error messages quote, and
// ErrorsNameTheLineAndTheProblem looks for it.
RunSettings Parse(const std::string& text) {
  std::istringstream in(text);
  LineReader reader(in, "standard input", "");
  return ReadModelGroup(reader);
}

// Accepted text yields "no error", which contains none of the expected fragments, so a missing
// failure shows up in the caller's comparison. Exceptions other than IoError pass through and fail
// the test.
std::string ParseError(const std::string& text) {
  try {
    Parse(text);
  } catch (const IoError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ModelGroup, ReadsEveryFormOfValue) {
  // The literals join into one text of three lines. The '!' hides the rest of its line, so NGV
  // stays 2 and the second NGV=7 is not seen; the comma and slash inside the quotes of NAMEDEP
  // neither separate values nor close the group.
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
  // Names come back padded with blanks to ten characters, here three letters and seven blanks.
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
  // The repeat 3*1 fills nsv[0] to nsv[2] and the 2 goes on to nsv[3]. Subscripts in the text
  // count from 1, so nsv(6) is nsv[5].
  const RunSettings s = Parse("$model nsv=3*1, 2  nsv(6)=9\n ndv=3 $end\n");
  EXPECT_EQ(s.nsv[0], 1);
  EXPECT_EQ(s.nsv[2], 1);
  EXPECT_EQ(s.nsv[3], 2);
  EXPECT_EQ(s.nsv[5], 9);
  EXPECT_EQ(s.ndv, 3);
}

// Every key set to a value of its own: each lands in its own member (checked member
// by member, not through the table), and the table visits the 26 in the group's
// order with those values.
TEST(ModelGroup, EveryKeySetsItsOwnMemberAndIsVisitedInTableOrder) {
  // Because the numbers differ from key to key, two members swapped in the table could not go
  // unnoticed. 4.5 and 5.5 are exact in binary, which allows exact comparison below.
  const RunSettings s = Parse(
      "&MODEL NOPT=1 NLIST=2 NSTEP=3 EPSI=4.5 WGHT=5.5 NVAX=6 NWT=7 NALT=8 NDV=9\n"
      " NSV=10,11,12,13,14,15,16,17,18,19 NGV=20 INIT=21 NCON=22 NLAM=23 NFL=24 NPRINT=25\n"
      " NELAST=26 NMRS=27 NRES=28 NCOR=29 NSCALE=30 NREAD=31 NPRED=32 NAMEVT='V*T' NUMVT=33 NAMEDEP='DEP' /\n");
  EXPECT_EQ(s.nopt, 1);
  EXPECT_EQ(s.nlist, 2);
  EXPECT_EQ(s.nstep, 3);
  EXPECT_EQ(s.epsi, 4.5);
  EXPECT_EQ(s.wght, 5.5);
  EXPECT_EQ(s.nvax, 6);
  EXPECT_EQ(s.nwt, 7);
  EXPECT_EQ(s.nalt, 8);
  EXPECT_EQ(s.ndv, 9);
  EXPECT_EQ(s.nsv, (SettingsIntegers{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(s.ngv, 20);
  EXPECT_EQ(s.init, 21);
  EXPECT_EQ(s.ncon, 22);
  EXPECT_EQ(s.nlam, 23);
  EXPECT_EQ(s.nfl, 24);
  EXPECT_EQ(s.nprint, 25);
  EXPECT_EQ(s.nelast, 26);
  EXPECT_EQ(s.nmrs, 27);
  EXPECT_EQ(s.nres, 28);
  EXPECT_EQ(s.ncor, 29);
  EXPECT_EQ(s.nscale, 30);
  EXPECT_EQ(s.nread, 31);
  EXPECT_EQ(s.npred, 32);
  EXPECT_EQ(s.namevt, "V*T       ");  // a '*' inside quotes is no repeat
  EXPECT_EQ(s.numvt, 33);
  EXPECT_EQ(s.namedep, "DEP       ");

  std::vector<std::string> visited;
  // The callback receives members of different types, so the branches must be chosen at compile
  // time: std::to_string does not compile for a string or an array. The last branch takes the
  // integer array and shows its first and last element, as in 10..19.
  VisitSettings(s, [&](std::string_view key, const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    std::string text = std::string(key) + "=";
    if constexpr (std::is_same_v<Value, int>) {
      text += std::to_string(value);
    } else if constexpr (std::is_same_v<Value, double>) {
      text += std::to_string(value);
    } else if constexpr (std::is_same_v<Value, std::string>) {
      text += "'" + value + "'";
    } else {
      text += std::to_string(value.front()) + ".." + std::to_string(value.back());
    }
    visited.push_back(text);
  });
  const std::vector<std::string> expected = {
      "NOPT=1",    "NLIST=2",   "NSTEP=3",   "EPSI=4.500000", "WGHT=5.500000", "NVAX=6",         "NWT=7",
      "NALT=8",    "NDV=9",     "NSV=10..19", "NGV=20",       "INIT=21",       "NCON=22",        "NLAM=23",
      "NFL=24",    "NPRINT=25", "NELAST=26", "NMRS=27",       "NRES=28",       "NCOR=29",        "NSCALE=30",
      "NREAD=31",  "NPRED=32",  "NAMEVT='V*T       '", "NUMVT=33", "NAMEDEP='DEP       '"};
  // Comparing whole vectors also catches a key that is visited twice or left out.
  EXPECT_EQ(visited, expected);
}

// The group and free-form lists read every value text alike: the same value, bit
// for bit, or both refuse it.
TEST(ModelGroup, ValuesReadAsFreeFormListsReadThem) {
  struct RealCase {
    const char* text;
    std::optional<double> value;
  };
  // An empty value means the text must be refused. An exponent may lack its letter, so 1.5+3 is
  // 1500 and 2.5-1 is 0.25. Underflow gives 0 while overflow is an error, and a repeat count must
  // be unsigned and above zero.
  const RealCase reals[] = {
      {"0.1", 0.1},       {".1", 0.1},         {"5.", 5.0},       {"7", 7.0},          {"+.5", 0.5},
      {"1e-9", 1e-9},     {"1.0E-9", 1e-9},    {"1.0D-9", 1e-9},  {"-2.5d+1", -25.0},  {"1.5+3", 1500.0},
      {"2.5-1", 0.25},    {"1e-400", 0.0},     {"1.0Q-9", {}},    {"1.5e", {}},        {".", {}},
      {"1.0.0", {}},      {"NaN", {}},         {"inf", {}},       {"0x1p3", {}},       {"1e999", {}},
      {"1*0.5", 0.5},     {"0*1", {}},         {"+2*1", {}},
  };
  for (const RealCase& c : reals) {
    // Stays empty when the parse throws, so a refusal and a value can be compared in the same way
    // for both readers.
    std::optional<double> from_group;
    try {
      from_group = Parse(std::string("&MODEL EPSI=") + c.text + " /\n").epsi;
    } catch (const IoError&) {
    }
    std::optional<double> from_list;
    std::istringstream in(std::string(c.text) + "\n");
    LineReader lines(in, "standard input", "");
    FreeFormReader reader(lines);
    reader.BeginList("a real");
    try {
      double value = 0;
      if (reader.Read(value)) from_list = value;
    } catch (const IoError&) {
    }
    // These must be assertions that end the test: the code below dereferences both optionals,
    // which is undefined when they are empty.
    ASSERT_EQ(from_group.has_value(), c.value.has_value()) << c.text;
    ASSERT_EQ(from_list.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
      // Comparing bits is stricter than ==, which would let -0.0 pass for the 0.0 expected from
      // 1e-400.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*from_group), std::bit_cast<std::uint64_t>(*c.value)) << c.text;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*from_list), std::bit_cast<std::uint64_t>(*c.value)) << c.text;
    }
  }

  struct IntegerCase {
    const char* text;
    std::optional<int> value;
  };
  // Both ends of the int range are accepted and one above the top is refused. The lowest value is
  // written as a difference because 2147483648 does not fit an int literal. 3.0 and 1e3 are
  // refused although they are whole numbers.
  const IntegerCase integers[] = {
      {"12", 12},  {"-3", -3},   {"+7", 7},         {"007", 7},          {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},             {"2147483648", {}},  {"99999999999", {}},
      {"+-5", {}}, {"3.0", {}},  {"1e3", {}},       {"1D2", {}},         {"x3", {}},
  };
  for (const IntegerCase& c : integers) {
    std::optional<int> from_group;
    try {
      from_group = Parse(std::string("&MODEL NSTEP=") + c.text + " /\n").nstep;
    } catch (const IoError&) {
    }
    std::optional<int> from_list;
    std::istringstream in(std::string(c.text) + "\n");
    LineReader lines(in, "standard input", "");
    FreeFormReader reader(lines);
    reader.BeginList("an integer");
    try {
      int value = 0;
      if (reader.Read(value)) from_list = value;
    } catch (const IoError&) {
    }
    // Two empty optionals compare equal, so this covers refused texts without a separate has_value
    // check.
    EXPECT_EQ(from_group, c.value) << c.text;
    EXPECT_EQ(from_list, c.value) << c.text;
  }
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
  // The expected texts are fragments, not whole messages. NSV(9)=3*1 fails because it would fill
  // elements 9, 10 and 11 of ten.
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
      {"&MODEL EPSI=1.0Q-9 /\n", "line 1: EPSI: expected a real number, found '1.0Q-9'"},
      {"&MODEL\n EPSI=1e999 /\n", "line 2: EPSI: the number '1e999' is too large for double precision"},
      {"&MODEL NDV=99999999999 /\n", "line 1: NDV: the integer '99999999999' is out of range"},
      {"&MODEL NDV(2)=1 /\n", "NDV takes no subscript"},
      {"&MODEL NSV(11)=1 /\n", "NSV subscript must be 1 to 10, found '11'"},
      {"&MODEL NSV(9)=3*1 /\n", "NSV takes at most ten values"},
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
  // The apostrophe tests quoting: the echo has to write it in a form that the reader turns back
  // into one character.
  s.namevt = "X'Y";
  std::string path = ::testing::TempDir() + "/echo.txt";
  {
    TextChannel out("channel 99");
    out.OpenForWriting(path);
    WriteModelGroupEcho(out, s);
    // The channel is closed before the file is opened again, so that buffered text has reached it.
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
    // The leading line break and blank require each key to start its own line. Searching on from
    // the previous match makes a key that is out of order fail.
    const std::size_t found = text.find(std::string("\n ") + key + "=", pos);
    ASSERT_NE(found, std::string::npos) << key;
    pos = found + 1;
  }
  const RunSettings back = Parse(text);
  EXPECT_EQ(back.nopt, 1);
  EXPECT_EQ(back.ndv, 3);
  // Exact equality requires the echo to write enough digits to restore the same double.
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
  // Input without a single line is an error, unlike a name that is merely short.
  std::istringstream empty("");
  LineReader reader3(empty, "standard input", "");
  EXPECT_THROW(ReadStartingValuesFileName(reader3), IoError);
}

}  // namespace
}  // namespace choicefit
