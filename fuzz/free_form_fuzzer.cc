// The free-form list reader. Input: line 1 is a script, one letter per call
// (b begin a list, i integer, d double, n name, e end the list, s skip a caption
// line, t read a text line; a read outside a list begins one), the rest is the
// text read. Errors must be IoErrors naming standard input; every number read
// must write free form and read back to the same value, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/field_layout.h"
#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "fuzz_input.h"

namespace {

using choicefit::FieldValues;
using choicefit::FreeFormReader;
using choicefit::LineReader;

constexpr std::size_t kMaxScript = 64;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes the numbers free form and reads them back with a fresh reader.
void CheckRoundTrip(const std::vector<int>& ints, const std::vector<double>& doubles) {
  std::string record;
  choicefit::FormatFreeForm(FieldValues().Add(std::span<const int>(ints)).Add(std::span<const double>(doubles)),
                            record);
  std::istringstream in(record);
  LineReader lines(in, "round trip", "");
  FreeFormReader reader(lines);
  reader.BeginList("round trip");
  try {
    for (int expected : ints) {
      int value = 0;
      if (!reader.Read(value) || value != expected) {
        choicefit::fuzz::Finding("integer " + std::to_string(expected) + " did not read back from '" + record + "'");
      }
    }
    for (double expected : doubles) {
      double value = 0;
      if (!reader.Read(value) || !SameBits(value, expected)) {
        choicefit::fuzz::Finding("a double did not read back to the same bits from '" + record + "'");
      }
    }
  } catch (const choicefit::IoError& error) {
    choicefit::fuzz::Finding(std::string("free-form output did not read back: ") + error.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = choicefit::fuzz::AsText(data, size);
  const std::size_t line_end = std::min(text.find('\n'), text.size());
  const std::string_view script = text.substr(0, std::min(line_end, kMaxScript));
  std::istringstream in{std::string(text.substr(std::min(line_end + 1, text.size())))};
  LineReader lines(in, "standard input", "");
  FreeFormReader reader(lines);

  std::vector<int> ints;
  std::vector<double> doubles;
  bool in_list = false;
  try {
    for (const char op : script) {
      const bool read = op == 'i' || op == 'd' || op == 'n';
      if (op == 'b' || (read && !in_list)) {
        reader.BeginList("fuzz list");
        in_list = true;
      }
      switch (op) {
        case 'i': {
          int value = 0;
          if (reader.Read(value)) ints.push_back(value);
          break;
        }
        case 'd': {
          double value = 0;
          if (reader.Read(value)) {
            if (!std::isfinite(value)) choicefit::fuzz::Finding("a free-form number read as a non-finite value");
            doubles.push_back(value);
          }
          break;
        }
        case 'n': {
          std::string name;
          if (reader.ReadName(name) && name.size() != 10) {
            choicefit::fuzz::Finding("a name of " + std::to_string(name.size()) + " characters");
          }
          break;
        }
        case 'e':
          reader.EndList();
          in_list = false;
          break;
        case 's':
          reader.SkipLine("caption");
          in_list = false;
          break;
        case 't': {
          const std::string line = reader.ReadTextLine("file name");
          if (line.size() > 80) choicefit::fuzz::Finding("a text line longer than 80 characters");
          in_list = false;
          break;
        }
        default: break;
      }
    }
  } catch (const choicefit::IoError& error) {
    if (error.place().channel != "standard input") {
      choicefit::fuzz::Finding(std::string("an input error that does not name standard input: ") + error.what());
    }
  }
  CheckRoundTrip(ints, doubles);
  return 0;
}
