#pragma once
// Character plot of the residuals d - P against the estimated probabilities P of
// one alternative, drawn from the probability records of the final entry.
//
// The grid has 41 lines (line 1 = probability 1, line 41 = probability 0) of 41
// positions (position 1 = residual -1, 21 = 0, 41 = +1). A cell hit by points
// shows their count, "1" to "9", then "*" for 10 or more. A point whose place
// falls outside the grid (a choice value outside 0..1) or is not a number is not
// drawn.
#include <array>
#include <string_view>

#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "model/model_structure.h"

namespace choicefit {

inline constexpr int kResidualPlotSize = 41;

struct ResidualPlotGrid {
  // cells[line - 1][position - 1]
  std::array<std::array<char, kResidualPlotSize>, kResidualPlotSize> cells{};
};

// Blanks with the axes: "." at positions 1, 21 and 41 of every line, "+" at
// positions 1 and 41 of lines 1, 11, 21, 31 and 41.
ResidualPlotGrid EmptyResidualPlotGrid();

// 1-based (line, position) of a point with choice value d and probability p;
// false when the place is outside the grid or not a number.
bool ResidualPlotPlace(double d, double p, int& line, int& position);

// Adds one point (choice value d >= 0 assumed by the caller) to its cell.
void AddResidualPoint(ResidualPlotGrid& grid, double d, double p);

// Rewinds channel 3 and adds, from each of its first nobs records, the point of
// alternative k (0-based) when the alternative is available. ndv: alternatives per
// record. Throws IoError when the channel holds fewer than nobs records.
void FillResidualPlot(ScratchFile& probabilities, int ndv, int nobs, int k, ResidualPlotGrid& grid);

// Prints the heading with the first 8 characters of the name, the 41 lines with
// their probability labels and the residual axis.
void WriteResidualPlot(std::string_view alternative_name, const ResidualPlotGrid& grid, TextChannel& report);

// One plot per model alternative, in order, from the nobs records of channel 3.
void DrawResidualPlots(const ModelStructure& structure, int nobs, ScratchFile& probabilities, TextChannel& report);

}  // namespace choicefit
