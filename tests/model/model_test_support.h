#pragma once
// Helpers shared by the model tests: control input from a string, decks as lines,
// files in a fresh temporary directory, and the text a report channel received.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/text_channel.h"

namespace choicefit::testing {

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Standard input holding the given text.
struct ControlInput {
  explicit ControlInput(const std::string& text) : stream(text), lines(stream, "standard input", ""), reader(lines) {}
  std::istringstream stream;
  LineReader lines;
  FreeFormReader reader;
};

// The IoError that `action` throws; fails the test when it throws none.
inline IoError ExpectIoError(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoError& error) {
    return error;
  }
  ADD_FAILURE() << "no IoError was thrown";
  return IoError(ErrorPlace{}, "none");
}

// A fresh directory for the files of one test, removed afterwards.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "choicefit-model-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = (path_ / name).string();
    std::ofstream(file) << content;
    return file;
  }
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A report channel writing into a file of a temporary directory; Text() closes it
// and returns what it received.
class CapturedReport {
 public:
  explicit CapturedReport(const TempDirectory& directory) : file_(directory.PathOf("report.txt")) {
    channel.OpenForWriting(file_);
  }
  std::string Text() {
    if (channel.is_open()) channel.Close();
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TextChannel channel{"standard output"};

 private:
  std::string file_;
};

// The MODEL group of the TravelMode multinomial logit (examples/travelmode/mnl.in).
inline RunSettings TravelModeSettings() {
  RunSettings s;
  s.nopt = 1;
  s.nstep = 500;
  s.epsi = 1e-9;
  s.wght = 0.1;
  s.nvax = 19;
  s.nwt = 1;
  s.nalt = 4;
  s.ndv = 4;
  s.nsv = {2, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  s.ngv = 2;
  s.nprint = 3;
  s.nelast = 1;
  s.nmrs = 1;
  s.nres = 5;
  s.ncor = 1;
  s.nread = 210;
  s.numvt = 1;
  s.namevt = "MNL";
  s.namedep = "MODE";
  return s;
}

// The model definition records of mnl.in, after the MODEL group.
inline std::vector<std::string> TravelModeDefinition(const std::string& data_file) {
  return {"ALTERNATIVE-SPECIFIC COLUMNS: CODE, THEN VARIABLE NUMBERS",
          "1 1 18",
          "2 1",
          "3 1",
          "4",
          "GENERIC COLUMNS: GC, TTME",
          "3 2",
          "7 6",
          "11 10",
          "15 14",
          "LISTED DUMMIES: COUNT",
          "0",
          "SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS",
          "1",
          "18",
          "COST VARIABLE OF EACH ALTERNATIVE",
          "3 7 11 15",
          "DATA FILE",
          data_file};
}

inline std::string TravelModeDataFile() {
  return std::string(CHOICEFIT_SOURCE_DIR) + "/examples/travelmode/travelmode.dat";
}

}  // namespace choicefit::testing
