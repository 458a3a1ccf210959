#pragma once
// The observation data file (channel 7): its layout line, the variable and
// alternative names, and the observations read with the file's own layout, or
// free form when the layout line is * or (*).
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/field_layout.h"
#include "common/free_form_reader.h"
#include "common/line_reader.h"
#include "model/model_structure.h"

namespace choicefit {

class DataFileReader {
 public:
  // Opens the file for reading; throws IoError (channel 7) when it cannot.
  explicit DataFileReader(const std::string& file);

  // Reads the layout line (first 80 characters) and the names, 8 names of 10 columns
  // to a line: NVAX variable names, then NALT alternative names from a new line.
  // A layout line holding only * or (*), blanks aside, makes the observations free
  // form.
  // Out: structure.variable_names (the NVAX names followed by the associated
  // dummies' names, nvar in all) and structure.alternative_names, 10 characters each.
  // Throws IoError for an unusable layout or missing lines.
  void ReadHead(ModelStructure& structure);

  // Reads the next observation into the extended record (nvar + nalt doubles): the
  // NVAX variable values, 0 in the associated dummies' slots, then the NALT choice
  // values. `sample` and `number` name the observation in error messages. Throws
  // IoError for a field that is not a number or reads as an infinite or NaN value,
  // for input that ends early, and for a layout with fields that cannot be read.
  // Free form, an observation starts on a new line and takes NVAX + NALT values
  // separated by blanks or commas from as many lines as it needs; a slash before
  // the last value, or a value left over on its last line, is an error.
  void ReadObservation(const ModelStructure& structure, std::span<double> record, std::string_view sample,
                       int number);

  void Close() { stream_.close(); }

 private:
  void ReadFreeForm(std::span<double> values);

  std::string file_;
  std::ifstream stream_;
  LineReader lines_;
  FreeFormReader free_form_{lines_};
  bool is_free_form_ = false;
  std::optional<FieldLayout> layout_;
  std::string layout_text_;
};

}  // namespace choicefit
