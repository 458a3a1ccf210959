#include "likelihood/residual_plot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/scratch_file.h"
#include "results/captured_channel.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both patterns are 1 + 19 + 1 + 19 + 1 = 41 characters, with the axis marks at positions 1, 21
// and 41 for residuals -1, 0 and 1.
const std::string kPlainLine = "." + std::string(19, ' ') + "." + std::string(19, ' ') + ".";
const std::string kMarkedLine = "+" + std::string(19, ' ') + "." + std::string(19, ' ') + "+";

std::string GridLine(const ResidualPlotGrid& grid, int line) {
  const auto& row = grid.cells[line - 1];
  return std::string(row.begin(), row.end());
}

TEST(ResidualPlotTest, EmptyGridHasTheAxes) {
  const ResidualPlotGrid grid = EmptyResidualPlotGrid();
  for (int line = 1; line <= kResidualPlotSize; ++line) {
    // The marked lines are those of probability 1, 0.75, 0.5, 0.25 and 0, ten lines apart.
    const bool marked = line == 1 || line == 11 || line == 21 || line == 31 || line == 41;
    EXPECT_EQ(GridLine(grid, line), marked ? kMarkedLine : kPlainLine) << "line " << line;
  }
}

TEST(ResidualPlotTest, PlacesPointsOnTheGrid) {
  struct Case {
    double d, p;
    int line, position;
  };
  // The line is 41 - int(40 P + 0.5) and the position 21 + int(20 r + 0.5), with -0.5 in place of
  // +0.5 for negative r. Since int cuts toward zero, both signs round alike: r = 0.25 and r =
  // -0.25 lie five positions either side of 21.
  const Case cases[] = {
      {1, 0.5, 21, 31},     // r = 0.5: int(10.5) = 10
      {0, 0.5, 21, 11},     // r = -0.5: int(-10.5) = -10
      {0, 0.0125, 40, 21},  // int(40 * 0.0125 + 0.5) = 1 (r = -0.0125: int(-0.75) = 0)
      {0, 0.012, 41, 21},
      {1, 1, 1, 21},        // r = 0
      {0, 0, 41, 21},
      {1, 0, 41, 41},       // r = 1: int(20.5) = 20
      {0, 1, 1, 1},         // r = -1
      {0, 0.25, 31, 16},    // r = -0.25: int(-5.5) = -5
      {1, 0.75, 11, 26},
  };
  for (const Case& c : cases) {
    int line = 0;
    int position = 0;
    ASSERT_TRUE(ResidualPlotPlace(c.d, c.p, line, position)) << c.d << " " << c.p;
    EXPECT_EQ(line, c.line) << "d " << c.d << " P " << c.p;
    EXPECT_EQ(position, c.position) << "d " << c.d << " P " << c.p;
  }
}

TEST(ResidualPlotTest, PointsOffTheGridOrNotNumbersAreNotDrawn) {
  struct Case {
    double d, p;
  };
  // The cases put the residual, the probability or both out of range. A double as large as 1e300,
  // an infinity or a NaN has no int value and converting it is undefined, so the range must be
  // tested before the conversion.
  const Case cases[] = {{2, 0.5}, {1, -0.5}, {0, 1.5}, {1e300, 0.5}, {-1e300, 0.5}, {kNaN, 0.5},
                        {1, kNaN}, {kInf, 0.5}, {1, -kInf}, {3, 1}};
  for (const Case& c : cases) {
    // A value no valid place can have, to show that a refused point leaves the line as the caller
    // set it.
    int line = -7;
    int position = -7;
    EXPECT_FALSE(ResidualPlotPlace(c.d, c.p, line, position)) << c.d << " " << c.p;
    EXPECT_EQ(line, -7);
    ResidualPlotGrid grid = EmptyResidualPlotGrid();
    const ResidualPlotGrid before = grid;
    AddResidualPoint(grid, c.d, c.p);
    EXPECT_EQ(grid.cells, before.cells) << c.d << " " << c.p;
  }
}

TEST(ResidualPlotTest, CellsCountToNineThenStar) {
  ResidualPlotGrid grid = EmptyResidualPlotGrid();
  const std::string counts = "123456789**";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    AddResidualPoint(grid, 1, 0.5);
    EXPECT_EQ(grid.cells[20][30], counts[i]) << "after " << i + 1 << " points";
  }
  AddResidualPoint(grid, 1, 1);  // on the "." of the zero-residual axis
  EXPECT_EQ(grid.cells[0][20], '1');
  AddResidualPoint(grid, 0, 1);  // on the "+" of the corner
  EXPECT_EQ(grid.cells[0][0], '1');
}

// Three observations of two alternatives; the second alternative is unavailable in
// the third.
void WriteRecords(ScratchFile& file) {
  // P(1..2), E(1..2), S, d(1..2)
  const std::vector<std::array<double, 7>> records = {
      {0.5, 0.5, 1.0, 1.0, 2.0, 1, 0},
      {0.25, 0.75, 1.0, 3.0, 4.0, 0, 1},
      {1.0, 0.0, 2.0, 0.0, 2.0, 1, -1},
  };
  file.Rewind();
  for (const auto& r : records) file.Write(r);
}

TEST(ResidualPlotTest, FillsFromChannelThreeAndSkipsUnavailable) {
  ScratchFile file(3);
  WriteRecords(file);
  ResidualPlotGrid first = EmptyResidualPlotGrid();
  // The alternative is counted from 0 here, after the numbers of alternatives and observations;
  // its points (d, P) are read from the columns d and P of each record.
  FillResidualPlot(file, 2, 3, 0, first);
  EXPECT_EQ(first.cells[20][30], '1');  // (1, 0.5)
  EXPECT_EQ(first.cells[30][15], '1');  // (0, 0.25)
  EXPECT_EQ(first.cells[0][20], '1');   // (1, 1)
  ResidualPlotGrid second = EmptyResidualPlotGrid();
  FillResidualPlot(file, 2, 3, 1, second);
  EXPECT_EQ(second.cells[20][10], '1');  // (0, 0.5)
  EXPECT_EQ(second.cells[10][25], '1');  // (1, 0.75)
  // With d = -1 and P = 0 the residual is exactly -1, which is within the range and would fall on
  // the corner "+" of this line; a range check alone does not keep the point out, the negative d
  // has to.
  EXPECT_EQ(GridLine(second, 41), kMarkedLine);  // the unavailable (-1, 0) point is not drawn
  // Filling twice rereads from the start.
  FillResidualPlot(file, 2, 3, 1, second);
  // Filling adds to the counts already in the grid, so a caller that wants a fresh plot must start
  // from an empty grid.
  EXPECT_EQ(second.cells[10][25], '2');
}

TEST(ResidualPlotTest, PrintedPlotColumnForColumn) {
  ScratchFile file(3);
  WriteRecords(file);
  ModelStructure structure;
  structure.ndv = 2;
  structure.alternative_code = {2, 1};
  structure.alternative_names = {"train     ", "automobile"};
  CapturedChannel report;
  DrawResidualPlots(structure, 3, file, report.channel());
  const std::vector<std::string> lines = report.Lines();

  const std::string rule = std::string(13, ' ') + "+.........+.........+.........+.........+";
  const auto plot = [&](const std::string& name8, const std::array<std::string, 41>& grid_lines) {
    std::vector<std::string> out = {"", "", "", "", std::string(23, ' ') + "Alternative : " + name8, "",
                                    "       estimated", "       probability", "", rule};
    const char* labels[] = {"      1.00", "      0.75", "      0.50", "      0.25", "      0.00"};
    for (int line = 1; line <= 41; ++line) {
      if ((line - 1) % 10 == 0) {
        // The label takes 1 + 10 + 2 = 13 columns, the same as the blank margin of the other
        // lines, so the grid stays aligned.
        out.push_back(std::string(" ") + labels[(line - 1) / 10] + "  " + grid_lines[line - 1]);
      } else {
        out.push_back(std::string(13, ' ') + grid_lines[line - 1]);
      }
    }
    out.push_back(rule);
    out.push_back("");
    // The decimal points stand under grid positions 1, 11, 21, 31 and 41, the columns of the "+"
    // signs in the rule.
    out.push_back("           -1.0      -0.5       0.0       0.5       1.0");
    out.push_back("");
    out.push_back(std::string(25, ' ') + "estimated residual");
    return out;
  };
  std::array<std::string, 41> axes;
  for (int line = 1; line <= 41; ++line) axes[line - 1] = (line - 1) % 10 == 0 ? kMarkedLine : kPlainLine;

  // Model alternative 1 is data alternative 2, "automobile", cut to 8 characters.
  std::array<std::string, 41> first = axes;
  first[20][30] = '1';
  first[30][15] = '1';
  first[0][20] = '1';
  std::array<std::string, 41> second = axes;
  second[20][10] = '1';
  second[10][25] = '1';
  std::vector<std::string> expected = plot("automobi", first);
  const std::vector<std::string> expected_second = plot("train   ", second);
  expected.insert(expected.end(), expected_second.begin(), expected_second.end());
  // Comparing the whole list also catches a missing or extra line and plots in the wrong order.
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace choicefit
