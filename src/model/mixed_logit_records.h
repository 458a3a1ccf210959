#pragma once
// MIXED LOGIT: the three records in the place of the extra-parameter records, and
// the names of the mixing distributions.
//   a caption; niv distribution codes (0 fixed, 1 normal, 2 lognormal, 3 negative
//   lognormal, 4 uniform on [-1, 1], 5 triangular on [-1, 1]);
//   a caption; niv starting values of the spreads (read for every column, kept for
//   the random ones);
//   a caption; R (draws per person), the kind of draws (1 Halton, 2 modified Latin
//   hypercube, 3 pseudo-random), the seed (kinds 2 and 3; a 64-bit integer), the panel variable
//   (1..NVAX; 0: every observation is a person of its own).
#include <string_view>

#include "common/free_form_reader.h"
#include "model/extra_parameters.h"

namespace choicefit {

enum class MixingDistribution {
  kFixed = 0,
  kNormal = 1,
  kLognormal = 2,
  kNegativeLognormal = 3,
  kUniform = 4,
  kTriangular = 5,
};

enum class DrawKind { kHalton = 1, kModifiedLatinHypercube = 2, kPseudoRandom = 3 };

// Most draws per person: a person's buffers hold R values per parameter.
inline constexpr int kMaxDraws = 100000;

// "normal", "lognormal", "-lognormal", "uniform", "triangular"; "fixed" for 0.
std::string_view DistributionName(int code);
// "Halton", "MLHS", "pseudo-random".
std::string_view DrawKindName(int kind);

// Reads the records into `tables` (emptied first): the distributions, the spreads
// (spread_index numbers the random columns 1..n_random in column order), R, the
// kind, the seed and the panel variable. Throws IoError naming the record for a code
// outside 0..5, R outside 1..kMaxDraws, a kind outside 1..3 and a panel variable
// outside 0..NVAX.
void ReadMixedLogitRecords(int niv, int nvax, FreeFormReader& input, ExtraParameterTables& tables);

}  // namespace choicefit
