// The results page of --html through whole runs of the real program: it is the
// only change a run shows, it is self-contained and small, a failed run leaves
// none, and a large sample draws its residuals as bins whose counts add up.
// (Its figures against the results file, in a real browser: tests/browser.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"
#include "e2e/synthetic_choices.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesWithoutTiming(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("TIME") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(HtmlPage, IsTheOnlyNewOutputOfTheRunAndIsSelfContained) {
  const std::vector<fs::path> data = {SourcePath("examples/travelmode/travelmode.dat")};
  const std::string deck = ReadFile(SourcePath("examples/travelmode/mnl.in"));
  const fs::path plain_dir = MakeWorkDirectory("html_plain", data);
  const fs::path page_dir = MakeWorkDirectory("html_page", data);
  const ProgramResult plain = RunProgram(plain_dir, deck);
  const ProgramResult paged = RunProgram(page_dir, deck, {"--html=page.html"});
  ASSERT_EQ(plain.exit_status, 0) << plain.errors;
  ASSERT_EQ(paged.exit_status, 0) << paged.errors;
  EXPECT_EQ(LinesWithoutTiming(paged.report), LinesWithoutTiming(plain.report));
  ExpectSameFiles(plain_dir, page_dir, kTravelModeSideFiles);
  nlohmann::json a = nlohmann::json::parse(ReadFile(plain_dir / "Results1.json"));
  nlohmann::json b = nlohmann::json::parse(ReadFile(page_dir / "Results1.json"));
  a["run"].erase("wall_seconds");
  b["run"].erase("wall_seconds");
  EXPECT_EQ(a, b);
  EXPECT_FALSE(fs::exists(plain_dir / "page.html"));

  const std::string page = ReadFile(page_dir / "page.html");
  EXPECT_LT(page.size(), 200u * 1024);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  for (const char* id : {"summary", "estimates", "shares", "residuals", "elasticities", "diagnostics", "search"}) {
    EXPECT_EQ(Count(page, "<section id=\"" + std::string(id) + "\">"), 1u) << id;
  }
  // Nothing is fetched: no script, no linked style, no address but the SVG namespace.
  EXPECT_EQ(Count(page, "<script"), 0u);
  EXPECT_EQ(Count(page, "<link"), 0u);
  EXPECT_EQ(Count(page, "//"), Count(page, "xmlns=\"http://www.w3.org/2000/svg\""));
  // TravelMode: 210 observations, each alternative available in all; one point each.
  EXPECT_EQ(Count(page, "data-count=\"210\""), 4u);
  EXPECT_EQ(Count(page, "<circle cx="), 4u * 210 + 6 + 55);  // points, forest estimates, search calls
  for (const auto& entry : fs::directory_iterator(page_dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".choicefit-"), std::string::npos) << entry.path();
  }
}

// The file --html names is replaced only by a completed run: a failed run leaves it
// as it was, and no page of its own.
TEST(HtmlPage, FailedRunLeavesTheNamedFileAsItWas) {
  const fs::path dir = MakeWorkDirectory("html_failed", {});
  std::ofstream(dir / "page.html") << "an earlier run's page";
  // The data file the deck names is not there.
  const ProgramResult run =
      RunProgram(dir, ReadFile(SourcePath("examples/travelmode/mnl.in")), {"--html", "page.html"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.errors.find("travelmode.dat"), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFile(dir / "page.html"), "an earlier run's page");
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find("page.html."), std::string::npos) << entry.path();
  }

  const ProgramResult unwritable =
      RunProgram(MakeWorkDirectory("html_unwritable", {SourcePath("examples/travelmode/travelmode.dat")}),
                 ReadFile(SourcePath("examples/travelmode/mnl.in")), {"--html", "no/such/folder/page.html"});
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_NE(unwritable.errors.find("no/such/folder/page.html"), std::string::npos) << unwritable.errors;
}

// 6000 observations: past the exact points, so each alternative is drawn as bins
// whose hover counts add up to the observations where it is available.
TEST(HtmlPage, LargeSampleDrawsResidualBinsWhoseCountsAddUp) {
  ChoiceDesign design;
  design.estimation = 6000;
  design.unavailable = 0.2;
  design.seed = 11;
  const fs::path dir = MakeWorkDirectory("html_large", {});
  WriteChoiceData(design, dir / "synthetic.dat");
  const ProgramResult run = RunProgram(dir, ChoiceControlInput(design, "synthetic.dat"), {"--html", "large.html"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const nlohmann::json json = nlohmann::json::parse(ReadFile(dir / "Results1.json"));
  const std::string page = ReadFile(dir / "large.html");
  EXPECT_LT(page.size(), 150u * 1024);

  const std::size_t from = page.find("<section id=\"residuals\">");
  const std::string residuals = page.substr(from, page.find("<section id=\"elasticities\">") - from);
  // Figures found by hand: the library's regular expressions recurse per character.
  std::size_t figures = 0;
  for (std::size_t at = residuals.find("<figure data-alternative="); at != std::string::npos;
       at = residuals.find("<figure data-alternative=", at + 1)) {
    const std::string body = residuals.substr(at, residuals.find("</figure>", at) - at);
    const std::size_t count_at = body.find("data-count=\"") + 12;
    EXPECT_EQ(Count(body, "<circle"), 0u);
    long total = 0;
    for (std::size_t t = body.find("<title>"); t != std::string::npos; t = body.find("<title>", t + 1)) {
      const std::string title = body.substr(t + 7, body.find("</title>", t) - t - 7);
      ASSERT_TRUE(title.ends_with(" observations")) << title;
      total += std::stol(title);
    }
    ASSERT_LT(figures, json["alternatives"].size());
    EXPECT_EQ(total, json["sample"]["alternatives"][figures]["available"].get<long>()) << figures;
    EXPECT_EQ(std::stol(body.substr(count_at)), total);
    ++figures;
  }
  EXPECT_EQ(figures, json["alternatives"].size());
}

}  // namespace
}  // namespace choicefit::testing
