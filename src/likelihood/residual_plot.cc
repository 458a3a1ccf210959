// The plot rereads channel 3 once per alternative instead of keeping the
// probabilities of all observations in memory. Places are computed in double and
// range-checked before any conversion to int, so a wild choice value or a NaN
// probability can neither write outside the grid nor hit an undefined conversion.
#include "likelihood/residual_plot.h"

#include <cmath>
#include <span>
#include <string>

#include "model/scratch_records.h"

namespace choicefit {
namespace {

constexpr int kAxisPosition = 21;
constexpr int kLabelEvery = 10;

bool IsLabelledLine(int line) { return (line - 1) % kLabelEvery == 0; }

}  // namespace

ResidualPlotGrid EmptyResidualPlotGrid() {
  ResidualPlotGrid grid;
  for (int line = 1; line <= kResidualPlotSize; ++line) {
    auto& row = grid.cells[line - 1];
    row.fill(' ');
    const char border = IsLabelledLine(line) ? '+' : '.';
    row[0] = border;
    row[kAxisPosition - 1] = '.';
    row[kResidualPlotSize - 1] = border;
  }
  return grid;
}

bool ResidualPlotPlace(double d, double p, int& line, int& position) {
  // position = int(20 r + s) + 21 with s the sign of r times 0.5; line = 41 - int(40 P + 0.5);
  // int truncates toward zero.
  const double r = d - p;
  const double shift = r > 0 ? 0.5 : (r < 0 ? -0.5 : 0.0);
  const double h = std::trunc(20.0 * r + shift) + kAxisPosition;
  const double l = kResidualPlotSize - std::trunc(40.0 * p + 0.5);
  if (!(h >= 1 && h <= kResidualPlotSize && l >= 1 && l <= kResidualPlotSize)) return false;
  position = static_cast<int>(h);
  line = static_cast<int>(l);
  return true;
}

void AddResidualPoint(ResidualPlotGrid& grid, double d, double p) {
  int line = 0;
  int position = 0;
  if (!ResidualPlotPlace(d, p, line, position)) return;
  char& cell = grid.cells[line - 1][position - 1];
  if (cell >= '1' && cell <= '8') {
    ++cell;
  } else if (cell == '9') {
    cell = '*';
  } else if (cell != '*') {
    cell = '1';
  }
}

void FillResidualPlot(ScratchFile& probabilities, int ndv, int nobs, int k, ResidualPlotGrid& grid) {
  const ProbabilityRecordShape shape{ndv};
  const std::size_t p_at = shape.probability(k);
  const std::size_t d_at = shape.choice(k);
  probabilities.Rewind();
  for (int t = 0; t < nobs; ++t) {
    const double* record = probabilities.ReadRequired(shape.length(), t, nobs);
    const double d = record[d_at];
    if (d >= 0) AddResidualPoint(grid, d, record[p_at]);
  }
}

void WriteResidualPlot(std::string_view alternative_name, const ResidualPlotGrid& grid, TextChannel& report) {
  static const FieldLayout kHeading(
      "(/,/,/,/,23x,'Alternative : ',a8,/,/,7x,'estimated',/,7x,'probability',/)");
  static const FieldLayout kRule("(13x,4('+',9('.')),'+')");
  static const FieldLayout kLabelledLine("(1x,f10.2,2x,41a1)");
  static const FieldLayout kLine("(13x,41a1)");
  static const FieldLayout kResidualScale("(/,5x,5f10.1)");
  static const FieldLayout kResidualTitle("(/,25x,'estimated residual')");
  static constexpr std::array<double, 5> kResidualTicks{-1.0, -0.5, 0.0, 0.5, 1.0};

  report.Put(kHeading, alternative_name);
  report.Put(kRule);
  // One-character texts stay within the small-string buffer: no heap use here.
  std::array<std::string, kResidualPlotSize> characters;
  for (int line = 1; line <= kResidualPlotSize; ++line) {
    const auto& row = grid.cells[line - 1];
    for (int position = 0; position < kResidualPlotSize; ++position) {
      characters[position].assign(1, row[position]);
    }
    const std::span<const std::string> values(characters);
    if (IsLabelledLine(line)) {
      const double label = static_cast<double>(kResidualPlotSize - line) / 40.0;
      report.Put(kLabelledLine, label, values);
    } else {
      report.Put(kLine, values);
    }
  }
  report.Put(kRule);
  report.Put(kResidualScale, std::span<const double>(kResidualTicks));
  report.Put(kResidualTitle);
}

void DrawResidualPlots(const ModelStructure& structure, int nobs, ScratchFile& probabilities, TextChannel& report) {
  for (int k = 0; k < structure.ndv; ++k) {
    ResidualPlotGrid grid = EmptyResidualPlotGrid();
    FillResidualPlot(probabilities, structure.ndv, nobs, k, grid);
    WriteResidualPlot(structure.AlternativeName(k), grid, report);
  }
}

}  // namespace choicefit
