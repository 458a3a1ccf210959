#pragma once
// Writes the marginal rates of substitution: on the report when NMRS = 1, and
// always on the results table file (channel 8). Each alternative's list goes out
// in blocks of 10 variables; an alternative without a cost variable, or with an
// empty list, writes nothing.
#include "analysis/marginal_rates.h"
#include "common/run_settings.h"
#include "common/text_channel.h"
#include "model/model_structure.h"

namespace choicefit {

void WriteMarginalRates(const ModelStructure& model, const RunSettings& settings, const MarginalRates& rates,
                        TextChannel& report, TextChannel& table);

}  // namespace choicefit
