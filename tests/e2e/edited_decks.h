#pragma once
// Text shared by the whole-run tests that edit control inputs: the TravelMode logit
// with two Box-Cox groups, and the one-place replacement they edit decks with.
#include <gtest/gtest.h>

#include <string>

namespace choicefit::testing {

// The TravelMode data with in-vehicle cost and time Box-Cox transformed (NUMVT 4):
// line 23 the group of each column, 25 and 26 the types and values.
inline const std::string kBoxCoxDeck = R"(mnl.start
&MODEL NOPT=1, NSTEP=500, EPSI=1.0D-9, WGHT=0.1,
       NVAX=19, NWT=1, NALT=4, NDV=4, NSV=2,1,1,0, NGV=3,
       NLAM=2, NFL=0, NREAD=210, NUMVT=4 /
ALTERNATIVE-SPECIFIC COLUMNS: CODE, THEN VARIABLE NUMBERS
1 1 18
2 1
3 1
4
GENERIC COLUMNS: VC, TIME, TTME
4 5 2
8 9 6
12 13 10
16 17 14
LISTED DUMMIES: COUNT
0
SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS
1
18
COST VARIABLE OF EACH ALTERNATIVE
4 8 12 16
LAMBDA GROUP OF EACH COLUMN
0 0 0 0 1 2 0
LAMBDA TYPE AND VALUE OF EACH GROUP
1 1.0
1 1.0
ASSOCIATED DUMMIES: COUNT
0
DATA FILE
travelmode.dat
)";

// `text` with its one occurrence of `from` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
    ADD_FAILURE() << "'" << from << "' does not occur exactly once in the deck";
    return text;
  }
  return text.replace(at, from.size(), to);
}

}  // namespace choicefit::testing
