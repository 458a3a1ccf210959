/*
 * Runs the correlation pass over small synthetic data sets and checks both the choice correlations
 * it returns and the report it prints. Most tests fill a deck, compute its statistics, and pass it
 * to a helper that writes the records to a scratch channel, runs the pass and hands back the table
 * with the captured lines. Report checks find a heading first and then address lines by their
 * offset from it, so they depend on the exact line layout. The normalisation and collinearity
 * steps are also called directly on packed lower triangles, for inputs that are awkward to reach
 * through a deck.
 */
#include "model/correlation_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/block_runner.h"
#include "common/io_error.h"
#include "common/packed_matrix.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "model/choice_deck_fixture.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;
using testing::ChoiceDeck;
using testing::Fields;
using testing::Observation;
using testing::Pearson;

// Variables: 1 one, 2 costcar, 3 costbus, 4 timecar, 5 timebus, 6 timewalk, 7 income.
// car: one, costcar, timecar, income; bus: one, costbus, timebus; walk: timewalk only.
ChoiceDeck TravelDeck(int nobs, unsigned seed) {
  ChoiceDeck deck({"one", "costcar", "costbus", "timecar", "timebus", "timewalk", "income"}, {"car", "bus", "walk"},
                  {{1, 0, 2, 4, 7}, {0, 1, 3, 5, 0}, {0, 0, 0, 6, 0}});
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < nobs; ++t) {
    const double income = 20 + 60 * uniform(generator);
    // The income term ties costcar to income, so the car matrix has a correlation that is not just
    // sampling noise.
    const double costcar = 2 + 8 * uniform(generator) + 0.05 * income;
    const double costbus = 1 + 3 * uniform(generator);
    const double timecar = 10 + 30 * uniform(generator);
    const double timebus = 15 + 40 * uniform(generator);
    const double timewalk = 20 + 60 * uniform(generator);
    const bool bus_available = uniform(generator) > 0.2;
    const double vcar = 0.5 - 0.2 * costcar - 0.05 * timecar + 0.03 * income;
    const double vbus = -0.3 * costbus - 0.04 * timebus;
    const double vwalk = -0.03 * timewalk;
    // A weight of 0 for an unavailable bus makes its interval in the draw below empty: u < ecar +
    // ebus is then the same test as u < ecar, so bus cannot be chosen.
    const double ecar = std::exp(vcar), ebus = bus_available ? std::exp(vbus) : 0, ewalk = std::exp(vwalk);
    const double u = uniform(generator) * (ecar + ebus + ewalk);
    const int chosen = u < ecar ? 0 : (u < ecar + ebus ? 1 : 2);
    Observation o{1, costcar, costbus, timecar, timebus, timewalk, income};
    for (int k = 0; k < 3; ++k) o.push_back(k == chosen ? 1.0 : 0.0);
    // Choice fields follow the 7 variables, so bus, alternative 1 counting from 0, is at index 8.
    // This must come after the loop that pushes the choice values, since it replaces the 0 stored
    // there.
    if (!bus_available) o[7 + 1] = -1;
    deck.observations.push_back(o);
  }
  // Has to follow the last observation: the pass takes the counts, shares and column means from
  // here instead of working them out from the records.
  deck.ComputeStatistics();
  return deck;
}

struct PassResult {
  AltColumnTable<double> rho{};
  std::vector<std::string> lines;
};

PassResult RunOriginal(const ChoiceDeck& deck, int ncor, BlockRunner* runner = nullptr) {
  ScratchFile channel1(1);
  deck.WriteRecords(channel1);
  CapturedChannel report;
  RunSettings settings;
  settings.ncor = ncor;
  PassResult result;
  // -9 lies outside the range of a correlation, so a 0 found later in an absent or skipped column
  // was written by the pass and is not left over from initialisation.
  for (auto& row : result.rho) row.fill(-9.0);
  RunOriginalCorrelationPass(deck.model, deck.stats, settings, channel1, report.channel(), result.rho, nullptr,
                             runner);
  result.lines = report.ContentLines();
  return result;
}

std::size_t FindLine(const std::vector<std::string>& lines, const std::string& start, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(start, 0) == 0) return i;
  }
  // The size of the list means not found. Callers therefore assert a result below lines.size() for
  // a line that must exist, and equality with it for one that must not.
  return lines.size();
}

TEST(ChoiceCorrelationTest, RhoIsPearsonOverTheAvailableObservations) {
  const ChoiceDeck deck = TravelDeck(300, 7);
  for (int ncor : {0, 1}) {
    const PassResult result = RunOriginal(deck, ncor);
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < deck.model.niv; ++j) {
        if (deck.model.variable[k][j] == 0) {
          EXPECT_EQ(result.rho[k][j], 0.0) << "absent column " << k << "," << j;
        } else if (deck.model.variable[k][j] == 1) {
          EXPECT_EQ(result.rho[k][j], 0.0) << "constant column";
        } else {
          EXPECT_NEAR(result.rho[k][j], Pearson(deck, k, j), 1e-12) << "k " << k << " j " << j;
        }
      }
    }
    // walk has a single column: skipped, no report, rho 0.
    for (double r : result.rho[2]) EXPECT_EQ(r, 0.0);
    EXPECT_EQ(FindLine(result.lines, " correlation matrix (original variables) - alternative  3"),
              result.lines.size());
    // With ncor 0 the report stays empty, yet the rho checks above still hold: printing is
    // optional, the correlations are not.
    if (ncor == 0) {
      EXPECT_TRUE(result.lines.empty());
    }
  }
}

// Several blocks: rho is still Pearson's, and the reports and rho are the same bits
// on any number of threads.
TEST(CorrelationBlockSums, WholePassGivesTheSameReportsWithAnyNumberOfThreads) {
  // Three full blocks and a short one of 100, so the run with 8 threads has more threads than
  // blocks.
  const ChoiceDeck deck = TravelDeck(3 * kObservationsPerBlock + 100, 17);
  const PassResult one = RunOriginal(deck, 1);
  for (int k = 0; k < 2; ++k) {
    for (int j = 1; j < deck.model.niv; ++j) {
      // Skips absent columns (0) and the constant variable 1, whose rho is 0 by rule.
      if (deck.model.variable[k][j] > 1) {
        EXPECT_NEAR(one.rho[k][j], Pearson(deck, k, j), 1e-12) << k << "," << j;
      }
    }
  }
  ASSERT_LT(FindLine(one.lines, " correlation matrix (original variables) - alternative  2 : bus"), one.lines.size());
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    BlockRunner runner(threads);
    const PassResult many = RunOriginal(deck, 1, &runner);
    // Compared exactly, not within a tolerance. Floating-point addition depends on order, so
    // adding blocks as threads happen to finish could change the last bits.
    EXPECT_EQ(many.lines, one.lines);
    for (int k = 0; k < deck.model.ndv; ++k) {
      for (int j = 0; j < deck.model.niv; ++j) EXPECT_EQ(many.rho[k][j], one.rho[k][j]) << k << "," << j;
    }
  }
}

TEST(CorrelationMatrixTest, PrintedCorrelationsArePearsonBetweenColumns) {
  const ChoiceDeck deck = TravelDeck(250, 11);
  const PassResult result = RunOriginal(deck, 1);
  const auto& lines = result.lines;
  const std::size_t head = FindLine(lines, " correlation matrix (original variables) - alternative  1 : car");
  ASSERT_LT(head + 6, lines.size());
  EXPECT_EQ(lines[head + 1], " " + std::string(39, '='));
  // Rows one, costcar, timecar, income; the constant row and column follow the zero-product rule.
  const int present[] = {0, 2, 3, 4};
  const char* names[] = {"one      ", "costcar  ", "timecar  ", "income   "};
  for (int r = 0; r < 4; ++r) {
    const std::string& line = lines[head + 2 + r];
    EXPECT_EQ(line.substr(0, 9), names[r]);
    const std::vector<double> values = Fields(line, 9, 10);
    // Only the lower triangle is printed, so row r holds r + 1 numbers after the 9-character name.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(r + 1)) << line;
    for (int c = 0; c <= r; ++c) {
      double expected;
      if (r == c) {
        expected = 1.0;
      } else if (c == 0) {
        expected = 0.0;
      } else {
        // Pearson of two columns over the observations where car is available (all).
        const int jr = present[r], jc = present[c];
        ChoiceDeck pair = deck;
        // Puts column jr in place of car's choice value, so that Pearson, which correlates a
        // choice with a column, gives the correlation of two columns. It works because these
        // columns are positive: a negative value would be read as car not being available and the
        // observation skipped.
        for (Observation& o : pair.observations) o[pair.model.nvar] = pair.Value(o, 0, jr);
        expected = Pearson(pair, 0, jc);
      }
      // The report shows four decimals, so a printed figure may be off by half a unit of the last
      // one, 0.5e-4.
      EXPECT_NEAR(values[c], expected, 0.5e-4 + 1e-12) << line;
    }
  }
  EXPECT_EQ(lines[head + 6], "variable    one       costcar   timecar   income");
  // The bus block comes after car's collinearity table, without an empty-line prefix rule of its own.
  EXPECT_LT(FindLine(lines, " correlation matrix (original variables) - alternative  2 : bus", head), lines.size());
}

// Four observations, hand-worked: x1 = 1 throughout, x2 = (1, 1, 1, -1), y = (1, 0, 1, 0).
// Centred: x1 has D = 0 (zero-product rule). Raw scaled: [[1, 0.5], [0.5, 1]], eigenvalues
// 0.5 and 1.5, condition indices sqrt(3) and 1, proportions 0.75 and 0.25.
// rho(x2) = 1 / sqrt(3).
TEST(CorrelationReportTest, HandWorkedDeckColumnForColumn) {
  ChoiceDeck deck({"x1", "x2"}, {"alone"}, {{1, 2}});
  deck.observations = {{1, 1, 1}, {1, 1, 0}, {1, 1, 1}, {1, -1, 0}};
  deck.ComputeStatistics();
  const PassResult result = RunOriginal(deck, 1);
  EXPECT_EQ(result.rho[0][0], 0.0);
  EXPECT_NEAR(result.rho[0][1], 1 / std::sqrt(3.0), 1e-14);
  // The eigenvectors are (1, -1) and (1, 1) over sqrt(2), so each squared component is 0.5.
  // Divided by the eigenvalues this gives 0.5 / 0.5 = 1 and 0.5 / 1.5 = 1/3, which sum to 4/3; the
  // shares are 0.75 and 0.25 for both variables. The whole list is compared, so an extra line such
  // as a warning would fail the test.
  const std::vector<std::string> expected = {
      " correlation matrix (original variables) - alternative  1 : alone",
      " =======================================",
      "x1           1.0000",
      "x2           0.0000    1.0000",
      "variable    x1        x2",
      " no.  eigenvalue  condition index  variance decomposition proportions",
      " ====================================================================",
      std::string(35, ' ') + "x1        x2",
      "  1      0.5000           1.73    0.7500    0.7500",
      "  2      1.5000           1.00    0.2500    0.2500",
  };
  EXPECT_EQ(result.lines, expected);
}

TEST(CorrelationReportTest, NormalisationUsesTheDiagonalsAsTheyWereBeforeAnyDivision) {
  // Packed (1,1), (2,1), (2,2), (3,1), (3,2), (3,3).
  struct Case {
    std::vector<double> packed;
    std::vector<double> expected;
  };
  // In the first case the roots of the diagonal are 2, 3 and 4, so entry (3,1) becomes 1 / (2 *
  // 4). Had (1,1) already been overwritten with 1, it would come out as 1/4. In the last case
  // 1e300 * 1e300 exceeds the range of a double, while the product of the separate roots, 1e150 *
  // 1e150, does not.
  const Case cases[] = {
      {{4, 2, 9, 1, 3, 16}, {1, 2.0 / 6, 1, 1.0 / 8, 3.0 / 12, 1}},
      // A zero diagonal: its row and column become 0, its diagonal 1.
      {{4, 0, 0, 1, 0, 16}, {1, 0, 1, 1.0 / 8, 0, 1}},
      // Diagonals whose product would overflow.
      {{1e300, 5e299, 1e300, 0, 0, 1}, {1, 0.5, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> packed = c.packed;
    NormaliseCorrelations(packed, 3);
    for (std::size_t i = 0; i < packed.size(); ++i) EXPECT_NEAR(packed[i], c.expected[i], 1e-15) << i;
  }
}

// Raw cross-products of the given columns (values per observation).
std::vector<double> RawProducts(const std::vector<std::vector<double>>& columns) {
  const int m = static_cast<int>(columns.size());
  std::vector<double> packed(static_cast<std::size_t>(m * (m + 1) / 2), 0.0);
  for (int i = 0; i < m; ++i) {
    // The matrix is symmetric, so only k <= i is stored; four columns take 10 entries.
    for (int k = 0; k <= i; ++k) {
      for (std::size_t t = 0; t < columns[i].size(); ++t) packed[PackedOffset(i, k)] += columns[i][t] * columns[k][t];
    }
  }
  return packed;
}

TEST(CollinearityTest, ExactCombinationsAreClampedAndFlagged) {
  std::mt19937 generator(3);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> one(40, 1.0), x(40), z(40), twice(40);
  for (int t = 0; t < 40; ++t) {
    x[t] = uniform(generator);
    z[t] = uniform(generator) + 0.3 * x[t];
    // Once columns are scaled to unit length this one coincides with x, so both cases below have
    // the same kind of null vector: equal and opposite weights on two columns, none on the others.
    twice[t] = 2 * x[t];
  }
  struct Case {
    const char* what;
    std::vector<std::vector<double>> columns;
    int first, second;  // the two columns that must be flagged
  };
  const Case cases[] = {
      {"same variable twice", {one, x, x, z}, 1, 2},
      {"a multiple of another variable", {one, x, z, twice}, 1, 3},
  };
  for (const Case& c : cases) {
    std::vector<double> raw = RawProducts(c.columns);
    std::vector<double> vectors(16);
    CollinearityTable table;
    ComputeCollinearity(raw, 4, vectors, table);
    ASSERT_TRUE(table.finite) << c.what;
    // Exact equality holds because the value is raised to the floor; the true eigenvalue is 0, and
    // rounding alone would leave a tiny number of either sign. Eigenvalues are in ascending order,
    // so the singular one comes first.
    EXPECT_EQ(table.eigenvalue[0], kSmallestEigenvalue) << c.what;
    EXPECT_GT(table.eigenvalue[1], 1e-3) << c.what;
    EXPECT_NEAR(table.condition_index[0], std::sqrt(table.eigenvalue[3] / 1e-8), 1e-6) << c.what;
    EXPECT_EQ(table.condition_index[3], 1.0);
    ASSERT_EQ(table.flagged_count, 2) << c.what;
    EXPECT_EQ(table.flagged[0], c.first);
    EXPECT_EQ(table.flagged[1], c.second);
    // Proportions are stored by eigenvalue, with variable i of eigenvalue j at i + j * 4, so a
    // bare column index reads the row of the smallest eigenvalue. Its term there is about 0.5 /
    // 1e-8, which swamps the others.
    EXPECT_GT(table.proportion[c.first], 0.99999);
    EXPECT_GT(table.proportion[c.second], 0.99999);
    // Each variable's proportions over the eigenvalues sum to 1.
    for (int i = 0; i < 4; ++i) {
      double sum = 0;
      for (int j = 0; j < 4; ++j) sum += table.proportion[i + j * 4];
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
  }
}

TEST(CollinearityTest, SameVariableInTwoColumnsGivesTheWarningOnTheReport) {
  // Variable 2 fills two columns of the first alternative. The second has a single column and is
  // skipped, so the report holds one table.
  ChoiceDeck deck({"one", "x", "z"}, {"first", "second"}, {{1, 2, 2, 3}, {0, 3, 0, 0}});
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < 60; ++t) {
    const double x = uniform(generator), z = uniform(generator);
    const double y = uniform(generator) < 0.4 ? 1 : 0;
    deck.observations.push_back({1, x, z, y, 1 - y});
  }
  deck.ComputeStatistics();
  const PassResult result = RunOriginal(deck, 1);
  const auto& lines = result.lines;
  const std::size_t heading = FindLine(lines, " no.  eigenvalue");
  ASSERT_LT(heading + 3, lines.size());
  EXPECT_EQ(lines[heading + 2], std::string(35, ' ') + "one       x         x         z");
  const std::string& smallest = lines[heading + 3];
  EXPECT_EQ(smallest.substr(0, 15), "  1      0.0000");
  const std::vector<double> proportions = Fields(smallest, 30, 10);
  ASSERT_EQ(proportions.size(), 4u);
  // Proportions start at character 30 in fields of 10, so these 20 characters are columns 1 and 2,
  // the two copies of x.
  EXPECT_EQ(smallest.substr(40, 20), "    1.0000    1.0000");
  const std::size_t warning = FindLine(lines, " WARNING: There is an exact linear combination among the");
  ASSERT_LT(warning + 2, lines.size());
  EXPECT_EQ(lines[warning + 1], " following variables whose proportions are equal to 1:");
  EXPECT_EQ(lines[warning + 2], "x         x");
}

TEST(CorrelationMatrixTest, ThirteenColumnsGiveTwoBlocks) {
  std::vector<std::string> names;
  std::vector<int> columns;
  for (int v = 1; v <= 13; ++v) {
    names.push_back("v" + std::to_string(v));
    columns.push_back(v);
  }
  ChoiceDeck deck(names, {"only"}, {columns});
  std::mt19937 generator(13);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < 80; ++t) {
    Observation o;
    // Each column carries half of the one before it, which gives correlated columns without an
    // exact combination.
    for (int v = 0; v < 13; ++v) o.push_back(uniform(generator) + (v > 0 ? 0.5 * o[v - 1] : 0));
    o.push_back(uniform(generator) < 0.5 ? 1 : 0);
    deck.observations.push_back(o);
  }
  deck.ComputeStatistics();
  const PassResult result = RunOriginal(deck, 1);
  const auto& lines = result.lines;
  const std::size_t head = FindLine(lines, " correlation matrix (original variables) - alternative  1 : only");
  ASSERT_LT(head + 18, lines.size());
  // Block 1: rows 1..13 against columns 1..12.
  for (int r = 0; r < 13; ++r) {
    const std::string& line = lines[head + 2 + r];
    EXPECT_EQ(line.substr(0, 9), testing::Pad10(names[r]).substr(0, 9));
    EXPECT_EQ(Fields(line, 9, 10).size(), static_cast<std::size_t>(std::min(r + 1, 12))) << line;
  }
  std::string heading = "variable   ";
  for (int c = 0; c < 12; ++c) heading += " " + testing::Pad10(names[c]).substr(0, 9);
  // Report lines carry no trailing blanks, so the padding of the last name is dropped before
  // comparing.
  heading.erase(heading.find_last_not_of(' ') + 1);
  EXPECT_EQ(lines[head + 15], heading);
  // Block 2: row 13 against column 13.
  EXPECT_EQ(lines[head + 16], "v13          1.0000");
  EXPECT_EQ(lines[head + 17], "variable    v13");
  // Collinearity: ten names, 13 rows, then three names, 13 rows.
  EXPECT_EQ(lines[head + 18], " no.  eigenvalue  condition index  variance decomposition proportions");
  EXPECT_EQ(Fields(lines[head + 21], 30, 10).size(), 10u);
  // The names of the first ten columns are at head + 20 and their 13 rows at head + 21 to 33,
  // which puts the second line of names at head + 34 and the last row at head + 47.
  EXPECT_EQ(lines[head + 20 + 14], std::string(35, ' ') + "v11       v12       v13");
  EXPECT_EQ(Fields(lines[head + 20 + 15], 30, 10).size(), 3u);
  EXPECT_EQ(lines[head + 20 + 27].substr(0, 3), " 13");
}

// Alternative "always" is chosen whenever available; "never" is available in every
// observation and never chosen. Variable "zero" is 0 wherever "always" is available.
TEST(CorrelationDegenerateTest, ZeroDiagonalAndConstantChoiceGiveDefinedValues) {
  ChoiceDeck deck({"one", "zero", "x"}, {"always", "never"}, {{1, 2, 3}, {1, 0, 3}});
  std::mt19937 generator(17);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < 50; ++t) {
    const bool available = t % 3 != 0;
    // The 5 appears only where "always" is unavailable. If the pass counted those observations,
    // the column would no longer be all zero and the checks below would fail.
    deck.observations.push_back({1, available ? 0.0 : 5.0, uniform(generator), available ? 1.0 : -1.0, 0.0});
  }
  deck.ComputeStatistics();
  const PassResult result = RunOriginal(deck, 1);
  for (int k = 0; k < 2; ++k) {
    // Neither choice value varies over its available observations, being constantly 1 for the
    // first alternative and 0 for the second, so even the varying x column gets rho 0 instead of 0
    // / 0.
    for (double r : result.rho[k]) EXPECT_EQ(r, 0.0);
  }
  const auto& lines = result.lines;
  const std::size_t head = FindLine(lines, " correlation matrix (original variables) - alternative  1 : always");
  ASSERT_LT(head + 5, lines.size());
  EXPECT_EQ(lines[head + 3], "zero         0.0000    1.0000");
  const std::vector<double> x_row = Fields(lines[head + 4], 9, 10);
  EXPECT_EQ(x_row, (std::vector<double>{0, 0, 1}));
  // The collinearity table: every number finite, the zero variable alone on the
  // smallest eigenvalue (raised to 1e-8).
  const std::size_t table = FindLine(lines, " no.  eigenvalue", head);
  ASSERT_LT(table + 5, lines.size());
  for (int j = 0; j < 3; ++j) {
    const std::string& row = lines[table + 3 + j];
    EXPECT_TRUE(std::isfinite(std::stod(row.substr(3, 12)))) << row;
    EXPECT_TRUE(std::isfinite(std::stod(row.substr(15, 15)))) << row;
    for (double v : Fields(row, 30, 10)) EXPECT_TRUE(std::isfinite(v)) << row;
  }
  EXPECT_EQ(lines[table + 3].substr(0, 15), "  1      0.0000");
  // A zero row and column make that variable an eigenvector by itself. All of its variance falls
  // on this eigenvalue and none of the other two variables' does.
  EXPECT_EQ(lines[table + 3].substr(30), "    0.0000    1.0000    0.0000");
}

TEST(CorrelationDegenerateTest, NonFiniteCrossProductsGiveANoteInsteadOfTheTable) {
  ChoiceDeck deck({"one", "huge"}, {"a"}, {{1, 2}});
  // The values are finite, but their squares, from 1e400 up, overflow to infinity in the
  // cross-products.
  deck.observations = {{1, 1e200, 1}, {1, 2e200, 0}, {1, 3e200, 1}};
  deck.ComputeStatistics();
  const PassResult result = RunOriginal(deck, 1);
  const auto& lines = result.lines;
  const std::size_t heading = FindLine(lines, " no.  eigenvalue");
  ASSERT_LT(heading + 2, lines.size());
  EXPECT_EQ(lines[heading + 2], " no collinearity analysis: the cross-products hold a value that is not finite");
  EXPECT_EQ(heading + 3, lines.size());

  std::vector<double> raw{1, 0.5, std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> vectors(4, -1.0);
  CollinearityTable table;
  ComputeCollinearity(raw, 2, vectors, table);
  EXPECT_FALSE(table.finite);
  // When the input is not finite the eigenvector buffer is left as the caller filled it, so its
  // content means nothing unless table.finite is true.
  EXPECT_EQ(vectors, std::vector<double>(4, -1.0));
}

TEST(CorrelationPassTest, ShortScratchChannelIsAnInputError) {
  ChoiceDeck deck = TravelDeck(10, 1);
  ScratchFile channel1(1);
  deck.WriteRecords(channel1);
  // Claims one observation more than the channel holds, so the pass reaches the end of the file
  // while reading record 11.
  deck.stats.nobs = 11;
  CapturedChannel report;
  RunSettings settings;
  AltColumnTable<double> rho{};
  try {
    RunOriginalCorrelationPass(deck.model, deck.stats, settings, channel1, report.channel(), rho);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.place().channel, "channel 1");
    EXPECT_NE(std::string(error.what()).find("10 of 11"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace choicefit
