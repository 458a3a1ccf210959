#pragma once
// The evaluation behind every entry of the model function: minus the log-likelihood
// of the estimation sample at a trial parameter vector, its gradient, and in the
// final entry the packed second-moment matrix.
//
// One evaluator lives for the whole run and owns all working storage (fixed size,
// nothing is allocated per evaluation or per observation). An entry is
//   Begin(model, x, mode, pass)   preparation: extra parameters, region tests, lambdas,
//                                 the conversion to raw units of a scaled final entry;
//   AddObservation(record)        one prepared record (channel-2 layout), in file order;
//   Finish(gradient, f)           f = -LL (or twice the incoming f when unallowed) and
//                                 the gradient;
// and Evaluate() runs the three over a record source such as the channel-2 scratch file.
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "common/block_runner.h"
#include "common/io_error.h"
#include "common/packed_matrix.h"
#include "common/scratch_file.h"
#include "likelihood/final_entry_observer.h"
#include "likelihood/observation_arrays.h"
#include "likelihood/unallowed_point.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/scratch_records.h"

namespace choicefit {

// What the evaluation reads (and, where said, writes) of the model state.
struct LikelihoodModel {
  ModelStructure& structure;             // pass 2 writes lambda_value of the estimated groups
  ExtraParameterTables& tables;          // exchanged with x at every entry
  const ParameterLayout& layout;         // free_count is n
  std::span<const double> scale_factor;  // per column (all 1 when the data are not scaled)
  int nwt = 0;                           // weight variable (its raw value is the weight); 0: unit weights
  int nscale = 0;                        // 1: the final entry converts the betas and the data to raw units
  int init = 0;                          // 0: the run has a constants-only pass, which gives "fzero"
};

// The log-likelihoods the reports quote, recorded at the first entry of pass 2.
struct RecordedLikelihoods {
  double finit = 0;  // log-likelihood at the starting values of the full model
  double fzero = 0;  // log-likelihood with constants only
  bool finit_recorded = false;
  bool fzero_recorded = false;
};

class LikelihoodEvaluator {
 public:
  // One whole entry over `nobs` records of `channel2`, which offers Rewind() and
  // `const double* Read(std::size_t length)` (nullptr at the end), as ScratchFile does.
  // Pass 1 reads only the weight and the choice values (leading_length() doubles); where
  // the source keeps that leading part of the records on its own (ScratchFile's
  // KeepLeadingPart), pass 1 reads it from there.
  // x: the parameter vector (0-based, n = layout.free_count entries used); it may be
  // changed (pass 1 generic constants, limiting phi entries, the raw-unit conversion).
  // gradient: written in modes 1-3 unless the point is unallowed. f: in, the value of
  // the caller's previous call; out, -LL or twice the incoming value. observer: called
  // per observation in mode 3 of pass 2 (may be null). Returns the refusal, allowed()
  // when the point is allowed. Throws IoError when channel 2 ends early.
  //
  // The sums run over fixed blocks of kObservationsPerBlock observations in file
  // order, and the block sums are added in block order, so f and the gradient do not
  // depend on how many threads compute the blocks. With a runner of two or more
  // threads, a scratch file as source and at least two blocks, the blocks of every
  // entry but the final one (whose outputs are written in order) run on the
  // runner's threads, each reading its blocks through its own reads of the file.
  template <class RecordSource>
  UnallowedPoint Evaluate(RecordSource& channel2, int nobs, const LikelihoodModel& model, std::span<double> x,
                          std::span<double> gradient, double& f, int mode, int pass,
                          FinalEntryObserver* observer = nullptr, BlockRunner* runner = nullptr) {
    if (Begin(model, x, mode, pass, observer)) {
      channel2.Rewind();
      bool done = false;
      if constexpr (std::is_same_v<RecordSource, ScratchFile>) {
        if (runner != nullptr && runner->threads() > 1 && !final_entry_ && BlockCount(nobs) >= 2) {
          EvaluateBlocks(channel2, nobs, *runner);
          done = true;
        }
      }
      if constexpr (requires { channel2.ReadLeadingPart(); }) {
        if (!done && pass == 1 && channel2.leading_part() == leading_length()) {
          SetRecordStride(leading_length());
          for (int t = 0; t < nobs; ++t) {
            if (t % kObservationsPerBlock == 0) EndBlock();
            const double* record = channel2.ReadLeadingPart();
            if (record == nullptr) ThrowShortChannel(t, nobs);
            if (!AddObservation(record)) break;
          }
          EndBlock();
          done = true;
        }
      }
      const std::size_t length = record_length();
      for (int t = 0; t < nobs && !done; ++t) {
        if (t % kObservationsPerBlock == 0) EndBlock();
        const double* record = channel2.Read(length);
        if (record == nullptr) ThrowShortChannel(t, nobs);
        if (!AddObservation(record)) break;
      }
      EndBlock();
      TakeBlockTotals();
    }
    return Finish(gradient, f);
  }

  // Preparation of an entry. Returns false when the point is already unallowed (the
  // region tests of pass 2); Finish must still be called. `model` and `x` must stay
  // valid until Finish. Throws std::invalid_argument for a model beyond the capacities.
  bool Begin(const LikelihoodModel& model, std::span<double> x, int mode, int pass,
             FinalEntryObserver* observer = nullptr);
  // Doubles per prepared record (PreparedRecordShape), known after Begin.
  std::size_t record_length() const { return record_length_; }
  // The weight and the choice values at the start of a record: all that pass 1 reads.
  std::size_t leading_length() const { return shape_.choice_offset() + static_cast<std::size_t>(ndv_); }
  // Records fed to AddObservation lie `doubles` apart in memory (by default record_length()).
  void SetRecordStride(std::size_t doubles);
  // One observation; false when it makes the point unallowed (stop feeding records).
  bool AddObservation(const double* record);
  // End of the entry; returns the refusal (allowed() when the point is allowed).
  UnallowedPoint Finish(std::span<double> gradient, double& f);

  // After an entry.
  double log_likelihood() const { return log_likelihood_; }
  // dLL/dx summed over the observations (theta rows with respect to the table values).
  std::span<const double> gradient_accumulator() const { return {gradient_accumulator_.data(), std::size_t(n_)}; }
  // Packed lower triangle by rows, n(n+1)/2 entries, filled in mode 3 of pass 2: the
  // second derivatives of -LL for LOGIT, the sum of the outer products of the
  // per-observation gradients (of LL) for the other variants.
  std::span<const double> second_moments() const { return {second_moments_.data(), std::size_t(n_ * (n_ + 1) / 2)}; }
  // The sum over the observations of the outer products of their gradients of LL
  // (weights entering squared), filled in mode 3 of pass 2, packed like
  // second_moments(): the middle of the robust (sandwich) covariance.
  std::span<const double> gradient_products() const {
    const auto& sum = variant_ == Variant::kLogit ? gradient_products_ : second_moments_;
    return {sum.data(), std::size_t(n_ * (n_ + 1) / 2)};
  }
  // Working arrays and column values of the last observation evaluated.
  const ObservationArrays& observation() const { return obs_; }
  const AltColumnTable<double>& column_values() const { return columns_; }

  const RecordedLikelihoods& recorded() const { return recorded_; }
  // "fzero" read from the starting-values file of a run without a constants-only pass.
  void SetFzero(double fzero) {
    recorded_.fzero = fzero;
    recorded_.fzero_recorded = true;
  }

 private:
  // The modes of the model function's call.
  static constexpr int kFirstEntryMode = 1;
  static constexpr int kFinalEntryMode = 3;
  static constexpr int kValueOnlyMode = 4;

  void CheckModel(const LikelihoodModel& model, std::span<double> x) const;
  void BuildTables();
  bool RefuseRegion();
  bool Refuse(UnallowedTest test, int k, double value);
  void PrepareConstantsOnly();
  bool ConstantsOnlyObservation(const double* record);
  bool NewChoiceSet(unsigned pattern);
  bool FullModelObservation(const double* record, double d_sum);
  double StartObservation(const double* record);
  bool LogitObservation(const double* record);
  void LoadColumns(const double* record);
  bool TransformEstimatedColumns();
  bool ComputeUtilities();
  void AddProbabilities();
  void AddDerivatives(double d_sum);
  void AddLogitSecondDerivatives(double d_sum);
  void AddOuterProduct(std::array<double, kMaxPacked>& sum);
  [[noreturn]] static void ThrowShortChannel(int read, int nobs);

  // Block sums: the running sums of the block in progress (log_likelihood_ and
  // gradient_accumulator_) are added to the totals of the entry at each block's end,
  // and the totals become the entry's sums at its end.
  void EndBlock();
  void TakeBlockTotals();
  void EvaluateBlocks(const ScratchFile& channel2, int nobs, BlockRunner& runner);

  // The entry in progress.
  ModelStructure* structure_ = nullptr;
  ExtraParameterTables* tables_ = nullptr;
  std::span<double> x_;
  FinalEntryObserver* observer_ = nullptr;
  Variant variant_ = Variant::kLogit;
  int mode_ = 0;
  int pass_ = 0;
  int init_ = 0;
  int nwt_ = 0;
  int ndv_ = 0;
  int niv_ = 0;
  int n_ = 0;
  int lambda_offset_ = 0;
  int n_lambda_ = 0;
  bool final_entry_ = false;      // mode 3 of pass 2: observer and second moments
  bool logit_in_record_ = false;  // LogitObservation serves the entry
  bool raw_units_ = false;        // final entry of a run with NSCALE = 1
  std::size_t record_length_ = 0;
  static constexpr std::size_t kCacheLineBytes = 64;
  static constexpr std::size_t kPrefetchBytes = 1024;
  std::size_t prefetch_distance_ = 0;  // bytes from a record to the one prefetched
  std::size_t prefetch_bytes_ = 0;     // bytes of that record the entry reads
  int observation_ = 0;
  double log_likelihood_ = 0;
  UnallowedPoint refusal_;

  // Tables of the structure, rebuilt by Begin.
  std::array<int, kMaxAlternatives> active_count_{};  // columns entering alternative k
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> active_{};
  std::array<int, kMaxAlternatives> lambda_count_{};  // estimated-lambda columns of alternative k
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> lambda_column_{};
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> lambda_slot_{};  // c, 0-based
  std::array<int, kMaxLambdaGroups> estimated_group_{};                       // group number of slot c
  std::array<double, kMaxLambdaGroups> estimated_lambda_{};
  std::array<bool, kMaxColumns> fixed_lambda_column_{};
  PreparedRecordShape shape_;
  std::span<const double> scale_factor_;
  std::array<int, kMaxAlternatives> constant_column_{};
  int generic_constant_count_ = 0;

  // The observation in progress.
  ObservationArrays obs_;
  std::array<int, kMaxAlternatives> available_{};
  int available_count_ = 0;
  AltColumnTable<double> columns_{};              // X(k, j)
  AltColumnTable<double> record_beta_{};          // x(j) in the record's order of the columns of k
  AltColumnTable<double> first_{};                // X'(k, j), estimated-lambda columns
  AltColumnTable<double> second_{};               // X''(k, j), estimated-lambda columns
  std::array<double, kMaxAlternatives> alpha_{};  // dLL/dV(k) of the observation
  std::array<double, kMaxAlternatives> gamma_{};  // w (d(k)/N(k) - sum d / S)
  std::array<double, kMaxColumns> column_deviation_{};
  std::array<double, kMaxColumns> column_mean_{};
  std::array<std::array<double, kMaxLambdaGroups>, kMaxAlternatives> lambda_utility_{};  // U_c(k)
  std::array<double, kMaxLambdaGroups> lambda_utility_mean_{};

  // Pass 1: the constants' utilities of the entry; the last choice set (bit k for
  // alternative k), whose working arrays obs_ holds, and its logarithms.
  struct ConstantUtility {
    double v = 0;  // V(k), 0 without a constant
    double e = 0;  // exp V(k)
    bool floored = false;
    bool above_ceiling = false;
  };
  static constexpr unsigned kNoPattern = ~0u;
  std::array<ConstantUtility, kMaxAlternatives> constant_utility_{};
  unsigned pattern_ = kNoPattern;
  std::array<double, kMaxAlternatives> pattern_log_{};  // ln P(k) of the available alternatives

  // Accumulators of the entry.
  std::array<double, kMaxParameters> gradient_accumulator_{};
  std::array<double, kMaxParameters> observation_gradient_{};
  std::array<double, kMaxPacked> second_moments_{};
  std::array<double, kMaxPacked> gradient_products_{};  // LOGIT final entry: sum of g_obs g_obs'

  // Totals of the blocks ended so far in this entry.
  int block_start_ = 0;  // observation_ at the start of the block in progress
  bool block_totals_started_ = false;
  double total_log_likelihood_ = 0;
  std::array<double, kMaxParameters> total_gradient_{};

  // The workers of a threaded entry. Copying an evaluator (which is how a worker
  // takes the entry's plan) leaves the copy's own workers alone.
  struct BlockSum {
    double log_likelihood = 0;
    std::array<double, kMaxParameters> gradient{};
    UnallowedPoint refusal;
    int short_at = -1;  // the observation at which channel 2 ended, -1 when it did not
  };
  struct Worker {
    std::unique_ptr<LikelihoodEvaluator> evaluator;
    std::vector<double> records;                 // one block of records
    std::array<double, kMaxParameters> x{};      // the worker's own parameter vector
    ExtraParameterTables tables;                 // and tables, which observations may write
  };
  struct Workers {
    Workers() = default;
    Workers(const Workers&) {}
    Workers& operator=(const Workers&) { return *this; }
    std::vector<Worker> workers;
    std::vector<BlockSum> blocks;
  };
  Workers workers_;

  // Kept for the whole run.
  RecordedLikelihoods recorded_;
  bool constants_only_evaluated_ = false;
  double lowest_constants_only_f_ = 0;
};

}  // namespace choicefit
