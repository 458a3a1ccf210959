#pragma once
// Checks the MODEL group against the capacities of the model tables, before any
// pass runs. In: the settings as read. Out: nothing; throws IoError (standard
// input, MODEL group) naming the key, its value and the allowed range.
#include "common/run_settings.h"

namespace choicefit {

void ValidateRunSettings(const RunSettings& settings);

}  // namespace choicefit
