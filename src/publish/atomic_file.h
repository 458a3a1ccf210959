#pragma once
// Whole result files written through a temporary file beside them and a rename,
// so that a reader finds either the complete file or none.
#include <string>
#include <string_view>

namespace choicefit {

// Throws IoError naming `path` as a `what` ("results file", "HTML page").
void WriteFileAtomically(const std::string& path, std::string_view text, const std::string& what);

}  // namespace choicefit
