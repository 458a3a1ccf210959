#pragma once
// The listing of the prediction sample: for every observation its predicted
// probabilities, their standard errors and 95% confidence intervals, the highest
// probability marked with dashes; header and closing notes around it. Written to
// the report only, and only when NPRED is not 0.
#include <functional>
#include <span>
#include <string>

#include "analysis/analysis_inputs.h"
#include "analysis/predicted_probabilities.h"
#include "common/field_layout.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"

namespace choicefit {

// Reads the NPRED prediction records from raw_channel (channel 1), which must stand
// where the estimation records end, and lists them numbered on from the estimation
// sample: nobs + 1, nobs + 2, ... (NREAD - NPRED + 1, ... when NREAD was given).
// covariance: V_u packed by rows (see ProbabilityPredictor). Throws IoError when
// the channel ends early.
// sink, when set, receives every predicted observation with its raw record.
using PredictionSink = std::function<void(const PredictedObservation&, std::span<const double> raw_record)>;
void RunPredictedProbabilities(const AnalysisInputs& in, std::span<const double> covariance,
                               ScratchFile& raw_channel, TextChannel& report, const PredictionSink& sink = {});

// The pieces of the listing. `interval` is the layout built for n alternatives by
// IntervalLayoutText.
void WritePredictionHeader(std::span<const std::string> alternative_names, TextChannel& report);
void WritePredictedObservation(const PredictedObservation& observation, int n, const FieldLayout& interval,
                               TextChannel& report);
void WritePredictionClosing(TextChannel& report);

// The interval layout for n alternatives, such as (12x,10(2x,"("f6.3")")) or
// (12x, 3(2x,"("f6.3")")).
std::string IntervalLayoutText(int n);

}  // namespace choicefit
