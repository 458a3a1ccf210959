#pragma once
// The evaluation behind every entry of the model function: minus the log-likelihood
// of the estimation sample at a trial parameter vector, its gradient, and in the
// final entry the packed second-moment matrix.
//
// An entry lives in three parts of different lifetimes: the plan (EvaluationPlan),
// built by Begin from the parameters and the structure and only read afterwards; the
// working storage of the observation in progress (ObservationEvaluator, one per
// thread); and the sums (EvaluationSums), one value per block of observations, added in
// block order. One evaluator lives for the whole run and owns all working storage
// (fixed size, nothing is allocated per evaluation or per observation). An entry is
//   Begin(model, x, mode, pass)   the plan: extra parameters, region tests, lambdas,
//                                 the conversion to raw units of a scaled final entry;
//   AddObservation(record)        one prepared record (channel-2 layout), in file order;
//   Finish(gradient, f)           f = -LL (or twice the incoming f when unallowed) and
//                                 the gradient;
// and Evaluate() runs the three over a record source such as the channel-2 scratch file.
#include <array>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/block_runner.h"
#include "common/io_error.h"
#include "common/packed_matrix.h"
#include "common/scratch_file.h"
#include "likelihood/block_observations.h"
#include "likelihood/evaluation_plan.h"
#include "likelihood/evaluation_sums.h"
#include "likelihood/final_entry_observer.h"
#include "likelihood/mixed_person_evaluator.h"
#include "families/observation_arrays.h"
#include "likelihood/observation_evaluator.h"
#include "model/unallowed_point.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/parameter_set.h"
#include "model/scratch_records.h"

namespace choicefit {

// What the evaluation reads (and, where said, writes) of the model state.
struct LikelihoodModel {
  ModelStructure& structure;             // pass 2 writes lambda_value of the estimated groups
  ExtraParameterTables& tables;          // exchanged with x at every entry
  const ParameterLayout& layout;         // free_count is n
  const ParameterSet& parameters;        // the places and transforms of the parameters
  std::span<const double> scale_factor;  // per column (all 1 when the data are not scaled)
  int nwt = 0;                           // weight variable (its raw value is the weight); 0: unit weights
  int nscale = 0;                        // 1: the final entry converts the betas and the data to raw units
  int init = 0;                          // 0: the run has a constants-only pass, which gives "fzero"
  // MIXED LOGIT: the first observation of each person, then the number of observations.
  std::span<const int> person_start = {};
};

class LikelihoodEvaluator {
 public:
  // One whole entry over `nobs` records of `channel2`, which offers Rewind() and
  // `const double* Read(std::size_t length)` (nullptr at the end), as ScratchFile does.
  // Pass 1 reads only the weight and the choice values (leading_length() doubles); where
  // the source keeps that leading part of the records on its own (ScratchFile's
  // KeepLeadingPart), pass 1 reads it from there.
  // x: the parameter vector (0-based, n = layout.free_count entries used); it may be
  // changed (the raw-unit conversion at the start; at the end the pass 1 generic
  // constants and the free phi entries at their limit, for the alternatives the
  // observations offered). gradient: written in modes 1-3 unless the point is
  // unallowed. f: in, the value of the caller's previous call; out, -LL or twice the
  // incoming value. observer: called per observation in mode 3 of pass 2 (may be
  // null). Returns the refusal, allowed() when the point is allowed. Throws IoError
  // when channel 2 ends early.
  //
  // The sums run over fixed blocks of kObservationsPerBlock observations in file
  // order, and the block sums are added in block order, so f and the gradient do not
  // depend on how many threads compute the blocks. With a runner of two or more
  // threads, a scratch file as source and at least two blocks, the blocks run on the
  // runner's threads, each reading its blocks through its own reads of the file; the
  // final entry's blocks run in waves, and the observer sees each wave's observations
  // afterwards on the calling thread, in observation order.
  template <class RecordSource>
  UnallowedPoint Evaluate(RecordSource& channel2, int nobs, const LikelihoodModel& model, std::span<double> x,
                          std::span<double> gradient, double& f, int mode, int pass,
                          FinalEntryObserver* observer = nullptr, BlockRunner* runner = nullptr) {
    if (Begin(model, x, mode, pass, observer)) {
      channel2.Rewind();
      if (plan_.mixed) {
        // Persons in blocks of whole persons; the records of a block are read into the
        // worker's buffer (at their place in a scratch file, or in order from another source).
        RecordReader read;
        bool parallel = false;
        if constexpr (std::is_same_v<RecordSource, ScratchFile>) {
          parallel = true;
          read = [&channel2](int first, int count, std::size_t length, double* out) {
            return channel2.ReadRecordsAt(static_cast<std::size_t>(first), static_cast<std::size_t>(count), length,
                                          out);
          };
        } else {
          read = [&channel2](int, int count, std::size_t length, double* out) {
            std::size_t got = 0;
            for (; got < static_cast<std::size_t>(count); ++got) {
              const double* record = channel2.Read(length);
              if (record == nullptr) break;
              std::copy_n(record, length, out + got * length);
            }
            return got;
          };
        }
        const int short_at = EvaluateMixed(read, nobs, parallel ? runner : nullptr);
        if (short_at >= 0) EndedEarly(channel2, short_at, nobs);
        return Finish(gradient, f);
      }
      bool done = false;
      if constexpr (std::is_same_v<RecordSource, ScratchFile>) {
        // The entries of the search take their blocks through the block path also in
        // one thread: a block read with pread into a buffer costs less than the page
        // faults of reading the mapped file. The final entry in one thread stays on the
        // direct path, which hands the observer its observations without a copy.
        const bool shared = runner != nullptr && runner->sharing_processes() != nullptr;
        // Shared with other processes, every block goes through the shared path, the
        // only one that reads the share of the records a process may hold.
        if (runner != nullptr && (runner->threads() > 1 || shared || !plan_.final_entry) &&
            BlockCount(nobs) >= (shared ? 1 : 2)) {
          if (plan_.final_entry) {
            EvaluateFinalBlocks(channel2, nobs, *runner);
          } else {
            EvaluateBlocks(channel2, nobs, *runner);
          }
          done = true;
        }
      }
      if constexpr (requires { channel2.ReadLeadingPart(); }) {
        if (!done && pass == 1 && channel2.leading_part() == leading_length()) {
          SetRecordStride(leading_length());
          for (int t = 0; t < nobs; ++t) {
            if (t % kObservationsPerBlock == 0) EndBlock();
            const double* record = channel2.ReadLeadingPart();
            if (record == nullptr) EndedEarly(channel2, t, nobs);
            if (!AddObservation(record)) break;
          }
          done = true;
        }
      }
      const std::size_t length = record_length();
      for (int t = 0; t < nobs && !done; ++t) {
        if (t % kObservationsPerBlock == 0) EndBlock();
        const double* record = channel2.Read(length);
        if (record == nullptr) EndedEarly(channel2, t, nobs);
        if (!AddObservation(record)) break;
      }
    }
    return Finish(gradient, f);
  }

  // Preparation of an entry. Returns false when the point is already unallowed (the
  // region tests of pass 2); Finish must still be called. `model` and `x` must stay
  // valid until Finish. Throws std::invalid_argument for a model beyond the capacities.
  bool Begin(const LikelihoodModel& model, std::span<double> x, int mode, int pass,
             FinalEntryObserver* observer = nullptr);
  // Sizes the sums and the single-threaded entry's buffers for `parameters` free
  // parameters, once per run; Begin grows them too, so this only keeps the first
  // entry from allocating. The threaded entries size their blocks' buffers in their
  // first entry.
  void Reserve(int parameters);
  // Doubles per prepared record (PreparedRecordShape), known after Begin.
  std::size_t record_length() const { return plan_.record_length; }
  // The weight and the choice values at the start of a record: all that pass 1 reads.
  std::size_t leading_length() const {
    return plan_.shape.choice_offset() + static_cast<std::size_t>(plan_.ndv);
  }
  // Records fed to AddObservation lie `doubles` apart in memory (by default record_length()).
  void SetRecordStride(std::size_t doubles);
  // One observation; false when it makes the point unallowed (stop feeding records).
  bool AddObservation(const double* record);
  // End of the entry; returns the refusal (allowed() when the point is allowed).
  UnallowedPoint Finish(std::span<double> gradient, double& f);

  // After an entry.
  double log_likelihood() const { return log_likelihood_; }
  // dLL/dx summed over the observations (theta rows with respect to the table values).
  std::span<const double> gradient_accumulator() const {
    return {totals_.gradient.data(), std::size_t(plan_.n)};
  }
  // Packed lower triangle by rows, n(n+1)/2 entries, filled in mode 3 of pass 2: the
  // second derivatives of -LL for a family with the exact Hessian (and no person
  // layer), the sum of the outer products of the per-observation gradients (of LL)
  // otherwise.
  std::span<const double> second_moments() const {
    return {moments_.second_moments.data(), std::size_t(plan_.n * (plan_.n + 1) / 2)};
  }
  // The sum over the observations of the outer products of their gradients of LL
  // (weights entering squared), filled in mode 3 of pass 2, packed like
  // second_moments(): the middle of the robust (sandwich) covariance.
  std::span<const double> gradient_products() const {
    const auto& sum =
        plan_.capabilities.exact_hessian && !plan_.mixed ? moments_.gradient_products : moments_.second_moments;
    return {sum.data(), std::size_t(plan_.n * (plan_.n + 1) / 2)};
  }
  // Working arrays and column values of the last observation evaluated in this thread.
  const ObservationArrays& observation() const { return observations_.arrays(); }
  const AltColumnTable<double>& column_values() const { return observations_.columns(); }

 private:
  void CheckModel(const LikelihoodModel& model, std::span<double> x) const;
  void BuildTables(const ModelStructure& s);
  bool RefuseRegion(std::span<const double> x);
  void PrepareConstantsOnly();
  void ApplyParameterOnlyWrites();
  // Channel 2 ended after `read` of `nobs` records: the source's own error where it has one.
  template <class RecordSource>
  [[noreturn]] static void EndedEarly(const RecordSource& channel2, int read, int nobs) {
    if constexpr (requires { channel2.FailEndedEarly(read, nobs); }) {
      channel2.FailEndedEarly(read, nobs);
    } else {
      throw IoError({"channel 2", "", 0, 0}, "the prepared records end after " + std::to_string(read) + " of " +
                                                 std::to_string(nobs) + " observations");
    }
  }

  // The sums of the block in progress are added to the totals of the entry at each
  // block's end; Finish ends the last block.
  void EndBlock();
  void EvaluateBlocks(const ScratchFile& channel2, int nobs, BlockRunner& runner);
  void EvaluateFinalBlocks(const ScratchFile& channel2, int nobs, BlockRunner& runner);
  // MIXED LOGIT: read(first, count, length, out) puts `count` records from observation
  // `first` (0-based) into out and returns how many it got. Returns the observation at
  // which the records ended early, -1 when they did not.
  using RecordReader = std::function<std::size_t(int first, int count, std::size_t length, double* out)>;
  int EvaluateMixed(const RecordReader& read, int nobs, BlockRunner* runner);
  void PlanMixedBlocks(int nobs);

  // The entry in progress: the model's state it writes after the observations, and
  // its plan.
  ExtraParameterTables* tables_ = nullptr;
  const ParameterSet* parameters_ = nullptr;
  std::span<double> x_;
  EvaluationPlan plan_;
  UnallowedPoint refusal_;
  double log_likelihood_ = 0;

  // The observations of a single-threaded entry, their block in progress and the
  // entry's totals.
  ObservationEvaluator observations_;
  FinalEntryObserver* observer_ = nullptr;  // the final entry's, or null
  EvaluationSums block_;
  EvaluationSums totals_;
  SecondMomentSums block_moments_;
  SecondMomentSums moments_;

  // The workers of a threaded entry: each reads the plan, and keeps its own
  // observation storage and one block of records; each block its sums.
  struct BlockSum {
    EvaluationSums sums;
    UnallowedPoint refusal;
    int short_at = -1;  // the observation at which channel 2 ended, -1 when it did not
  };
  struct Worker {
    ObservationEvaluator observations;
    std::vector<double> records;  // one block of records
    ScratchFile::RecordView view;  // the records in place, kept over a pass
    // The final entry keeps one block's results per worker (its slot of the wave).
    BlockSum final_block;
    SecondMomentSums moments;
    BlockObservations seen;
  };
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<BlockSum> blocks_;
  // Where the runner shares its blocks with other processes: every block's sum as
  // plain values, kBlockSumHeader + n per block, the form the processes exchange.
  static constexpr std::size_t kBlockSumHeader = 10;
  static void PackBlockSum(const BlockSum& sum, double* out);
  static void UnpackBlockSum(const double* in, int parameters, BlockSum& sum);
  std::vector<double> shared_;
  // The final entry shared with other processes: a worker's slot as plain values
  // (its sum, its second moments, the observations the observer will see), and back.
  void AppendFinalSums(const Worker& w, std::vector<double>& out) const;
  static void AppendFinalSeen(const Worker& w, std::vector<double>& out);
  const double* TakeFinalSums(const double* in, Worker& w) const;
  static const double* TakeFinalSeen(const double* in, Worker& w);
  std::vector<const double*> final_cursor_;  // each process's next slot among those received
  std::vector<double> final_seen_;           // rank 0: the observations the others computed
  std::vector<std::size_t> final_seen_counts_;
  std::vector<const double*> final_seen_cursor_;
  std::vector<double> final_mine_;
  std::vector<double> final_received_;
  std::vector<std::size_t> final_counts_;

  // MIXED LOGIT: blocks of whole persons (a block ends at the first person boundary at
  // or after kObservationsPerBlock observations), which depend on the data alone.
  std::span<const int> person_start_;
  std::vector<int> block_first_person_;  // per block, then the number of persons
  int longest_person_ = 0;
  int largest_block_ = 0;
  struct MixedWorker {
    MixedPersonEvaluator persons;
    std::vector<double> records;
    BlockSum sum;
    SecondMomentSums moments;
    BlockObservations seen;
    std::vector<double> conditionals;  // the block's persons x the random columns
  };
  std::vector<std::unique_ptr<MixedWorker>> mixed_workers_;
  std::vector<BlockSum> mixed_blocks_;
};

}  // namespace choicefit
