// Whole runs of the TravelMode logit for the post-estimation reports: elasticities
// and their side files do not depend on how the data were scaled for the search.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

// The first `count` D-form numbers of `text` after the line `first`.
std::vector<double> NumbersAfter(const std::string& text, const std::string& first, std::size_t count) {
  std::vector<double> numbers;
  const std::size_t begin = text.find(first);
  if (begin == std::string::npos) return numbers;
  std::istringstream lines(text.substr(begin));
  for (std::string line; std::getline(lines, line) && numbers.size() < count;) {
    std::istringstream tokens(line);
    for (std::string token; tokens >> token;) {
      const std::size_t d = token.find('D');
      if (d == std::string::npos || token.find_first_not_of("-+.0123456789D") != std::string::npos) continue;
      token[d] = 'E';
      if (numbers.size() < count) numbers.push_back(std::stod(token));
    }
  }
  return numbers;
}

struct ScaledRun {
  ProgramResult run;
  std::string table;             // results table file
  std::string elasticity_file;  // ElaPxUx file
};

ScaledRun RunWithScale(int nscale) {
  const std::string numvt = std::to_string(10 + nscale);
  std::string deck = ReadFile(SourcePath("examples/travelmode/mnl.in"));
  deck.replace(deck.find("NSCALE=0"), 8, "NSCALE=" + std::to_string(nscale));
  deck.replace(deck.find("NUMVT=1"), 7, "NUMVT=" + numvt);
  const fs::path dir =
      MakeWorkDirectory("post_estimation_scale" + std::to_string(nscale), {SourcePath("examples/travelmode/travelmode.dat")});
  ScaledRun result;
  result.run = RunProgram(dir, deck);
  result.table = ReadFile(dir / ("P2Variant" + numvt + ".tab"));
  result.elasticity_file = ReadFile(dir / ("ElaPxUx" + numvt + ".txt"));
  return result;
}

void ExpectSameNumbers(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], b[i], 1e-4 * std::fabs(b[i]) + 1e-9) << what << " number " << i;
  }
}

// The betas are in scaled units during the search; with NSCALE = 1 the final entry
// converts them back, with NSCALE = 2 it does not. Elasticities, changes and
// derivatives (per unit of the data as read) must come out the same all three ways.
TEST(PostEstimation, ElasticitiesDoNotDependOnScaling) {
  const ScaledRun plain = RunWithScale(0);
  ASSERT_EQ(plain.run.exit_status, 0) << plain.run.errors;
  // Twelve rows, three measures, four alternatives.
  constexpr std::size_t kCount = 12 * 3 * 4;
  const std::vector<double> means = NumbersAfter(plain.table, "At the sample means of X", kCount);
  const std::vector<double> aggregate = NumbersAfter(plain.table, "Weighted Aggregate", kCount);
  ASSERT_EQ(means.size(), kCount);
  ASSERT_EQ(aggregate.size(), kCount);
  for (int nscale : {1, 2}) {
    const ScaledRun scaled = RunWithScale(nscale);
    ASSERT_EQ(scaled.run.exit_status, 0) << scaled.run.errors;
    const std::string what = "NSCALE " + std::to_string(nscale);
    ExpectSameNumbers(NumbersAfter(scaled.table, "At the sample means of X", kCount), means, what + " at the means");
    ExpectSameNumbers(NumbersAfter(scaled.table, "Weighted Aggregate", kCount), aggregate,
                      what + " weighted aggregate");
  }
}

// The elasticity file of the run: its header and one record per row, the
// constants left out.
TEST(PostEstimation, ElasticityFileOfTheTravelModeLogit) {
  const ScaledRun plain = RunWithScale(0);
  ASSERT_EQ(plain.run.exit_status, 0) << plain.run.errors;
  std::istringstream lines(plain.elasticity_file);
  std::vector<std::string> records;
  for (std::string line; std::getline(lines, line);) records.push_back(line);
  ASSERT_EQ(records.size(), 4u + 9);
  EXPECT_EQ(records[0], "LOGIT     MNL        10  4  210");
  EXPECT_EQ(records[1], "Number of X    3   2   2   2");
  EXPECT_EQ(records[2], "Alternative AIR       TRAIN     BUS       CAR       ");
  EXPECT_EQ(records[3], "Mean Proba  0.2761905D+00  0.3000000D+00  0.1428571D+00  0.2809524D+00");
  EXPECT_EQ(records[4].substr(0, 20), "AIR         HINC    ");
  EXPECT_EQ(plain.elasticity_file.find("CONSTANT"), std::string::npos);
  // The t-value of GC: -0.015501 / 0.0044080.
  EXPECT_NEAR(std::stod(records[5].substr(35, 15)), -3.5166, 1e-3);
}

}  // namespace
}  // namespace choicefit::testing
