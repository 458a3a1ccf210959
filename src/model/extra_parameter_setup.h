#pragma once
// The extra parameters of the DOGIT and IPT variants: their defaults and the
// constraint records that replace them; the nest records of the NESTED LOGIT.
// ParameterSet exchanges the tables with the parameter vector.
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

}  // namespace choicefit
