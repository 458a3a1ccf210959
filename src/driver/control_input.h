#pragma once
// The start of the control input: the starting-values file name and the MODEL
// group of 26 settings, read from standard input and echoed to the report.
#include <string>

#include "common/input_warnings.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/text_channel.h"

namespace choicefit {

// First line: its first 80 characters, trailing blanks removed. Throws IoError
// when the input is empty.
std::string ReadStartingValuesFileName(LineReader& input);

// The group "&MODEL ... /" or "$MODEL ... $END" (either start takes either end): assignments KEY=value over any
// number of lines, separated by commas or blanks; NSV takes up to ten values
// (or NSV(k)=v); names are quoted; r*v repeats; '!' starts a comment. Numbers
// are read as in free-form lists (ParseDecimalNumber, ParseDecimalInteger). Keys
// not mentioned keep their defaults. A key given twice is an error, or a warning
// in `warnings` when both give the same value. Throws IoError naming the line and
// the key.
RunSettings ReadModelGroup(LineReader& input, InputWarnings* warnings = nullptr);

// The group written back in the same keyword form, every key of kSettingKeys in table order.
void WriteModelGroupEcho(TextChannel& report, const RunSettings& settings);

}  // namespace choicefit
