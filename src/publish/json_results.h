#pragma once
// The results file Results<NUMVT>.json: every figure of a completed run in full
// precision, for pipelines. Numbers are written in their shortest round-trip
// form; NaN and the infinities, which JSON lacks, are written as null and keep
// the report's meaning (a figure that could not be computed). The fields are
// described in the README.
#include <string>

#include "common/staged_file_set.h"
#include "publish/run_results.h"

namespace choicefit {

inline constexpr int kJsonResultsSchema = 1;

// The whole document as text.
std::string JsonResultsText(const RunResults& results);

// Writes the document to `path` through a temporary file beside it and a rename
// (handed to `files` when given, to be moved into place at the end of the run),
// so the file is either absent or complete. Throws IoError naming the file.
void WriteJsonResults(const RunResults& results, const std::string& path, StagedFileSet* files = nullptr);

}  // namespace choicefit
