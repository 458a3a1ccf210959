/*
 * Builds the display names and output file names of a model variant. The fixed names come from
 * parallel tables indexed by nopt - 1, so a new variant needs an entry at the same position in
 * each. Three file names go through NumberedName, which writes a layout just wide enough for the
 * number; the JSON and CSV names are plain concatenations.
 */
#include "model/variant_names.h"

#include <array>
#include <string>

#include "common/field_layout.h"

namespace choicefit {
namespace {

// Zero gives 1. The bound is a long long because it must pass the largest int before the loop can
// end.
int DigitCount(int value) {
  int digits = 1;
  for (long long bound = 10; bound <= value; bound *= 10) ++digits;
  return digits;
}

// The layouts of the names use i1, i2 or i3 so that the number has no leading
// blanks; the same rule continues with i4 and wider for larger numbers.
std::string NumberedName(std::string_view prefix_items, int number, std::string_view suffix_items,
                         std::string_view stem) {
  // For number 42 the utility index layout is ('UtilityIndex',i2,'.txt'), giving
  // UtilityIndex42.txt.
  const std::string text =
      "(" + std::string(prefix_items) + "i" + std::to_string(DigitCount(number)) + std::string(suffix_items) + ")";
  const FieldLayout layout(text);
  const std::string name = stem.empty() ? layout.FormatToText(Values(number), 40)
                                        : layout.FormatToText(Values(stem, number), 40);
  // If the text is all blanks, npos + 1 wraps to 0 and the name is empty.
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

}  // namespace

VariantNames BuildVariantNames(int nopt, int numvt) {
  static const std::array<const char*, 7> kLongNames = {"LOGIT            ", "STANDARD DOGIT   ",
                                                        "GENERALIZED DOGIT", "LIN-IPT-LOGIT    ",
                                                        "BT-IPT-LOGIT     ", "NESTED LOGIT     ",
                                                        "MIXED LOGIT      "};
  static const std::array<const char*, 7> kShortNames = {"LOGIT     ", "S-DOGIT   ", "G-DOGIT   ", "LIN-IPT-L ",
                                                         "BT-IPT-L  ", "NESTED-L  ", "MIXED-L   "};
  static const std::array<const char*, 7> kTableStems = {"P2Variant", "P3Variant", "P4Variant", "P5Variant",
                                                         "P6Variant", "P7Variant", "P8Variant"};
  VariantNames names;
  // A nopt of 0 turns into a huge index, which at() rejects with std::out_of_range.
  const int index = nopt - 1;
  names.long_name = kLongNames.at(index);
  names.short_name = kShortNames.at(index);
  names.table_stem = kTableStems.at(index);
  names.utility_index_file = NumberedName("'UtilityIndex',", numvt, ",'.txt'", "");
  names.elasticity_file = NumberedName("'ElaPxUx',", numvt, ",'.txt'", "");
  // The a9 item matches the nine characters of every table stem.
  names.results_table_file = NumberedName("a9,", numvt, ",'.tab'", names.table_stem);
  names.json_results_file = "Results" + std::to_string(numvt) + ".json";
  names.conditionals_file = "Conditionals" + std::to_string(numvt) + ".csv";
  return names;
}

}  // namespace choicefit
