#pragma once
// The elasticity step of the final entry, and the writers of its tables.
//
// RunElasticities does the whole step in its order: the evaluation at the sample
// means, its tables (report when NELAST = 1, results table file always), the
// elasticity file on channel 9 (opening it closes the utility-index file that the
// channel held), then the weighted aggregate pass over channels 1 and 3, which
// also fills the prediction success table, and the aggregate tables. It leaves
// channel 1 positioned after the estimation sample, where the prediction sample
// begins. Its result keeps both derivative tables for the marginal rates.
#include <span>
#include <vector>

#include "analysis/analysis_inputs.h"
#include "analysis/elasticities.h"
#include "analysis/prediction_success.h"
#include "common/block_runner.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"

namespace choicefit {

struct ElasticityResults {
  std::vector<ElasticityRow> rows;
  SampleMeansElasticities means;
  AggregateElasticities aggregate;
};

// raw_channel: channel 1; probability_channel: channel 3; both are rewound here and
// must hold at least nobs records. Throws IoError when either ends early (the
// channel that ends first by observation, channel 1 before channel 3 at the same
// one). runner: the blocks of the aggregate pass run on its threads when it has two
// or more and there are two or more blocks; null: one thread. shared_by_ranks: the
// other processes of the runner's exchange follow the aggregate pass
// (FollowAggregateElasticities), each summing the blocks dealt to it. The figures are
// the same either way.
ElasticityResults RunElasticities(const AnalysisInputs& in, ScratchFile& raw_channel,
                                  ScratchFile& probability_channel, PredictionSuccessTable& success,
                                  TextChannel& report, TextChannel& table, TextChannel& elasticity_channel,
                                  BlockRunner* runner = nullptr, bool shared_by_ranks = false);

// In the processes of a run but rank 0: their share of the aggregate pass that rank 0's
// RunElasticities runs, from their records of the blocks dealt to them (channel 3
// holding those blocks' probability records alone). `in` is what rank 0's is at the
// pass: the final entry's parameters and tables, which every process holds alike.
void FollowAggregateElasticities(const AnalysisInputs& in, ScratchFile& raw_channel, ScratchFile& probability_channel,
                                 BlockRunner& runner);

// The sample-means tables: report headers and rows (NELAST = 1), channel 8 header
// and rows, the elasticity file (opened on elasticity_channel under the name of
// in.names.elasticity_file) with its four header records and one record per row
// whose variable is not named "Constant  ", "CONSTANT  " or "constant  ", and the
// probability line of the report.
void WriteSampleMeansElasticities(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                                  const SampleMeansElasticities& means, TextChannel& report, TextChannel& table,
                                  TextChannel& elasticity_channel);

// The weighted aggregate tables: report (NELAST = 1) and channel 8.
void WriteAggregateElasticities(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                                const AggregateElasticities& aggregate, TextChannel& report, TextChannel& table);

}  // namespace choicefit
