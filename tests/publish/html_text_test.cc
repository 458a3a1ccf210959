// Escaping and the number forms the page shows (and its browser test reads back).
#include "publish/html_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace choicefit {
namespace {

TEST(HtmlText, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(HtmlEscaped("<script>a&b</script>"), "&lt;script&gt;a&amp;b&lt;/script&gt;");
  EXPECT_EQ(HtmlEscaped("x=\"1\" y='2'"), "x=&quot;1&quot; y=&#39;2&#39;");
  EXPECT_EQ(HtmlEscaped("TRAIN W>0"), "TRAIN W&gt;0");
  EXPECT_EQ(HtmlEscaped(""), "");
}

TEST(HtmlText, FiguresKeepTheirSignificantDigits) {
  struct Case {
    double value;
    int significant;
    const char* text;
  };
  const Case cases[] = {
      {5.207443, 5, "5.2074"},
      {-0.01550152, 5, "-0.015502"},
      {-199.1283713, 8, "-199.12837"},
      {9.99996, 5, "10.0000"},  // rounding carries a place: one more digit than asked, never fewer
      {1234567.4, 5, "1234567"},
      {12345678, 5, "1.2346e+07"},
      {3.4e-9, 4, "3.400e-09"},
      {-1e-300, 5, "-1.0000e-300"},
      {0, 5, "0"},
      {-0.0, 5, "0"},
      {std::numeric_limits<double>::quiet_NaN(), 5, "n/a"},
      {std::numeric_limits<double>::infinity(), 5, "inf"},
      {-std::numeric_limits<double>::infinity(), 5, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFigure(c.value, c.significant), c.text) << c.value;
  EXPECT_EQ(FormatFixed(0.29818, 4), "0.2982");
  EXPECT_EQ(FormatFixed(-0.00001, 3), "0.000");
  EXPECT_EQ(FormatFixed(NAN, 3), "n/a");
}

}  // namespace
}  // namespace choicefit
