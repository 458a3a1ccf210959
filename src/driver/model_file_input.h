#pragma once
// `choicefit MODEL.model`: the control input a model file stands for. The model
// file is read and checked, its data table read once, and the table the classic
// run reads is written to a private temporary file that lives as long as this
// object (removed by its destructor, whether the run completes or fails).
// `--print-deck` writes the same control input to standard output and the table
// beside it, in the current folder, for a run with `choicefit < deck`.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/staged_file_set.h"

namespace choicefit {

class ModelFileInput {
 public:
  // Throws IoError naming the model file (line, column) or the data file (line).
  // With `files`, the temporary table is known to the run's set, so that a signal
  // that ends the run removes it too.
  explicit ModelFileInput(const std::string& model_path, StagedFileSet* files = nullptr);
  ModelFileInput(const ModelFileInput&) = delete;
  ModelFileInput& operator=(const ModelFileInput&) = delete;

  std::istream& deck() { return deck_; }
  // The model file's data table, which no output of the run may replace.
  const std::string& data_file() const { return data_file_; }
  // The model file's name of each free parameter, in the parameter vector's order.
  const std::vector<std::string>& parameter_names() const { return parameter_names_; }

 private:
  // Removes the temporary table when the object goes, and when its constructor throws.
  struct TemporaryTable {
    std::string path;
    StagedFileSet* files = nullptr;
    ~TemporaryTable();
  };
  TemporaryTable table_;
  std::istringstream deck_;
  std::string data_file_;
  std::vector<std::string> parameter_names_;
};

// Writes the control input to `out` and its table to `<model file's stem>.csv` in
// the current folder (replaced only once it is complete). Returns 0; throws IoError.
int PrintModelFileDeck(const std::string& model_path, std::FILE* out);

}  // namespace choicefit
