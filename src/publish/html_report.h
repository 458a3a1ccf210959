#pragma once
// The results page: one self-contained HTML5 file (inline style and SVG, no
// script needed, nothing fetched) with the summary, the estimates with their
// intervals, the shares, the residuals, the elasticities, the diagnostics and the
// path of the search, each section present when the run computed its figures.
// Built from RunResults alone; every name from the input is escaped.
#include <string>

#include "common/staged_file_set.h"
#include "publish/run_results.h"

namespace choicefit {

std::string HtmlReportText(const RunResults& results);

// Writes the page to `path` through a temporary file and a rename (handed to `files`
// when given, to be moved into place at the end of the run). Throws IoError naming the file.
void WriteHtmlReport(const RunResults& results, const std::string& path, StagedFileSet* files = nullptr);

}  // namespace choicefit
