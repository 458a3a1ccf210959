// The tables are written from finished numbers only; the aggregate pass runs
// between the two sets of tables so that the sample-means tables stay written
// should a scratch channel fail.
#include "analysis/elasticity_report.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <stdexcept>
#include <string_view>

#include "analysis/simulated_probability_responses.h"
#include "common/block_exchange.h"
#include "common/block_runner.h"
#include "common/dealt_block_sums.h"
#include "common/field_layout.h"
#include "model/scratch_records.h"

namespace choicefit {

namespace {

std::span<const double> First(const std::array<double, kMaxAlternatives>& values, int n) {
  return std::span<const double>(values.data(), static_cast<std::size_t>(n));
}

bool IsConstantName(const std::string& name) {
  return name == "Constant  " || name == "CONSTANT  " || name == "constant  ";
}

// The rows of one table, on the report (when wanted) and on channel 8. `closing`
// writes the report's rule after the rows of an alternative.
template <class ClosingRule>
void WriteRows(const ModelStructure& model, std::span<const ElasticityRow> rows,
               std::span<const ProbabilityResponses> measures, const std::vector<std::string>& names,
               bool on_report, TextChannel& report, TextChannel& table, ClosingRule closing) {
  static const FieldLayout kReportFirstRow("(/,1x,a9,1x,a2,a9,10d11.3)");
  static const FieldLayout kReportLaterRow("(/,11x,a2,a9,10d11.3)");
  static const FieldLayout kReportValues("(22x,10d11.3)");
  static const FieldLayout kTableRow("(a10,a2,a10,10d15.7)");
  static const FieldLayout kTableValues("(22x,10d15.7)");
  const int n = model.ndv;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ElasticityRow& row = rows[r];
    const ProbabilityResponses& m = measures[r];
    const std::string variable_name = NameField(model.VariableName(row.variable));
    const std::string& alternative_name = names[row.alternative];
    if (on_report) {
      if (row.first_of_alternative) {
        report.Put(kReportFirstRow, alternative_name, row.marker, variable_name, First(m.elasticity, n));
      } else {
        report.Put(kReportLaterRow, row.marker, variable_name, First(m.elasticity, n));
      }
      report.Put(kReportValues, First(m.change, n));
      report.Put(kReportValues, First(m.derivative, n));
    }
    table.Put(kTableRow, alternative_name, row.marker, variable_name, First(m.elasticity, n));
    table.Put(kTableValues, First(m.change, n));
    table.Put(kTableValues, First(m.derivative, n));
    const bool last_of_alternative = r + 1 == rows.size() || rows[r + 1].alternative != row.alternative;
    if (on_report && last_of_alternative) closing(report, row.alternative);
  }
}

// One record per row: the own elasticity of the row's alternative, the t-value of
// its coefficient and the elasticity of the utility index. Constants are left out.
void WriteElasticityFileRows(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                             const SampleMeansElasticities& means, const std::vector<std::string>& names,
                             TextChannel& elasticity_channel) {
  static const FieldLayout kRow("(a8,4x,a8,3f15.7)");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ElasticityRow& row = rows[r];
    const std::string variable_name = NameField(in.model.VariableName(row.variable));
    if (IsConstantName(variable_name)) continue;
    elasticity_channel.Put(kRow, names[row.alternative], variable_name, means.rows[r].elasticity[row.alternative],
                           in.cstu[row.alternative][row.column], means.utility_index_elasticity[r]);
  }
}

void OpenElasticityFile(const AnalysisInputs& in, const std::vector<std::string>& names,
                        TextChannel& elasticity_channel) {
  static const FieldLayout kIdentity("(2a10,2i3,i5)");
  static const FieldLayout kColumnCounts("('Number of X ',10i4)");
  static const FieldLayout kNames("('Alternative ',10a10)");
  static const FieldLayout kShares("('Mean Proba',10d15.7)");
  const ModelStructure& model = in.model;
  const int n = model.ndv;
  // Opening the file closes the utility-index file that the channel carried.
  if (elasticity_channel.is_open()) elasticity_channel.Close();
  elasticity_channel.OpenForWriting(in.names.elasticity_file);

  std::array<int, kMaxAlternatives> columns{};
  std::array<double, kMaxAlternatives> shares{};
  for (int k = 0; k < n; ++k) {
    columns[k] = model.column_count[k] - model.has_constant[k];
    shares[k] = in.statistics.sample_share[model.alternative_code[k] - 1];
  }
  elasticity_channel.Put(kIdentity, NameField(in.names.short_name), NameField(in.settings.namevt),
                         in.settings.numvt, n, in.statistics.nobs);
  elasticity_channel.Put(kColumnCounts, std::span<const int>(columns.data(), n));
  elasticity_channel.Put(kNames, std::span<const std::string>(names));
  elasticity_channel.Put(kShares, First(shares, n));
}

void WriteTableHeadings(const AnalysisInputs& in, const std::vector<std::string>& names, TextChannel& report,
                        TextChannel& table, const FieldLayout& report_title, const FieldLayout& table_title) {
  static const FieldLayout kSpacing("(/,/,/,/)");
  static const FieldLayout kDoubleRule("(/,1x,133('='))");
  static const FieldLayout kProbabilityOf("(/,1x,'probability of :',7x,10(1x,a10))");
  const std::span<const std::string> all(names);
  if (in.settings.nelast == 1) {
    report.Put(kSpacing);
    report.Put(report_title);
    report.Put(kDoubleRule);
    report.Put(kProbabilityOf, all);
    report.Put(kDoubleRule);
  }
  table.Put(table_title, all);
}

}  // namespace

void WriteSampleMeansElasticities(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                                  const SampleMeansElasticities& means, TextChannel& report, TextChannel& table,
                                  TextChannel& elasticity_channel) {
  static const FieldLayout kReportTitle(
      "(1x,'at the sample means of x :',/,/,3x,'- elasticity',/,/,3x,'- change in p(i) relative to percent "
      "change in x(j,k)',/,/,3x,'- derivative of p(i) with respect to x(j,k)')");
  static const FieldLayout kTableTitle(
      "('At the sample means of X',/,'- Elasticity',/,'- Change in P(i) relative to Percent Change in "
      "X(j,k)',/,'- Derivative of P(i) with respect to X(j,k)',/,22x,10(5x,a10))");
  static const FieldLayout kSingleRule("(/,1x,133('-'))");
  static const FieldLayout kProbabilityLine("(/,1x,'probability p(i)',t23,10f11.4)");
  const std::vector<std::string> names = ModelAlternativeNames(in.model);
  const bool on_report = in.settings.nelast == 1;

  WriteTableHeadings(in, names, report, table, kReportTitle, kTableTitle);
  OpenElasticityFile(in, names, elasticity_channel);
  WriteRows(in.model, rows, means.rows, names, on_report, report, table,
            [](TextChannel& out, int) { out.Put(kSingleRule); });
  WriteElasticityFileRows(in, rows, means, names, elasticity_channel);
  if (on_report) {
    report.Put(kProbabilityLine, First(means.probability, in.model.ndv));
    report.Put(kSingleRule);
  }
}

void WriteAggregateElasticities(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                                const AggregateElasticities& aggregate, TextChannel& report, TextChannel& table) {
  static const FieldLayout kReportTitle(
      "(1x,'weighted aggregate :',/,/,3x,'- elasticity',/,/,3x,'- change in p(i) relative to percent change in "
      "x(j,k)',/,/,3x,'- derivative of p(i) with respect to x(j,k)')");
  static const FieldLayout kTableTitle(
      "('Weighted Aggregate',/,'- Elasticity',/,'- Change in P(i) relative to Percent Change in X(j,k)',/,'- "
      "Derivative of P(i) with respect to X(j,k)',/,22x,10(5x,a10))");
  static const FieldLayout kSingleRule("(/,1x,133('-'))");
  static const FieldLayout kDoubleRule("(/,1x,133('='))");
  const std::vector<std::string> names = ModelAlternativeNames(in.model);
  const int last = in.model.ndv - 1;

  WriteTableHeadings(in, names, report, table, kReportTitle, kTableTitle);
  WriteRows(in.model, rows, aggregate.rows, names, in.settings.nelast == 1, report, table,
            [last](TextChannel& out, int alternative) { out.Put(alternative < last ? kSingleRule : kDoubleRule); });
}

namespace {

// What a thread of the aggregate pass reads a block through: room for the records of
// both channels (where they are copied rather than viewed in place) and, for the mixed
// logit, the thread's simulation.
struct AggregateBuffers {
  std::vector<double> raw;
  std::vector<double> probabilities;
  std::unique_ptr<SimulatedProbabilityResponses> simulation;  // MIXED LOGIT

  AggregateBuffers(const AnalysisInputs& in, const AggregateElasticityPass& pass) {
    raw.resize(RawRecordShape{in.model.nvar, in.model.nalt}.length() * kObservationsPerBlock);
    probabilities.resize(ProbabilityRecordShape{in.model.ndv}.length() * kObservationsPerBlock);
    if (pass.simulates()) simulation = std::make_unique<SimulatedProbabilityResponses>(in, pass.rows());
  }
};

// One block of the aggregate pass: its sums, and how many records each channel gave.
struct AggregateBlock {
  AggregateElasticitySums sums;
  int raw_read = 0;
  int probabilities_read = 0;

  explicit AggregateBlock(const AggregateElasticityPass& pass) { pass.ResetBlock(sums); }

  void Sum(const AnalysisInputs& in, const AggregateElasticityPass& pass, const ScratchFile& raw_channel,
           const ScratchFile& probability_channel, int block, AggregateBuffers& buffers) {
    const std::size_t raw_length = RawRecordShape{in.model.nvar, in.model.nalt}.length();
    const std::size_t probability_length = ProbabilityRecordShape{in.model.ndv}.length();
    const int first = block * kObservationsPerBlock;
    const auto count = static_cast<std::size_t>(std::min(kObservationsPerBlock, in.statistics.nobs - first));
    ScratchFile::RecordView raw_view;
    ScratchFile::RecordView probability_view;
    raw_channel.ViewRecordsAt(first, count, raw_length, buffers.raw.data(), raw_view);
    probability_channel.ViewRecordsAt(first, count, probability_length, buffers.probabilities.data(),
                                      probability_view);
    raw_read = static_cast<int>(raw_view.count());
    probabilities_read = static_cast<int>(probability_view.count());
    pass.ResetBlock(sums);
    const int complete = std::min(raw_read, probabilities_read);
    for (int t = 0; t < complete; ++t) {
      const std::span<const double> raw_record(raw_view.records() + t * raw_length, raw_length);
      const std::span<const double> probability_record(probability_view.records() + t * probability_length,
                                                       probability_length);
      if (buffers.simulation) {
        pass.AddObservation(raw_record, probability_record, first + t, *buffers.simulation, sums);
      } else {
        pass.AddObservation(raw_record, probability_record, sums);
      }
    }
  }

  // Throws the IoError one thread reading both channels observation by observation
  // would meet in this block, if any.
  void FailIfEndedEarly(const ScratchFile& raw_channel, const ScratchFile& probability_channel, int nobs,
                        int block) const {
    const int first = block * kObservationsPerBlock;
    const int count = std::min(kObservationsPerBlock, nobs - first);
    if (raw_read < count && raw_read <= probabilities_read) raw_channel.FailEndedEarly(first + raw_read, nobs);
    if (probabilities_read < count) probability_channel.FailEndedEarly(first + probabilities_read, nobs);
  }
};

// The aggregate pass on the runner's threads: each worker sums a block into its slot;
// the slots are added in block order.
void RunAggregateBlocks(const AnalysisInputs& in, const ScratchFile& raw_channel,
                        const ScratchFile& probability_channel, AggregateElasticityPass& pass, BlockRunner& runner) {
  struct Slot {
    AggregateBuffers buffers;
    AggregateBlock block;
  };
  std::vector<Slot> slots;
  slots.reserve(static_cast<std::size_t>(runner.slots()));
  for (int i = 0; i < runner.slots(); ++i) slots.push_back(Slot{AggregateBuffers(in, pass), AggregateBlock(pass)});
  const BlockRunner::Task compute = [&](int slot, int block) {
    Slot& s = slots[static_cast<std::size_t>(slot)];
    s.block.Sum(in, pass, raw_channel, probability_channel, block, s.buffers);
  };
  const BlockRunner::Merge merge = [&](int block, int slot) {
    const AggregateBlock& b = slots[static_cast<std::size_t>(slot)].block;
    b.FailIfEndedEarly(raw_channel, probability_channel, in.statistics.nobs, block);
    pass.AddBlock(b.sums);
    return true;
  };
  runner.RunInOrder(BlockCount(in.statistics.nobs), compute, merge);
}

// What the processes sharing the aggregate pass hold of a group's block sums at once:
// a group is summed, exchanged and added before the next one starts.
constexpr std::size_t kSharedSumsBudgetBytes = std::size_t{32} << 20;

// The aggregate pass shared with the other processes of the run: every process sums
// the blocks dealt to it, from its own records of both channels, and adds all block
// sums in block order as one process adds them (rank 0's figures are reported).
void RunAggregateShared(const AnalysisInputs& in, const ScratchFile& raw_channel,
                        const ScratchFile& probability_channel, AggregateElasticityPass& pass, BlockRunner& runner,
                        BlockExchange& ranks) {
  const int nobs = in.statistics.nobs;
  AggregateElasticitySums received;
  pass.ResetBlock(received);
  DealtBlockSums shared(ranks, BlockCount(nobs), received.packed_size(), kSharedSumsBudgetBytes);
  // The records go through each worker's buffers; the sums of each block of this
  // process's share of a group stay in its slot until the group is exchanged.
  std::vector<AggregateBuffers> buffers;
  for (int w = 0; w < runner.threads(); ++w) buffers.emplace_back(in, pass);
  std::vector<AggregateBlock> own(static_cast<std::size_t>(shared.slots()), AggregateBlock(pass));
  shared.Run(
      runner, ranks,
      [&](int worker, int slot, int block) {
        own[static_cast<std::size_t>(slot)].Sum(in, pass, raw_channel, probability_channel, block,
                                                buffers[static_cast<std::size_t>(worker)]);
      },
      [&](int slot, int block, double* out) {
        const AggregateBlock& o = own[static_cast<std::size_t>(slot)];
        o.FailIfEndedEarly(raw_channel, probability_channel, nobs, block);
        o.sums.PackInto(out);
      },
      [&](int, const double* values) {
        received.UnpackFrom(values);
        pass.AddBlock(received);
      });
}

}  // namespace

void FollowAggregateElasticities(const AnalysisInputs& in, ScratchFile& raw_channel, ScratchFile& probability_channel,
                                 BlockRunner& runner) {
  BlockExchange* ranks = runner.sharing_processes();
  if (ranks == nullptr) return;
  const std::vector<ElasticityRow> rows = BuildElasticityRows(in.model);
  PredictionSuccessTable success(in.model.ndv);  // rank 0's alone is reported
  AggregateElasticityPass pass(in, rows, success);
  raw_channel.Rewind();
  probability_channel.Rewind();
  RunAggregateShared(in, raw_channel, probability_channel, pass, runner, *ranks);
}

ElasticityResults RunElasticities(const AnalysisInputs& in, ScratchFile& raw_channel,
                                  ScratchFile& probability_channel, PredictionSuccessTable& success,
                                  TextChannel& report, TextChannel& table, TextChannel& elasticity_channel,
                                  BlockRunner* runner, bool shared_by_ranks) {
  ElasticityResults results;
  results.rows = BuildElasticityRows(in.model);
  results.means = ComputeSampleMeansElasticities(in, results.rows);
  WriteSampleMeansElasticities(in, results.rows, results.means, report, table, elasticity_channel);

  const std::size_t raw_length = RawRecordShape{in.model.nvar, in.model.nalt}.length();
  const std::size_t probability_length = ProbabilityRecordShape{in.model.ndv}.length();
  raw_channel.Rewind();
  probability_channel.Rewind();
  AggregateElasticityPass pass(in, results.rows, success);
  const int nobs = in.statistics.nobs;
  BlockExchange* ranks = shared_by_ranks ? (runner != nullptr ? runner->sharing_processes() : nullptr) : nullptr;
  if (ranks != nullptr) {
    RunAggregateShared(in, raw_channel, probability_channel, pass, *runner, *ranks);
    raw_channel.RewindTo(static_cast<std::size_t>(nobs), raw_length);
  } else if (runner != nullptr && runner->threads() > 1 && BlockCount(nobs) >= 2) {
    RunAggregateBlocks(in, raw_channel, probability_channel, pass, *runner);
    // The prediction sample follows the estimation sample on channel 1.
    raw_channel.RewindTo(static_cast<std::size_t>(nobs), raw_length);
  } else {
    for (int t = 0; t < nobs; ++t) {
      // Each pointer stays valid until the next read of its own channel.
      const double* raw = raw_channel.ReadRequired(raw_length, t, nobs);
      const double* probabilities = probability_channel.ReadRequired(probability_length, t, nobs);
      pass.AddObservation(std::span<const double>(raw, raw_length),
                          std::span<const double>(probabilities, probability_length));
    }
  }
  results.aggregate = pass.Finish();
  WriteAggregateElasticities(in, results.rows, results.aggregate, report, table);
  return results;
}

}  // namespace choicefit
