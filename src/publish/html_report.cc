/*
 * Assembles the results page as a single string and passes it to the atomic writer. The section
 * functions each turn the same RunResults into finished markup or an empty string, and the page is
 * then put together around them: head with inline style, title header, navigation, sections. The
 * navigation table and the array of section texts are parallel, so a link is written only where
 * the text at the same index is not empty. NumberCell is the table cell helper that the section
 * code shares.
 */
#include "publish/html_report.h"

#include "publish/atomic_file.h"
#include "publish/html_sections.h"
#include "publish/html_text.h"

namespace choicefit {
namespace {

// One style sheet for screen and print. Fonts are the reader's own (nothing is
// fetched); figures use tabular digits so that columns line up.
constexpr const char* kStyle = R"css(
:root { --ink: #1a1a1a; --muted: #555; --rule: #d0d0d0; --band: #f4f6f8; --accent: #0072B2; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 1100px; padding: 16px 24px 48px; color: var(--ink); background: #fff;
  font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", "Liberation Sans", sans-serif; }
header h1 { font-size: 22px; margin: 8px 0 2px; }
header p { margin: 0; color: var(--muted); }
nav { margin: 10px 0 4px; padding: 6px 0; border-top: 1px solid var(--rule); border-bottom: 1px solid var(--rule); }
nav a { margin-right: 14px; color: var(--accent); text-decoration: none; }
section { margin-top: 26px; }
h2 { font-size: 18px; margin: 0 0 8px; padding-bottom: 3px; border-bottom: 2px solid var(--accent); }
h3 { font-size: 15px; margin: 16px 0 6px; }
p.note, figcaption { color: var(--muted); font-size: 12.5px; margin: 4px 0 8px; }
table { border-collapse: collapse; margin: 4px 0 10px; font-variant-numeric: tabular-nums; }
th, td { padding: 2px 8px; border-bottom: 1px solid #e6e6e6; vertical-align: middle; }
th { text-align: left; font-weight: 600; background: var(--band); }
td.num, th.num { text-align: right; white-space: nowrap; }
td.plot { padding: 0 4px; }
tr.flagged td { font-weight: 700; }
tr.flagged td:first-child::after { content: " \2691"; color: #D55E00; }
.cards { display: flex; flex-wrap: wrap; gap: 18px; align-items: flex-start; }
.cards > div, .cards > figure { margin: 0; }
.cards p.note { max-width: 36em; }
p.warning { color: #a33; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 1px 14px; margin: 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; font-variant-numeric: tabular-nums; }
figure { margin: 6px 0 12px; }
svg { display: block; max-width: 100%; height: auto; overflow: visible; }
svg text { font-family: inherit; fill: var(--ink); }
svg .tick { font-size: 11px; fill: #333; }
svg .axis-title { font-size: 12px; }
svg .legend { font-size: 12px; }
svg .small { font-size: 10px; fill: var(--muted); }
svg .label { font-size: 11px; }
svg .grid { stroke: #ececec; stroke-width: 1; }
svg .axis { stroke: #444; stroke-width: 1; }
svg .zero { stroke: #888; stroke-width: 1; stroke-dasharray: 3 2; }
svg .ci { stroke: #0072B2; stroke-width: 2; }
svg .est { fill: #0072B2; }
svg .pts circle { fill-opacity: 0.45; }
svg .path { fill: none; stroke-width: 1.6; }
svg .best { fill: none; stroke-width: 5; stroke-opacity: 0.45; stroke-linejoin: round; }
svg .legend-line { stroke-width: 2; }
svg .refused { stroke: #D55E00; stroke-width: 1.5; }
svg .frame { fill: none; stroke: #bbb; }
@media print {
  @page { size: A4; margin: 12mm; }
  body { max-width: none; padding: 0; font-size: 10pt; }
  nav { display: none; }
  section { break-before: auto; }
  h2, h3 { break-after: avoid; }
  figure, table, .cards > div { break-inside: avoid; }
  svg { max-width: 180mm; }
  table { font-size: 7.5pt; }
  th, td { padding: 1px 3px; }
  td.num { white-space: normal; }
  table.heat thead th, table.collinearity thead th:nth-child(n+4) {
    writing-mode: vertical-rl; transform: rotate(180deg); text-align: left; }
  th { background: #eee !important; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  td, rect, circle { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)css";

// One navigation entry. The id is the link's target, so it must equal the id attribute that the
// section's own function writes, as "summary" does in SummarySection; the title goes into the page
// unescaped and must be valid markup text.
struct SectionLink {
  const char* id;
  const char* title;
};

// Entry i describes sections[i] in HtmlReportText, so a section added, removed or moved here needs
// the same change there. With the two out of step, a link would be shown or hidden according to
// another section's text.
constexpr SectionLink kSections[] = {{"summary", "Summary"},         {"estimates", "Estimates"},
                                     {"shares", "Shares"},           {"residuals", "Residuals"},
                                     {"elasticities", "Elasticities"}, {"diagnostics", "Diagnostics"},
                                     {"search", "Search"}};

}  // namespace

// The opening tag is left unclosed until the optional attribute has been added. An empty field,
// the default, gives a cell without data-field, while "lowest_f" gives data-field="lowest_f". The
// field is inserted as it stands, so it has to be a plain name without quotes or markup
// characters.
std::string NumberCell(double value, std::string_view field, int significant) {
  std::string cell = "<td class=\"num\"";
  if (!field.empty()) cell += " data-field=\"" + std::string(field) + "\"";
  return cell + ">" + FormatFigure(value, significant) + "</td>";
}

// Builds the page in memory and touches no file, so the same results can be turned into text
// without writing anything.
std::string HtmlReportText(const RunResults& r) {
  // All sections are built before the first line of the page, because the navigation comes ahead
  // of them and must already know which are empty. The order here is the order on the page.
  const std::string sections[] = {SummarySection(r),      EstimatesSection(r),  SharesSection(r),
                                  ResidualsSection(r),    ElasticitiesSection(r), DiagnosticsSection(r),
                                  SearchSection(r)};
  // Kept as raw text and escaped once, as a whole, where it enters the title element; escaping the
  // names here as well would turn an ampersand into a visible entity.
  const std::string title = "choicefit results: " + r.variant_name + " (" + r.data_file + ")";
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<meta name=\"generator\" content=\"choicefit " + HtmlEscaped(r.program_version) + "\">\n";
  // The style sheet goes in unescaped, since a browser does not decode entities inside a style
  // element.
  page += "<title>" + HtmlEscaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  page += "<header><h1>" + HtmlEscaped(r.variant_name) + " estimation results</h1>\n<p>Data file " +
          HtmlEscaped(r.data_file) + " &middot; choicefit " + HtmlEscaped(r.program_version) + "</p></header>\n";
  page += "<nav>";
  for (std::size_t i = 0; i < std::size(kSections); ++i) {
    // An empty section has no element to jump to, so its link would lead nowhere.
    if (sections[i].empty()) continue;
    page += "<a href=\"#" + std::string(kSections[i].id) + "\">" + kSections[i].title + "</a>";
  }
  page += "</nav>\n";
  // No test is needed here: an empty section adds nothing to the page.
  for (const std::string& section : sections) page += section;
  page += "</body>\n</html>\n";
  return page;
}

// The text is complete before WriteFileAtomically is entered, so a failure while building the page
// comes before any temporary file is made.
void WriteHtmlReport(const RunResults& results, const std::string& path, StagedFileSet* files) {
  WriteFileAtomically(path, HtmlReportText(results), "HTML page", files);
}

}  // namespace choicefit
