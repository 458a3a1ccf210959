#pragma once
// Reads the model definition records that follow the MODEL group on standard input:
// the alternatives' specific columns, the generic columns, the extra-parameter
// constraint records (NOPT >= 2 and NCON = 1), the listed dummies, the
// socio-economic variables, the cost variables, the lambda groups with their types
// and values and the associated dummies (NLAM != 0), and the data file name.
//
// In: the settings (checked by ValidateRunSettings) and the reader positioned after
// the MODEL group. Out: `structure` with every value that does not depend on the
// data (niv, nvar, nad, column counts, has-constant flags, generic constant count,
// socio-economic flags, estimated-lambda list, associated-dummy links, constant
// columns, ncst, data file name; the names are filled by the data file head),
// the extra-parameter tables and the parameter layout.
// Throws IoError naming the line and the record group for unreadable input and for
// values outside their allowed range (variable numbers outside 1..nvar, or 0..nvar
// where "none" is allowed; codes outside 1..NALT; lambda types other than 0 or 1;
// NFL inconsistent with the types; more than 120 free parameters; ...).
#include "common/free_form_reader.h"
#include "common/run_settings.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

void ReadModelDefinition(const RunSettings& settings, FreeFormReader& input, ModelStructure& structure,
                         ExtraParameterTables& tables, ParameterLayout& layout);

// Values derived from the matrix A alone: column counts, has-constant flags, generic
// constant count, socio-economic flags, constant columns and ncst.
void DeriveStructureValues(ModelStructure& structure);

// For every associated dummy and alternative holding exactly one column of the dummy
// variable and one of its source: link(k, source column) = dummy column.
void LinkAssociatedDummies(ModelStructure& structure);

}  // namespace choicefit
