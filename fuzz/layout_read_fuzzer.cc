// The data reader: observations read with an arbitrary layout line. Input: line 1
// is the layout (as a data file's first line), line 2 the number of values per
// observation (0 to 400; anything else reads 23), the rest the observation lines.
// Observations are read until the input ends. A layout that does not parse or
// cannot be read must end in LayoutError, a bad field or the end of input in
// IoError naming channel 7; every value read must be finite.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/field_layout.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "fuzz_input.h"

namespace {

constexpr int kMaxValues = 400;
constexpr int kDefaultValues = 23;
constexpr int kMaxObservations = 1000;

int ValueCount(std::string_view line) {
  int count = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), count);
  if (ec != std::errc() || end != line.data() + line.size() || count < 0 || count > kMaxValues) {
    return kDefaultValues;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace choicefit;
  std::istringstream in{std::string(fuzz::AsText(data, size))};
  LineReader lines(in, "channel 7", "data.txt");
  std::string layout_line;
  std::string count_line;
  if (!lines.ReadLine(layout_line)) return 0;
  lines.ReadLine(count_line);

  std::optional<FieldLayout> layout;
  try {
    layout.emplace(layout_line.substr(0, 80));
  } catch (const LayoutError&) {
    return 0;
  }
  std::vector<double> values(static_cast<std::size_t>(ValueCount(count_line)));
  for (int observation = 0; observation < kMaxObservations; ++observation) {
    const long line_before = lines.line_number();
    try {
      layout->Read(lines, values);
    } catch (const LayoutError&) {
      return 0;
    } catch (const IoError& error) {
      if (error.place().channel != "channel 7" || error.place().file != "data.txt") {
        fuzz::Finding(std::string("an input error that does not name channel 7 and its file: ") + error.what());
      }
      return 0;
    }
    for (double v : values) {
      if (!std::isfinite(v)) fuzz::Finding("a field read as a non-finite value");
    }
    // Every observation starts on a new line: reading cannot stand still.
    if (lines.line_number() == line_before) fuzz::Finding("an observation was read without taking a line");
  }
  return 0;
}
