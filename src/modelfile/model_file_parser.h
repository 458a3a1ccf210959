#pragma once
// Reads a model file: one statement per line (see the README's reference).
//
//   data PATH                      the data table (a path relative to the model file)
//   choice COLUMN: 1 TRAIN, 2 SM   the choice column and each alternative's code
//   exclude EXPR                   rows where EXPR is not 0 are left out
//   weight EXPR / panel EXPR       the observation weight; the person identifier
//   NAME = EXPR                    a derived variable, usable below its definition
//   parameters                     followed by lines  NAME START [fixed] [lower L] [upper U]
//   available ALT = EXPR           the alternative is available where EXPR is not 0
//   utility ALT = TERMS            a sum of parameter * data terms
//   nest NAME LAMBDA = ALT, ALT    a nest and its coefficient (a parameter)
//   random B normal S              B is random, S its spread (normal, lognormal,
//                                  negative_lognormal, uniform, triangular)
//   draws 500 halton [seed 42]     halton, mlhs or random
//   set NAME VALUE                 a setting, by its classic name or its long name
//
// Checks what needs no data: every statement's form, parameters declared once and
// used, alternatives known, a utility per alternative and one only, names defined
// before use among the derived variables, nests and random coefficients naming
// declared parameters. Names of data columns are checked when the data is bound.
#include <string_view>

#include "modelfile/model_file.h"

namespace choicefit::modelfile {

// `file` names the model file in messages. Throws IoError at the first fault.
ModelFile ParseModelFile(std::string_view text, std::string_view file);

}  // namespace choicefit::modelfile
