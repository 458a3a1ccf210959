/*
 * Checks the report names and output file names that BuildVariantNames derives from a model option
 * and a variant number. The first test holds the option at 1 and varies the number, which ends up
 * in all three file names. The second holds the number at 3 and runs through options 1 to 7, which
 * select the long name, the short name and the stem of the results table.
 */
#include "model/variant_names.h"

#include <gtest/gtest.h>

namespace choicefit {
namespace {

TEST(VariantNames, NumberHasNoLeadingBlanksAndKeepsAllItsDigits) {
  struct Case {
    int numvt;
    const char* utility;
    const char* elasticity;
    const char* table;
  };
  // The numbers run from one digit to the largest 32-bit int, so a fixed-width number field would
  // show up as blanks or lost digits.
  for (const Case& c : {Case{0, "UtilityIndex0.txt", "ElaPxUx0.txt", "P2Variant0.tab"},
                        Case{7, "UtilityIndex7.txt", "ElaPxUx7.txt", "P2Variant7.tab"},
                        Case{42, "UtilityIndex42.txt", "ElaPxUx42.txt", "P2Variant42.tab"},
                        Case{123, "UtilityIndex123.txt", "ElaPxUx123.txt", "P2Variant123.tab"},
                        Case{1000, "UtilityIndex1000.txt", "ElaPxUx1000.txt", "P2Variant1000.tab"},
                        Case{2147483647, "UtilityIndex2147483647.txt", "ElaPxUx2147483647.txt",
                             "P2Variant2147483647.tab"}}) {
    const VariantNames names = BuildVariantNames(1, c.numvt);
    EXPECT_EQ(names.utility_index_file, c.utility);
    EXPECT_EQ(names.elasticity_file, c.elasticity);
    EXPECT_EQ(names.results_table_file, c.table);
  }
}

TEST(VariantNames, EachVariantHasItsNamesAndTableStem) {
  struct Case {
    const char* long_name;
    const char* short_name;
    const char* table;
  };
  // Trailing blanks count: long names fill 17 characters, short names 10. The digit after P is the
  // option plus one, so option 1 gives P2 and option 7 gives P8.
  const Case cases[7] = {{"LOGIT            ", "LOGIT     ", "P2Variant3.tab"},
                         {"STANDARD DOGIT   ", "S-DOGIT   ", "P3Variant3.tab"},
                         {"GENERALIZED DOGIT", "G-DOGIT   ", "P4Variant3.tab"},
                         {"LIN-IPT-LOGIT    ", "LIN-IPT-L ", "P5Variant3.tab"},
                         {"BT-IPT-LOGIT     ", "BT-IPT-L  ", "P6Variant3.tab"},
                         {"NESTED LOGIT     ", "NESTED-L  ", "P7Variant3.tab"},
                         {"MIXED LOGIT      ", "MIXED-L   ", "P8Variant3.tab"}};
  for (int nopt = 1; nopt <= 7; ++nopt) {
    const VariantNames names = BuildVariantNames(nopt, 3);
    EXPECT_EQ(names.long_name, cases[nopt - 1].long_name);
    EXPECT_EQ(names.short_name, cases[nopt - 1].short_name);
    EXPECT_EQ(names.results_table_file, cases[nopt - 1].table);
  }
}

}  // namespace
}  // namespace choicefit
