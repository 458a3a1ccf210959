// The plotting kit's scales, ticks and colours against values worked out by hand.
#include "publish/svg_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace choicefit {
namespace {

TEST(SvgPlot, NiceTicksCoverTheIntervalInRoundSteps) {
  struct Case {
    double lo, hi;
    int count;
    std::vector<double> ticks;
  };
  // The count is a target, not a limit. For 180..300 and 5 the raw step is 120 / 5 = 24, the ticks
  // go by 20 and there are seven of them; -0.0242..-0.0068 asks for 4 and gets three. Ticks stay
  // inside the interval, so 1..55 starts at 5.
  const Case cases[] = {
      {0, 1, 5, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {-1, 1, 4, {-1, -0.5, 0, 0.5, 1}},
      {-0.0242, -0.0068, 4, {-0.02, -0.015, -0.01}},  // steps of 5e-3 inside the interval
      {180, 300, 5, {180, 200, 220, 240, 260, 280, 300}},
      {1, 55, 8, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}},
      {-3e6, 7e6, 5, {-2e6, 0, 2e6, 4e6, 6e6}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = NiceTicks(c.lo, c.hi, c.count);
    // Must stop the test on a mismatch, because the loop below indexes the expected ticks by the
    // size of the result.
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << c.lo << ".." << c.hi;
  }
  // A single value still gets a tick, and infinite ends none.
  EXPECT_EQ(NiceTicks(5, 5, 4).size(), 1u);
  EXPECT_TRUE(NiceTicks(0, INFINITY, 4).empty());
}

TEST(SvgPlot, NiceDomainWidensToTheStepAndOpensAnEmptyInterval) {
  // NiceDomain changes both ends in place. The raw step 0.0242 / 4 = 0.00605 becomes 0.005, which
  // moves lo out to -0.025; hi is already a multiple and stays.
  double lo = -0.0242, hi = 0;
  NiceDomain(lo, hi, 4);
  EXPECT_NEAR(lo, -0.025, 1e-12);
  EXPECT_NEAR(hi, 0, 1e-12);
  // The raw step is 92 / 5 = 18.4, rounded to 20, so the ends move outwards to 180 and 300.
  lo = 199.1;
  hi = 291.1;
  NiceDomain(lo, hi, 5);
  EXPECT_NEAR(lo, 180, 1e-9);
  EXPECT_NEAR(hi, 300, 1e-9);
  lo = hi = 2;
  NiceDomain(lo, hi, 4);
  EXPECT_LT(lo, 2);
  EXPECT_GT(hi, 2);
}

TEST(SvgPlot, TickLabelsShowTheDigitsTheStepNeeds) {
  EXPECT_EQ(TickLabel(0.25, 0.05), "0.25");
  EXPECT_EQ(TickLabel(-3, 1), "-3");
  // Rounding residue near zero must not leave a minus sign on the label.
  EXPECT_EQ(TickLabel(-1e-17, 0.5), "0.0");
  EXPECT_EQ(TickLabel(0.015, 0.005), "0.015");
  EXPECT_EQ(TickLabel(4e6, 2e6), "4e+06");
  EXPECT_EQ(Coordinate(12.04), "12");
  EXPECT_EQ(Coordinate(-0.04), "0");
  // 3.25 is exact in binary, so this is a true tie, and it goes to the even digit.
  EXPECT_EQ(Coordinate(3.25), "3.2");
}

TEST(SvgPlot, ScalesMapEndsToEndsAndReverse) {
  // The arguments are the width and height, the left, right, top and bottom margins, then the x
  // and y intervals. So x spans 20 to 200 - 10 = 190, and y spans 100 - 15 = 85 up to 5.
  const PlotArea area = MakePlotArea(200, 100, 20, 10, 5, 15, 0, 10, -1, 1);
  EXPECT_DOUBLE_EQ(area.x(0), 20);
  EXPECT_DOUBLE_EQ(area.x(10), 190);
  EXPECT_DOUBLE_EQ(area.y(-1), 85);  // screen y grows downwards
  EXPECT_DOUBLE_EQ(area.y(1), 5);
  EXPECT_DOUBLE_EQ(area.y(0), 45);
  // An interval of zero width has no slope to divide by; its value lands in the middle of the
  // output range 0..10.
  const LinearScale flat{3, 3, 0, 10};
  EXPECT_DOUBLE_EQ(flat(3), 5);
}

TEST(SvgPlot, ColourScalesHaveDistinctEndsANeutralMiddleAndReadableText) {
  EXPECT_EQ(DivergingColour(-1).Hex(), "#b35806");
  EXPECT_EQ(DivergingColour(0).Hex(), "#f7f7f7");
  EXPECT_EQ(DivergingColour(1).Hex(), "#542788");
  EXPECT_EQ(DivergingColour(7).Hex(), "#542788");   // clamped
  EXPECT_EQ(DivergingColour(NAN).Hex(), "#b35806");  // not a number: an end, never garbage
  EXPECT_EQ(DensityColour(0).Hex(), "#fde725");
  EXPECT_EQ(DensityColour(1).Hex(), "#440154");
  EXPECT_EQ(ShadeColour(0).Hex(), "#ffffff");
  // White text goes on the dark end of a scale, black on the pale middle and the light yellow end.
  EXPECT_STREQ(TextColourOn(DivergingColour(1)), "#fff");
  EXPECT_STREQ(TextColourOn(DivergingColour(0)), "#000");
  EXPECT_STREQ(TextColourOn(DensityColour(0)), "#000");
  // Halfway between two stops is their mean.
  EXPECT_EQ(DivergingColour(0.25).Hex(), "#c8c3dd");  // (200, 194.5, 221), rounded
}

TEST(SvgPlot, CanvasEscapesTextAndClosesItsElements) {
  // The title ends up inside a quoted attribute, so its quotes need escaping as well as the angle
  // brackets and the ampersand.
  SvgCanvas canvas(100, 50, "a <b> & \"c\"");
  canvas.Text(1, 2, "<script>alert(1)</script>", "middle", "tick");
  canvas.Rect(0, 0, 10, 10, "", "#000", "3 < 4");
  canvas.Polyline({}, "path");
  const std::string svg = canvas.Finish();
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(svg.find("aria-label=\"a &lt;b&gt; &amp; &quot;c&quot;\""), std::string::npos);
  // The tooltip is a child element of the rectangle, which therefore needs its own closing tag.
  EXPECT_NE(svg.find("<title>3 &lt; 4</title></rect>"), std::string::npos);
  EXPECT_EQ(svg.find("polyline"), std::string::npos);  // nothing for no points
  EXPECT_TRUE(svg.ends_with("</svg>"));
}

}  // namespace
}  // namespace choicefit
