// The recorder between the minimizer and the model function: calls pass through
// unchanged, each is kept with its pass and number, refused points are marked, and
// a search longer than the cap is counted rather than kept.
#include "driver/search_path_recorder.h"

#include <gtest/gtest.h>

#include <array>

namespace choicefit {
namespace {

// f = 10 - x[0]; refuses points with x[0] < 0 (f doubled, as the model function does).
class Line : public Objective {
 public:
  void Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode, int) override {
    if (mode == kFirstEntry) n = 1;
    refused_ = x[0] < 0;
    f = refused_ ? 2 * f : 10 - x[0];
    if (!refused_) gradient[0] = -1;
  }
  bool LastEntryUnallowed() const override { return refused_; }
  void MarkMovable(int, int pass, std::span<bool> movable) const override { movable[0] = pass == 2; }

 private:
  bool refused_ = false;
};

TEST(SearchPathRecorder, KeepsEveryCallWithItsPassAndNumber) {
  Line line;
  std::vector<SearchPoint> path;
  long omitted = 0;
  SearchPathRecorder recorder(line, path, omitted);
  std::array<double, kMinimizerCapacity> x{};
  std::array<double, kMinimizerCapacity> g{};
  int n = 0;
  double f = 1e300;
  const struct {
    int mode, pass;
    double x;
  } calls[] = {{kFirstEntry, 1, 1},
               {kValueOnly, 1, 2},
               {kFirstEntry, 2, 3},
               {kValueOnly, 2, -1},
               {kValueAndGradient, 2, 4}};
  for (const auto& c : calls) {
    x[0] = c.x;
    recorder.Evaluate(n, g, f, x, c.mode, c.pass);
  }
  EXPECT_EQ(n, 1);
  ASSERT_EQ(path.size(), 5u);
  const SearchPoint expected[] = {
      {1, 1, 9, true}, {1, 2, 8, true}, {2, 1, 7, true}, {2, 2, 14, false}, {2, 3, 6, true}};
  for (std::size_t i = 0; i < path.size(); ++i) {
    EXPECT_EQ(path[i].pass, expected[i].pass) << i;
    EXPECT_EQ(path[i].call, expected[i].call) << i;
    EXPECT_EQ(path[i].f, expected[i].f) << i;
    EXPECT_EQ(path[i].allowed, expected[i].allowed) << i;
  }
  EXPECT_EQ(g[0], -1);
  std::array<bool, kMinimizerCapacity> movable{};
  recorder.MarkMovable(1, 2, movable);
  EXPECT_TRUE(movable[0]);
  EXPECT_EQ(omitted, 0);

  path.resize(kMaxSearchPoints);
  recorder.Evaluate(n, g, f, x, kValueOnly, 2);
  EXPECT_EQ(path.size(), kMaxSearchPoints);
  EXPECT_EQ(omitted, 1);
}

}  // namespace
}  // namespace choicefit
