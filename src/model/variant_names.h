#pragma once
// Names that depend on the model variant (NOPT) and the variant number (NUMVT).
// In: NOPT 1..7 and NUMVT >= 0 (ValidateRunSettings has checked both).
// Out: the long, short and results-table names of the variant and the three side-file
// names; NUMVT is written with all its digits and no leading blanks
// (UtilityIndex7.txt, UtilityIndex42.txt, UtilityIndex1234.txt).
#include "model/model_structure.h"

namespace choicefit {

VariantNames BuildVariantNames(int nopt, int numvt);

}  // namespace choicefit
