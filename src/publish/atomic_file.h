#pragma once
// Whole result files written through a temporary file beside them and a rename
// (StagedFile), so that a reader finds either the complete file or none.
#include <string>
#include <string_view>

#include "common/staged_file_set.h"

namespace choicefit {

// Throws IoError naming `path` as a `what` ("results file", "HTML page"). With
// `files`, the finished file is handed to the run's set, which moves it into place
// when the run completes; without, it is moved into place at once.
void WriteFileAtomically(const std::string& path, std::string_view text, const std::string& what,
                         StagedFileSet* files = nullptr);

}  // namespace choicefit
