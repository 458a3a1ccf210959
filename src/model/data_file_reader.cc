#include "model/data_file_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/io_error.h"
#include "model/capacities.h"

namespace choicefit {
namespace {

constexpr int kNamesPerLine = 8;
// Names the observation's values in the free-form reader's own messages; the
// observation's label is added around them.
constexpr std::string_view kFreeFormValues = "the observation's values";

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Names stand in fixed columns: name m of a line in columns 10(m - 1) + 1 .. 10m.
void ReadNames(LineReader& lines, int count, std::string_view what, std::vector<std::string>& names) {
  std::string line;
  for (int first = 0; first < count; first += kNamesPerLine) {
    lines.RequireLine(line, what);
    line.resize(static_cast<std::size_t>(kNamesPerLine * kNameLength), ' ');
    const int on_line = std::min(kNamesPerLine, count - first);
    for (int m = 0; m < on_line; ++m) {
      names.push_back(line.substr(static_cast<std::size_t>(m * kNameLength), kNameLength));
    }
  }
}

// "*" or "(*)", blanks aside.
bool IsFreeFormLayout(std::string_view text) {
  std::string packed;
  for (const char c : text) {
    if (c != ' ' && c != '\t') packed += c;
  }
  return packed == "*" || packed == "(*)";
}

}  // namespace

DataFileReader::DataFileReader(const std::string& file)
    : file_(file), stream_(file), lines_(stream_, "channel 7", file) {
  if (!stream_.is_open()) {
    throw IoError(ErrorPlace{"channel 7", file, 0, 0}, "cannot open the data file for reading");
  }
}

void DataFileReader::ReadHead(ModelStructure& structure) {
  std::string line;
  lines_.RequireLine(line, "the data layout line");
  layout_text_ = Trimmed(line.substr(0, std::min<std::size_t>(line.size(), 80)));
  is_free_form_ = IsFreeFormLayout(layout_text_);
  if (!is_free_form_) {
    try {
      layout_.emplace(layout_text_);
    } catch (const LayoutError& error) {
      lines_.Fail("data layout " + layout_text_ + " cannot be used: " + error.what());
    }
  }
  structure.variable_names.clear();
  structure.alternative_names.clear();
  ReadNames(lines_, structure.nvax, "variable names", structure.variable_names);
  ReadNames(lines_, structure.nalt, "alternative names", structure.alternative_names);
  for (const AssociatedDummy& dummy : structure.associated_dummies) structure.variable_names.push_back(dummy.name);
}

void DataFileReader::ReadObservation(const ModelStructure& s, std::span<double> record, std::string_view sample,
                                     int number) {
  const auto read_count = static_cast<std::size_t>(s.nvax + s.nalt);
  const long first_line = lines_.line_number() + 1;
  // Built only for a message: nothing is allocated per observation.
  const auto label = [&] { return std::string(sample) + " observation " + std::to_string(number); };
  try {
    if (is_free_form_) {
      ReadFreeForm(record.first(read_count));
    } else {
      layout_->Read(lines_, record.first(read_count));
    }
  } catch (const IoError& error) {
    throw IoError(error.place(), label() + ": " + error.detail());
  } catch (const LayoutError& error) {
    throw IoError(ErrorPlace{"channel 7", file_, 1, 0},
                  "data layout " + layout_text_ + " cannot be used to read the observations: " + error.what());
  }
  for (std::size_t i = 0; i < read_count; ++i) {
    if (!std::isfinite(record[i])) {
      const bool is_variable = i < static_cast<std::size_t>(s.nvax);
      const std::string& name = is_variable ? s.variable_names[i] : s.alternative_names[i - s.nvax];
      ErrorPlace place = lines_.Place(static_cast<int>(i + 1));
      throw IoError(place, label() + " (from line " + std::to_string(first_line) + "): " +
                               (is_variable ? "variable " : "choice field ") + Trimmed(name) +
                               " reads as an infinite or undefined number");
    }
  }
  // The choice values go behind the associated dummies' slots.
  if (s.nad > 0) {
    std::copy_backward(record.begin() + s.nvax, record.begin() + s.nvax + s.nalt,
                       record.begin() + s.nvar + s.nalt);
    std::fill(record.begin() + s.nvax, record.begin() + s.nvar, 0.0);
  }
}

void DataFileReader::ReadFreeForm(std::span<double> values) {
  free_form_.BeginList(kFreeFormValues);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A slash would leave the remaining values of the previous observation in place.
    if (!free_form_.Read(values[i])) {
      lines_.Fail("a slash ends the observation after " + std::to_string(i) + " of its NVAX + NALT = " +
                      std::to_string(values.size()) + " values; every value must be given",
                  static_cast<int>(i + 1));
    }
  }
  // A value left over means NVAX or NALT does not match the file: reading on would
  // shift every later observation.
  if (free_form_.ValuesLeftOnLine()) {
    lines_.Fail("the line holds more values than the observation's NVAX + NALT = " + std::to_string(values.size()),
                static_cast<int>(values.size() + 1));
  }
  free_form_.EndList();
}

}  // namespace choicefit
