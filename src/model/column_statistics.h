#pragma once
// Counters and per-column statistics of the estimation sample (unweighted).
#include <array>

#include "model/capacities.h"
#include "model/model_structure.h"

namespace choicefit {

struct ColumnStatistics {
  int nobs = 0;                    // estimation observations read
  int full_choice_set_count = 0;   // observations with every model alternative available
  int choice_set_excess = 0;       // sum over observations of (available alternatives - 1)
  std::array<int, kMaxAlternatives> availability_count{};

  // By choice field a (0-based): sums of y over observations with y >= 0, then shares.
  std::array<double, kMaxChoiceFields> choice_field_sum{};
  std::array<double, kMaxChoiceFields> available_share{};  // sum / availability_count of the alternative
  std::array<double, kMaxChoiceFields> sample_share{};     // sum / nobs

  // Per alternative k and column j (0-based).
  AltColumnTable<double> column_sum{};       // network: where available; soc.eco.: all observations
  AltColumnTable<int> null_count{};
  AltColumnTable<double> minimum{};          // starts at +1e300
  AltColumnTable<double> maximum{};          // starts at -1e300
  AltColumnTable<double> column_mean{};      // over observations where k is available
  AltColumnTable<double> std_error{};
  AltColumnTable<double> elasticity_mean{};  // column_sum / N
  AltColumnTable<double> nonzero_mean{};     // column_sum / (N - null_count)

  std::array<double, kMaxColumns> scale_factor{};  // 1 unless NSCALE != 0
};

}  // namespace choicefit
