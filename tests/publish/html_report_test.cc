// The page built from a hand-made RunResults: names from the input never become
// markup anywhere on the page, and sections whose figures the run lacks are left
// out (with their links).
#include "publish/html_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace choicefit {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Two alternatives named like markup, one generic beta, a search path and residuals; nothing else.
RunResults Minimal() {
  RunResults r;
  r.variant_name = "LOGIT";
  r.data_file = "a&b.dat";
  r.alternative_names = {"<script>", "<b>x"};
  r.sample.alternatives = {{"<script>", 2}, {"<b>x", 2}};
  ParameterResult p;
  p.label.kind = "generic";
  p.label.name = "<i>cost";
  p.label.members = {{"<script>", "<i>cost"}, {"<b>x", "<u>cost"}};
  p.estimate = -0.5;
  p.std_error = 0.1;
  p.robust_std_error = NAN;
  p.lower_95 = -0.7;
  p.upper_95 = -0.3;
  r.parameters = {p};
  r.parameter_count = 1;
  r.search_path = {{2, 1, 10, true}, {2, 2, 8, true}, {2, 3, 16, false}};
  r.residuals.resize(2);
  r.residuals[0].Add(0.4, 0.6);
  r.residuals[1].Add(0.6, -0.6);
  return r;
}

TEST(HtmlReport, NamesFromTheInputAreTextEverywhere) {
  const std::string page = HtmlReportText(Minimal());
  EXPECT_EQ(Count(page, "<script"), 0u);
  EXPECT_EQ(Count(page, "<b>"), 0u);
  EXPECT_EQ(Count(page, "<i>"), 0u);
  EXPECT_EQ(Count(page, "<u>"), 0u);
  EXPECT_GT(Count(page, "&lt;script&gt;"), 2u);  // tables, plot titles, figure attributes
  EXPECT_GT(Count(page, "&lt;u&gt;cost"), 0u);
  EXPECT_GT(Count(page, "a&amp;b.dat"), 1u);
  EXPECT_EQ(Count(page, "a&b.dat"), 0u);
}

TEST(HtmlReport, SectionsWithoutFiguresAreLeftOut) {
  RunResults r = Minimal();
  std::string page = HtmlReportText(r);
  for (const char* id : {"summary", "estimates", "residuals", "search"}) {
    EXPECT_EQ(Count(page, "<section id=\"" + std::string(id) + "\">"), 1u) << id;
    EXPECT_EQ(Count(page, "href=\"#" + std::string(id) + "\""), 1u) << id;
  }
  for (const char* id : {"shares", "elasticities", "diagnostics"}) {
    EXPECT_EQ(Count(page, "id=\"" + std::string(id) + "\""), 0u) << id;
    EXPECT_EQ(Count(page, "href=\"#" + std::string(id) + "\""), 0u) << id;
  }
  // No robust error anywhere: no such columns. The refused call shows as a cross, not on the line.
  EXPECT_EQ(Count(page, "Robust s.e."), 0u);
  EXPECT_EQ(Count(page, "class=\"refused\""), 1u);

  // The Newton refinement is said under the search only when it was asked for.
  EXPECT_EQ(Count(page, "refined"), 0u);
  r.refinement = RefinementOutcome{"the largest scaled gradient is below its threshold", 2, 3, 2, 1.5e-7, 2.5e-15,
                                   8.0, 7.9};
  page = HtmlReportText(r);
  EXPECT_EQ(Count(page, "<p class=\"refinement\">Estimates refined by 2 Newton steps"), 1u);
  EXPECT_EQ(Count(page, "the largest scaled gradient is below its threshold.</p>"), 1u);

  r.search_path.clear();
  r.residuals.clear();
  page = HtmlReportText(r);
  EXPECT_EQ(Count(page, "id=\"search\""), 0u);
  EXPECT_EQ(Count(page, "id=\"residuals\""), 0u);
}

}  // namespace
}  // namespace choicefit
