#pragma once
// A model file in the classic form: the control input it stands for and the data
// table its derived variables, exclusions, availabilities and choices give. The
// table holds, per kept row, one column per (alternative, coefficient) pair that
// enters a utility, a weight column where the model file has one, then a choice
// field per alternative (1 chosen, 0 available, -1 not available); the deck reads
// it to its end. Coefficients that enter one alternative become its
// alternative-specific columns, the others generic columns; a constant's column
// holds variable 1, CONSTANT.
//
// Only what the classic control input can say is translated: the logit and the
// nested logit (its nests and their coefficients, fixed or estimated) and the
// mixed logit (random coefficients with their spreads, the draws, the panel), with
// Box-Cox terms (fixed or estimated lambdas) and weights. A model file asking for
// anything else is refused with a message naming what and where.
#include <iosfwd>
#include <string>
#include <vector>

#include "modelfile/model_file.h"

namespace choicefit {

struct ModelFileTranslation {
  std::string deck;  // the control input, ending with the data file's name
  // The model file's name of each free parameter, in the order of the parameter
  // vector the deck gives: the betas column by column, then the free nest
  // coefficients or the spreads, then the estimated lambdas.
  std::vector<std::string> parameter_names;
  std::string data_file;  // the model file's data table, as opened
  long rows_read = 0;
  long rows_kept = 0;
};

// Reads the model file's data table (a delimited table with a header row; its
// path relative to the model file's folder when not absolute), writes the table
// the deck reads to `table_out`, and returns the deck naming `table_name` as its
// data file and `start_file` as its starting-values file. Throws IoError naming
// the model file's line and column, or the data file's line, at the first fault.
ModelFileTranslation TranslateModelFile(const modelfile::ModelFile& model, const std::string& model_path,
                                        std::ostream& table_out, const std::string& table_name,
                                        const std::string& start_file);

}  // namespace choicefit
