#pragma once
// The extra parameters of the DOGIT and IPT variants: their defaults, the
// constraint records that replace them, and the exchange between the tables and
// the parameter vector.
#include <span>

#include "common/free_form_reader.h"
#include "model/extra_parameters.h"

namespace choicefit {

// Defaults for NOPT 2..5 with n = ndv alternatives (NOPT 1 clears the counts):
// NOPT 2: theta(i) = 0 with index i; NOPT 3: theta(i, m) = 0, the off-diagonal
// entries numbered 1.. by rows; NOPT 4: phi = mu = 1, NOPT 5: phi = mu = 0, indices i.
void SetupExtraParameters(int nopt, int ndv, ExtraParameterTables& tables);

// Reads the constraint records that follow the generic columns when NCON = 1: two
// captions, then the index and value lists of the variant (for NOPT 4 and 5 the phi
// lists, a caption, the mu lists). Sets the counts to the largest index of each kind.
// Throws IoError (with the line) for an index below 0, indices with gaps, or a
// negative theta starting value (theta is held as its square root).
void ReadExtraParameterConstraints(int nopt, int ndv, FreeFormReader& input, ExtraParameterTables& tables);

// NESTED LOGIT, records always present: a caption; the ndv nest numbers (0 = in no
// nest); a caption; the M nest coefficient indices (0 = fixed, k = free parameter k;
// equal indices share one parameter); the M values (starting values of the free
// coefficients, values of the fixed ones). M is the largest nest number. Throws IoError
// naming the record for a nest number outside 0..ndv, a nest number in 1..M that no
// alternative has, indices below 0 or with gaps, and a value that is not above 0.
void ReadNestRecords(int ndv, FreeFormReader& input, ExtraParameterTables& tables);

// Exchanges the tables and the 0-based parameter vector x, whose extra parameters
// start at x[niv]: theta entry m at x[niv + m - 1] holds sqrt(theta); phi entry m at
// x[niv + m - 1]; mu entry m at x[niv + n_phi + m - 1]. mode 1 copies the tables into
// x (entries sharing an index leave the last one's value); any other mode copies x
// into the tables (theta = x squared). Nest coefficient m at x[niv + m - 1] is held as
// it is, as is the spread of random column j at x[niv + spread_index[j] - 1]. NOPT 1
// does nothing.
void MapExtraParameters(int nopt, std::span<double> x, int ndv, int niv, int mode, ExtraParameterTables& tables);

}  // namespace choicefit
