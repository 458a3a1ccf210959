#pragma once
// The model read at the first entry. Conventions used by every floor:
//  - arrays are indexed from 0: alternative k = 0..ndv-1, column j = 0..niv-1,
//    choice field a = 0..nalt-1, lambda group g = 0..nlam-1;
//  - "numbers" keep the meaning they have in the input: variable numbers are
//    1..nvar with 0 = none (the value of variable v is record[v - 1]),
//    alternative codes are 1..nalt, lambda group numbers in lambda_group[] are
//    1..nlam with 0 = not transformed;
//  - column references (constant_column, associated_dummy_link) are 0-based
//    column indices with kNoColumn = -1 for none.
#include <array>
#include <string>
#include <vector>

#include "model/capacities.h"

namespace choicefit {

enum class Variant {
  kLogit = 1,
  kStandardDogit = 2,
  kGeneralizedDogit = 3,
  kLinIptLogit = 4,
  kBtIptLogit = 5,
  kNestedLogit = 6,
  kMixedLogit = 7,
};

struct ListedDummy {
  int variable = 0;  // variable number
  int kind = 0;      // 2 quasi dummy, 3 real dummy; any other kind is listed but not corrected for
};

struct AssociatedDummy {
  std::string name;         // 10 characters, blank-padded
  int dummy_variable = 0;   // DA: becomes 1 when the source is positive, else 0
  int source_variable = 0;  // DB
};

template <class T>
using AltColumnTable = std::array<std::array<T, kMaxColumns>, kMaxAlternatives>;

struct ModelStructure {
  // Counts from the MODEL group.
  int nopt = 0;
  int nvax = 0;
  int nalt = 0;
  int ndv = 0;
  std::array<int, kMaxAlternatives> nsv{};
  int ngv = 0;
  int nlam = 0;
  int nfl = 0;
  int ncon = 0;
  int init = 0;
  // Derived counts.
  int niv = 0;   // sum of nsv + ngv
  int nvar = 0;  // nvax + nad
  int nad = 0;

  std::array<int, kMaxAlternatives> alternative_code{};  // 1..nalt
  AltColumnTable<int> variable{};                        // A(k, j): variable number, 0 = none
  std::array<int, kMaxAlternatives> column_count{};      // columns j with A(k, j) > 0
  std::array<int, kMaxAlternatives> has_constant{};      // 1 when variable 1 enters alternative k
  int generic_constant_count = 0;

  std::vector<ListedDummy> listed_dummies;
  std::vector<int> socio_economic_variables;
  AltColumnTable<int> socio_economic_flag{};  // 1 when A(k, j) is in the socio-economic list

  std::array<int, kMaxAlternatives> cost_variable{};  // variable number, 0 = none

  std::array<int, kMaxColumns> lambda_group{};         // numl(j): 1..nlam, 0 = none
  std::array<int, kMaxLambdaGroups> lambda_type{};     // 0 fixed, 1 estimated
  std::array<double, kMaxLambdaGroups> lambda_value{}; // fixed value or current estimate
  std::vector<int> estimated_lambda_groups;            // group numbers (1-based), increasing

  std::vector<AssociatedDummy> associated_dummies;
  AltColumnTable<int> associated_dummy_link{};  // source column -> dummy column, kNoColumn when none

  std::vector<std::string> variable_names;     // nvar names, 10 characters each
  std::vector<std::string> alternative_names;  // nalt names of the data file

  // Derived after the data pass.
  int ncst = 0;
  std::array<int, kMaxAlternatives> constant_column{};  // last column holding variable 1, kNoColumn when none

  std::string data_file;

  Variant variant() const { return static_cast<Variant>(nopt); }
  int specific_column_count() const { return niv - ngv; }
  bool IsGeneric(int j) const { return j >= niv - ngv; }
  int estimated_lambda_count() const { return static_cast<int>(estimated_lambda_groups.size()); }
  // Name of model alternative k: the data file's alternative name number alternative_code[k].
  const std::string& AlternativeName(int k) const { return alternative_names[alternative_code[k] - 1]; }
  const std::string& VariableName(int v) const { return variable_names[v - 1]; }
};

// Names that depend on NOPT and NUMVT.
struct VariantNames {
  std::string long_name;       // 17 characters: "LOGIT            ", ...
  std::string short_name;      // 10 characters: "LOGIT     ", "S-DOGIT   ", ...
  std::string table_stem;      // 9 characters: "P2Variant" .. "P8Variant"
  std::string utility_index_file;  // "UtilityIndex<NUMVT>.txt"
  std::string elasticity_file;     // "ElaPxUx<NUMVT>.txt"
  std::string results_table_file;  // "<stem><NUMVT>.tab"
  std::string json_results_file;   // "Results<NUMVT>.json"
  std::string conditionals_file;   // "Conditionals<NUMVT>.csv" (MIXED LOGIT)
};

}  // namespace choicefit
