/*
 * Turns the printed parameter table back into numbers that tests can compare. The reader finds the
 * table by its heading and walks it line by line up to the closing rule, remembering the latest
 * alternative so that beta rows can be labelled with it. Fixed columns decide what a row is and
 * where its four figures stand; a figure that cannot be read becomes NaN and the row is kept.
 * Lookup by label then works on the resulting list.
 */
#include "e2e/reported_parameters.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace choicefit::testing {
namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Blanks collapsed to one: "theta 1  2" -> "theta 1 2".
std::string Collapsed(const std::string& text) {
  std::istringstream words(text);
  std::string result;
  for (std::string word; words >> word;) result += (result.empty() ? "" : " ") + word;
  return result;
}

// A D-form or F-form field; NaN when it does not read as a whole number (asterisks).
double Field(const std::string& line, std::size_t first, std::size_t width) {
  if (line.size() < first + width) return kMissing;
  std::string text = Trimmed(line.substr(first, width));
  for (char& c : text) {
    // strtod stops at a D exponent: 0.5207443D+01 must become 0.5207443E+01 to read as 5.207443.
    if (c == 'D') c = 'E';
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // A blank field needs its own test, since strtod returns 0 for it with end at the terminator.
  return text.empty() || *end != '\0' ? kMissing : value;
}

}  // namespace

std::vector<ReportedParameter> ReadReportedParameters(const std::string& report) {
  std::vector<ReportedParameter> parameters;
  // The leading newline ties the heading to the start of a line; the + 1 below skips it.
  const std::size_t heading = report.find("\n variable  type lambda    parameter");
  if (heading == std::string::npos) return parameters;
  std::istringstream lines(report.substr(heading + 1));
  std::string alternative;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(" =====", 0) == 0) break;
    if (line.rfind(" alternative ", 0) == 0 && line.find(" : ") != std::string::npos) {
      alternative = Trimmed(line.substr(line.find(" : ") + 3));
      continue;
    }
    std::string label;
    // The length tests come first because compare and substr throw when the start lies past the
    // end of the line.
    if (line.size() > 15 && (line.compare(11, 4, "spec") == 0 || line.compare(11, 4, "gene") == 0)) {
      label = alternative + "/" + Trimmed(line.substr(1, 10));
    } else if (line.size() > 21 && line.compare(12, 9, "estimated") == 0) {
      label = Collapsed(line.substr(1, 11));
    } else if (const std::string d = line.size() > 21 ? Trimmed(line.substr(11, 10)) : "";
               d == "normal" || d == "lognormal" || d == "-lognormal" || d == "uniform" || d == "triangular") {
      label = "spread " + Trimmed(line.substr(1, 10));  // a mixed logit's spread: variable, distribution
    } else {
      continue;
    }
    parameters.push_back({label, Field(line, 21, 15), Field(line, 36, 15), Field(line, 51, 15), Field(line, 66, 15)});
  }
  return parameters;
}

ReportedParameter FindParameter(const std::vector<ReportedParameter>& parameters, const std::string& label) {
  for (const ReportedParameter& p : parameters) {
    if (p.label == label) return p;
  }
  // Not fatal: the test runs on with the NaNs.
  ADD_FAILURE() << "the report shows no estimated parameter " << label;
  return {label, kMissing, kMissing, kMissing, kMissing};
}

}  // namespace choicefit::testing
