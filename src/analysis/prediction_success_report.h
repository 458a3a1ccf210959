#pragma once
// Writes the finished prediction success table to the report (always; no key
// switches it off). Row and column labels are the alternative names followed by
// the table's own labels "obs.count "/"obs.share " (columns) and
// "pred.count"/"pred.share" (rows); the alternative names are not changed.
#include <span>
#include <string>

#include "analysis/prediction_success.h"
#include "common/text_channel.h"

namespace choicefit {

// alternative_names: the n model alternative names, 10 characters each.
void WritePredictionSuccess(const PredictionSuccessTable& table, std::span<const std::string> alternative_names,
                            TextChannel& report);

}  // namespace choicefit
