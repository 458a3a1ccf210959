#pragma once
// The names of a table's variables and alternatives as the reports show them: 10
// characters, cut and blank-padded.
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"

namespace choicefit {

// The first 10 bytes of `name`, not splitting a UTF-8 character, blank-padded.
std::string ReportName(std::string_view name);

// `names` as the reports show them. `labels` names each in messages ("column 3
// (COST)"). Throws the IoError of `lines` (the header line) when two names are the
// same, or the same once cut (`hint`, when given, ends that message); adds to
// `notes` a line for standard error for each name cut or holding blanks.
std::vector<std::string> ReportNames(const std::vector<std::string>& names, const std::vector<std::string>& labels,
                                     const LineReader& lines, std::vector<std::string>& notes,
                                     std::string_view hint = {});

}  // namespace choicefit
