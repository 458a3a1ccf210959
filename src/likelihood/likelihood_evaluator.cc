#include "likelihood/likelihood_evaluator.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <stdexcept>
#include <string>

#include "families/family_factory.h"
#include "likelihood/raw_units.h"
#include "model/utility_bounds.h"

namespace choicefit {
namespace {

// The message is built only on failure: every entry checks the model, and an
// evaluation allocates nothing.
template <class Message>
void Require(bool condition, Message what) {
  if (!condition) throw std::invalid_argument("likelihood evaluation: " + std::string(what()));
}

constexpr std::size_t kPrefetchBytes = 1024;

}  // namespace

void LikelihoodEvaluator::CheckModel(const LikelihoodModel& model, std::span<double> x) const {
  const ModelStructure& s = model.structure;
  Require(s.nopt >= 1 && s.nopt <= 7, [&] { return "NOPT " + std::to_string(s.nopt) + " is not 1..7"; });
  Require(s.ndv >= 1 && s.ndv <= kMaxAlternatives, [&] { return "NDV " + std::to_string(s.ndv) + " is not 1..10"; });
  Require(s.niv >= 0 && s.niv <= kMaxColumns, [&] { return "niv " + std::to_string(s.niv) + " is not 0..80"; });
  Require(s.nvar >= 0 && s.nvar <= kMaxVariables, [&] { return "nvar " + std::to_string(s.nvar) + " is not 0..300"; });
  Require(model.nwt >= 0 && model.nwt <= s.nvar,
          [&] { return "NWT " + std::to_string(model.nwt) + " is not 0..nvar (" + std::to_string(s.nvar) + ")"; });
  const int n_lambda = s.estimated_lambda_count();
  Require(n_lambda <= kMaxLambdaGroups, [&] { return "more than 10 estimated lambdas"; });
  const ParameterLayout& layout = model.layout;
  Require(layout.free_count >= layout.lambda_offset + n_lambda &&
              layout.lambda_offset == s.niv + layout.nextra,
          [&] {
            return "the parameter layout does not fit the model (" + std::to_string(layout.free_count) +
                   " free parameters)";
          });
  Require(x.size() >= static_cast<std::size_t>(layout.free_count), [&] { return "the parameter vector is too short"; });
  Require(model.scale_factor.size() >= static_cast<std::size_t>(s.niv), [&] { return "a scale factor is missing"; });
  for (int j = 0; j < s.niv; ++j) {
    Require(s.lambda_group[j] >= 0 && s.lambda_group[j] <= std::min(s.nlam, kMaxLambdaGroups),
            [&] { return "the lambda group of column " + std::to_string(j + 1) + " is not 0..NLAM"; });
    for (int k = 0; k < s.ndv; ++k) {
      Require(s.variable[k][j] >= 0 && s.variable[k][j] <= s.nvar,
              [&] { return "variable number " + std::to_string(s.variable[k][j]) + " is not 0..nvar"; });
    }
  }
  for (int g : s.estimated_lambda_groups) {
    Require(g >= 1 && g <= std::min(s.nlam, kMaxLambdaGroups),
            [&] { return "an estimated lambda group is not 1..NLAM"; });
  }
  for (int k = 0; k < s.ndv; ++k) {
    Require(s.constant_column[k] >= kNoColumn && s.constant_column[k] < s.niv,
            [&] { return "a constant column is out of range"; });
  }
}

void LikelihoodEvaluator::BuildTables(const ModelStructure& s) {
  EvaluationPlan& p = plan_;
  std::array<int, kMaxLambdaGroups> slot_of_group{};
  slot_of_group.fill(-1);
  for (int c = 0; c < p.n_lambda; ++c) {
    p.estimated_group[c] = s.estimated_lambda_groups[c];
    slot_of_group[p.estimated_group[c] - 1] = c;
  }
  for (int j = 0; j < p.niv; ++j) {
    const int g = s.lambda_group[j];
    p.fixed_lambda_column[j] = g > 0 && slot_of_group[g - 1] < 0;
    if (p.fixed_lambda_column[j]) p.fixed_lambda[j] = s.lambda_value[g - 1];
  }
  for (int k = 0; k < p.ndv; ++k) {
    p.active_count[k] = 0;
    p.lambda_count[k] = 0;
    for (int j = 0; j < p.niv; ++j) {
      if (s.variable[k][j] <= 0) continue;
      p.active[k][p.active_count[k]++] = j;
      const int g = s.lambda_group[j];
      if (g > 0 && slot_of_group[g - 1] >= 0) {
        p.lambda_column[k][p.lambda_count[k]] = j;
        p.lambda_slot[k][p.lambda_count[k]] = slot_of_group[g - 1];
        ++p.lambda_count[k];
      }
    }
    p.constant_column[k] = s.constant_column[k];
  }
  p.generic_constant_count = s.generic_constant_count;
  p.utility.Reset(s);
}

void LikelihoodEvaluator::Reserve(int parameters) {
  const int packed = parameters * (parameters + 1) / 2;
  totals_.Reserve(parameters);
  block_.Reserve(parameters);
  moments_.Reserve(packed, true);
  block_moments_.Reserve(packed, true);
  observations_.Reserve(parameters);
}

bool LikelihoodEvaluator::Begin(const LikelihoodModel& model, std::span<double> x, int mode, int pass,
                                FinalEntryObserver* observer) {
  CheckModel(model, x);
  ModelStructure& s = model.structure;
  EvaluationPlan& p = plan_;
  tables_ = &model.tables;
  parameters_ = &model.parameters;
  x_ = x;
  // The mixed logit's kernel is the logit; its persons and draws are a layer above it.
  p.family = &FamilyOf(s.variant());
  p.capabilities = p.family->capabilities();
  p.mixed = s.variant() == Variant::kMixedLogit && pass == 2;
  person_start_ = model.person_start;
  if (p.mixed) {
    const ExtraParameterTables& t = model.tables;
    Require(model.person_start.size() >= 1, [] { return "the persons of the mixed logit are missing"; });
    p.n_random = 0;
    for (int j = 0; j < s.niv; ++j) {
      if (t.distribution[j] == 0) continue;
      p.random[p.n_random++] = {j, t.distribution[j], model.parameters.Entry(EntryKind::kSpread, j).position};
    }
    p.draws = t.draws;
    p.draw_kind = t.draw_kind;
    p.seed = t.seed;
  }
  p.mode = mode;
  p.pass = pass;
  p.ndv = s.ndv;
  p.niv = s.niv;
  p.n = model.layout.free_count;
  Reserve(p.n);
  p.lambda_offset = model.layout.lambda_offset;
  p.n_lambda = s.estimated_lambda_count();
  p.gradient = mode != EvaluationPlan::kValueOnlyMode;
  p.final_entry = mode == EvaluationPlan::kFinalEntryMode && pass == 2;
  p.raw_units = p.final_entry && model.nscale == 1;
  p.shape = PreparedRecordShape(s, model.scale_factor, model.nwt);
  p.scale_factor = model.scale_factor;
  p.x = x;
  p.record_length = p.shape.length();
  p.limiting_phi = 0;
  SetRecordStride(p.record_length);
  log_likelihood_ = 0;
  refusal_ = {};
  BuildTables(s);

  // Extra parameters between x and the tables (mode 1: tables into x).
  if (mode == 1) {
    model.parameters.CopyTablesToVector(*tables_, x);
  } else {
    model.parameters.CopyVectorToTables(x, *tables_);
  }
  // Mode 4 leaves the last gradient as it was.
  totals_.Reset(p.gradient ? p.n : 0);
  block_.Reset(p.gradient ? p.n : 0);

  if (pass == 2) {
    if (!RefuseRegion(x)) return false;
    for (int c = 0; c < p.n_lambda; ++c) {
      p.estimated_lambda[c] = x[p.lambda_offset + c];
      s.lambda_value[p.estimated_group[c] - 1] = p.estimated_lambda[c];
    }
  }
  // The observations see a free phi at its limit as 0, which they do not read; the
  // entry writes the 0 into x and the tables at its end (ApplyParameterOnlyWrites).
  p.tables = *tables_;
  if (pass == 2) p.limiting_phi = p.family->HoldLimitingParameters(p.ndv, p.tables);

  if (p.raw_units) ConvertBetasToRawUnits(s, model.scale_factor, x);
  moments_.Reset(p.n * (p.n + 1) / 2, p.final_entry && p.capabilities.exact_hessian && !p.mixed);
  block_moments_.Reset(moments_.packed, moments_.products);
  observer_ = p.final_entry ? observer : nullptr;
  if (pass == 1) PrepareConstantsOnly();
  p.in_record = pass == 2 && p.n_lambda == 0 && !p.final_entry;
  if (p.in_record) {
    // The betas do not move during an entry of pass 2.
    for (int k = 0; k < p.ndv; ++k) {
      for (int i = 0; i < p.active_count[k]; ++i) p.record_beta[k][i] = x[p.active[k][i]];
    }
    p.family->PrepareSearch(p.ndv, p.tables, p.search_entry);
  }
  observations_.Start(plan_, 0, &block_, &block_moments_, observer_);
  return true;
}

// The region of the family's own parameters in pass 2.
bool LikelihoodEvaluator::RefuseRegion(std::span<const double> x) {
  return plan_.family->InRegion(x, plan_.niv, *tables_, refusal_);
}

void LikelihoodEvaluator::SetRecordStride(std::size_t doubles) {
  // Pass 1 reads the weight and the choice values only.
  plan_.prefetch_bytes = (plan_.pass == 1 ? leading_length() : plan_.record_length) * sizeof(double);
  const std::size_t stride = std::max<std::size_t>(doubles, 1) * sizeof(double);
  plan_.prefetch_distance = stride * ((kPrefetchBytes + stride - 1) / stride);
}

bool LikelihoodEvaluator::AddObservation(const double* record) {
  if (observations_.Add(record)) return true;
  refusal_ = observations_.refusal();
  return false;
}

// Pass 1: the constants' utilities, the same in every observation; their
// exponentials are taken once per entry.
void LikelihoodEvaluator::PrepareConstantsOnly() {
  EvaluationPlan& p = plan_;
  for (int k = 0; k < p.ndv; ++k) {
    EvaluationPlan::ConstantUtility& c = p.constant_utility[k];
    c = {};
    const int a = p.constant_column[k];
    if (a == kNoColumn) {
      c.e = 1;
      continue;
    }
    c.v = p.generic_constant_count > 0 ? 1.0 / p.ndv : p.x[a];
    const UtilityClamp clamp = ClampUtility(c.v);
    if (clamp == UtilityClamp::kAboveCeiling) {
      c.above_ceiling = true;
      continue;
    }
    c.floored = clamp == UtilityClamp::kFloored;
    c.e = std::exp(c.v);
  }
}

// What depends only on the parameters but is written into the caller's x and tables
// where an observation offers the alternative: the pass 1 generic constants (1/NDV)
// and a free phi at its limit (0). The observations never read these entries, so the
// writes wait for the end of the entry, for the alternatives the observations offered.
void LikelihoodEvaluator::ApplyParameterOnlyWrites() {
  const EvaluationPlan& p = plan_;
  const unsigned seen = totals_.alternatives_seen;
  if (p.pass == 1 && p.generic_constant_count > 0) {
    for (int k = 0; k < p.ndv; ++k) {
      const int a = p.constant_column[k];
      if ((seen >> k & 1u) != 0 && a != kNoColumn) x_[a] = 1.0 / p.ndv;
    }
  }
  const unsigned phi = p.limiting_phi & seen;
  for (int k = 0; k < p.ndv; ++k) {
    if ((phi >> k & 1u) == 0) continue;
    x_[parameters_->Entry(EntryKind::kPhi, k).position] = 0;
    tables_->phi[k] = 0;
  }
}

UnallowedPoint LikelihoodEvaluator::Finish(std::span<double> gradient, double& f) {
  const EvaluationPlan& p = plan_;
  EndBlock();
  log_likelihood_ = totals_.log_likelihood;
  ApplyParameterOnlyWrites();
  if (refusal_.allowed() && !std::isfinite(log_likelihood_)) {
    refusal_.test = UnallowedTest::kNonFiniteLikelihood;
    refusal_.value = log_likelihood_;
  }
  if (!refusal_.allowed()) {
    f = 2 * f;
    return refusal_;
  }
  f = -log_likelihood_;
  if (!p.gradient) return refusal_;
  for (int q = 0; q < p.n; ++q) gradient[q] = -totals_.gradient[q];
  // From the model's values to the vector's entries (theta = x^2).
  for (int q = 0; q < p.n; ++q) gradient[q] *= parameters_->GradientFactor(q, x_);
  return refusal_;
}

void LikelihoodEvaluator::EndBlock() {
  if (block_.observations == 0) return;
  totals_.Add(block_);
  block_.Reset(totals_.parameters);
  if (plan_.final_entry) {
    moments_.Add(block_moments_);
    block_moments_.Reset(moments_.packed, moments_.products);
  }
}

void LikelihoodEvaluator::EvaluateBlocks(const ScratchFile& channel2, int nobs, BlockRunner& runner) {
  const int blocks = BlockCount(nobs);
  const bool leading = plan_.pass == 1 && channel2.leading_part() == leading_length();
  const ScratchFile& source = leading ? channel2.leading() : channel2;
  const std::size_t length = leading ? leading_length() : record_length();
  SetRecordStride(length);

  // Storage for the workers and the block sums, kept from one entry to the next.
  while (workers_.size() < static_cast<std::size_t>(runner.threads())) workers_.push_back(std::make_unique<Worker>());
  if (blocks_.size() < static_cast<std::size_t>(blocks)) blocks_.resize(static_cast<std::size_t>(blocks));
  const std::size_t doubles = static_cast<std::size_t>(kObservationsPerBlock) * length;
  for (const std::unique_ptr<Worker>& w : workers_) {
    if (w->records.size() < doubles) w->records.resize(doubles);
  }

  // With other processes, each block's sum is also packed for the exchange.
  const std::size_t shared_doubles = kBlockSumHeader + static_cast<std::size_t>(totals_.parameters);
  double* shared = nullptr;
  if (runner.exchange() != nullptr) {
    if (shared_.size() < static_cast<std::size_t>(blocks) * shared_doubles) {
      shared_.resize(static_cast<std::size_t>(blocks) * shared_doubles);
    }
    shared = shared_.data();
  }

  // Two pointers, so that the task fits the function object without an allocation.
  struct Pass {
    const ScratchFile* source;
    double* shared;
    std::size_t length;
    std::size_t shared_doubles;
    int nobs;
  } const pass{&source, shared, length, shared_doubles, nobs};
  const auto run_block = [this, &pass](int worker, int block) {
    const ScratchFile& source = *pass.source;
    const std::size_t length = pass.length;
    const int nobs = pass.nobs;
    Worker& w = *workers_[static_cast<std::size_t>(worker)];
    BlockSum& sum = blocks_[static_cast<std::size_t>(block)];
    const int first = block * kObservationsPerBlock;
    const int count = std::min(kObservationsPerBlock, nobs - first);
    ScratchFile::RecordView& view = w.view;
    source.ViewRecordsAt(static_cast<std::size_t>(first), static_cast<std::size_t>(count), length, w.records.data(),
                         view);
    const std::size_t got = view.count();
    sum.sums.Reset(totals_.parameters);
    sum.short_at = -1;
    w.observations.Start(plan_, first, &sum.sums);
    for (std::size_t i = 0; i < got; ++i) {
      if (!w.observations.Add(view.records() + i * length)) break;
    }
    sum.refusal = w.observations.refusal();
    if (sum.refusal.allowed() && got < static_cast<std::size_t>(count)) sum.short_at = first + static_cast<int>(got);
    if (pass.shared != nullptr) PackBlockSum(sum, pass.shared + static_cast<std::size_t>(block) * pass.shared_doubles);
  };
  const BlockRunner::Task task = run_block;
  // Each worker keeps its view from one of its blocks to the next (it takes them in file
  // order); all are let go when the pass ends, however it ends.
  struct LetGo {
    std::vector<std::unique_ptr<Worker>>& workers;
    ~LetGo() {
      for (const std::unique_ptr<Worker>& w : workers) w->view.Release();
    }
  } const let_go{workers_};
  if (shared == nullptr) {
    runner.Run(blocks, task);
  } else {
    runner.RunShared(blocks, task, std::span<double>(shared, static_cast<std::size_t>(blocks) * shared_doubles),
                     shared_doubles);
    for (int b = 0; b < blocks; ++b) {
      UnpackBlockSum(shared + static_cast<std::size_t>(b) * shared_doubles, totals_.parameters,
                     blocks_[static_cast<std::size_t>(b)]);
    }
  }

  // The block sums in block order; the first block that refuses the point, or whose
  // records end early, ends the entry as it would have ended it in one thread.
  for (int b = 0; b < blocks; ++b) {
    const BlockSum& sum = blocks_[static_cast<std::size_t>(b)];
    if (!sum.refusal.allowed()) {
      refusal_ = sum.refusal;
      return;
    }
    if (sum.short_at >= 0) channel2.FailEndedEarly(sum.short_at, nobs);
    totals_.Add(sum.sums);
  }
}

// Every field of a block's sum as a double: the integers are far below 2^53, so they
// come back exact.
void LikelihoodEvaluator::PackBlockSum(const BlockSum& sum, double* out) {
  out[0] = sum.sums.observations;
  out[1] = sum.sums.log_likelihood;
  out[2] = sum.sums.alternatives_seen;
  out[3] = sum.short_at;
  out[4] = static_cast<int>(sum.refusal.test);
  out[5] = sum.refusal.observation;
  out[6] = sum.refusal.alternative;
  out[7] = sum.refusal.parameter;
  out[8] = sum.refusal.lambda_group;
  out[9] = sum.refusal.value;
  std::copy_n(sum.sums.gradient.begin(), sum.sums.parameters, out + kBlockSumHeader);
}

void LikelihoodEvaluator::UnpackBlockSum(const double* in, int parameters, BlockSum& sum) {
  sum.sums.Reserve(parameters);
  sum.sums.parameters = parameters;
  sum.sums.observations = static_cast<int>(in[0]);
  sum.sums.log_likelihood = in[1];
  sum.sums.alternatives_seen = static_cast<unsigned>(in[2]);
  sum.short_at = static_cast<int>(in[3]);
  sum.refusal.test = static_cast<UnallowedTest>(static_cast<int>(in[4]));
  sum.refusal.observation = static_cast<int>(in[5]);
  sum.refusal.alternative = static_cast<int>(in[6]);
  sum.refusal.parameter = static_cast<int>(in[7]);
  sum.refusal.lambda_group = static_cast<int>(in[8]);
  sum.refusal.value = in[9];
  std::copy_n(in + kBlockSumHeader, parameters, sum.sums.gradient.begin());
}

void LikelihoodEvaluator::EvaluateFinalBlocks(const ScratchFile& channel2, int nobs, BlockRunner& runner) {
  const int blocks = BlockCount(nobs);
  const std::size_t length = record_length();
  SetRecordStride(length);
  // With other processes, each computes its share of every wave and all receive every
  // block's sums; all add them in block order, and rank 0's observer sees every
  // observation (the others send it those of their blocks), the others' those of
  // their own blocks.
  BlockExchange* const processes = runner.sharing_processes();
  // Whether the observer sees the block being merged.
  bool replays = observer_ != nullptr;

  // The slots, kept from one entry to the next: a block's records, its sums and what
  // the observer will see of its observations. Alone: the runner's slots. With other
  // processes: one per block of this process's share of a wave, and one more for the
  // blocks the others computed.
  const int width = runner.wave_width();
  const auto slots = static_cast<std::size_t>(processes != nullptr ? width + 1 : runner.slots());
  while (workers_.size() < slots) workers_.push_back(std::make_unique<Worker>());
  const std::size_t doubles = static_cast<std::size_t>(kObservationsPerBlock) * length;
  for (const std::unique_ptr<Worker>& w : workers_) {
    if (w->records.size() < doubles) w->records.resize(doubles);
    if (observer_ != nullptr) w->seen.Prepare(plan_, kObservationsPerBlock);
  }

  // Two pointers, so that the tasks fit the function objects without an allocation.
  struct Pass {
    const ScratchFile* channel2;
    int nobs;
  } const pass{&channel2, nobs};
  const auto compute = [this, &pass](int worker, int block) {
    const std::size_t length = plan_.record_length;
    Worker& w = *workers_[static_cast<std::size_t>(worker)];
    BlockSum& sum = w.final_block;
    const int first = block * kObservationsPerBlock;
    const int count = std::min(kObservationsPerBlock, pass.nobs - first);
    ScratchFile::RecordView view;
    pass.channel2->ViewRecordsAt(static_cast<std::size_t>(first), static_cast<std::size_t>(count), length,
                                 w.records.data(), view);
    const std::size_t got = view.count();
    sum.sums.Reset(totals_.parameters);
    sum.short_at = -1;
    w.moments.Reset(moments_.packed, moments_.products);
    w.seen.Clear();
    w.observations.Start(plan_, first, &sum.sums, &w.moments, observer_ != nullptr ? &w.seen : nullptr);
    for (std::size_t i = 0; i < got; ++i) {
      if (!w.observations.Add(view.records() + i * length)) break;
    }
    sum.refusal = w.observations.refusal();
    if (sum.refusal.allowed() && got < static_cast<std::size_t>(count)) sum.short_at = first + static_cast<int>(got);
  };
  // In block order on this thread: the observer sees the block's observations (up to
  // a refusal or the end of the records, as in one thread), then the sums are added.
  const auto merge = [this, &pass, &replays](int block, int slot) {
    Worker& w = *workers_[static_cast<std::size_t>(slot)];
    const BlockSum& sum = w.final_block;
    if (replays) w.seen.Replay(block * kObservationsPerBlock, *observer_);
    if (!sum.refusal.allowed()) {
      refusal_ = sum.refusal;
      return false;
    }
    if (sum.short_at >= 0) pass.channel2->FailEndedEarly(sum.short_at, pass.nobs);
    totals_.Add(sum.sums);
    moments_.Add(w.moments);
    return true;
  };
  const BlockRunner::Task task = compute;
  const BlockRunner::Merge merge_block = merge;
  if (processes == nullptr) {
    runner.RunInOrder(blocks, task, merge_block);
    return;
  }

  // Waves of `width` blocks per process; each computes the blocks of a wave dealt to
  // it on its threads, into the slots of their places in its share, and every process
  // merges every block in block order. A wave starts at a multiple of the processes, so
  // that block first + i of a wave is rank (i mod ranks)'s (i / ranks)-th of the wave.
  const int ranks = processes->ranks();
  const int rank = processes->rank();
  const int wave = width * ranks;
  struct Wave {
    const BlockRunner::Task* compute;
    const BlockExchange* processes;
    int first;
  } in_wave{&task, processes, 0};
  const BlockRunner::Task own_task = [&in_wave](int, int i) {
    (*in_wave.compute)(i, in_wave.first + in_wave.processes->OwnBlock(i));
  };
  Worker& received = *workers_[static_cast<std::size_t>(width)];
  final_cursor_.resize(static_cast<std::size_t>(ranks));
  final_seen_cursor_.resize(static_cast<std::size_t>(ranks));
  for (int first = 0; first < blocks; first += wave) {
    const int count = std::min(wave, blocks - first);
    const int own_count = processes->OwnCount(count);
    in_wave.first = first;
    const BlockRunner::Failure failure = runner.RunCatching(own_count, own_task);
    // The sums and moments go to every process; the observations to rank 0 alone.
    final_mine_.clear();
    if (!failure.failure) {
      for (int i = 0; i < own_count; ++i) AppendFinalSums(*workers_[static_cast<std::size_t>(i)], final_mine_);
    }
    processes->ShareAll(final_mine_, final_received_, final_counts_, failure.failure,
                        first + processes->OwnBlock(failure.block));
    if (observer_ != nullptr) {
      final_mine_.clear();
      for (int i = 0; i < own_count; ++i) AppendFinalSeen(*workers_[static_cast<std::size_t>(i)], final_mine_);
      processes->GatherToFirst(final_mine_, final_seen_, final_seen_counts_, nullptr, 0);
    }
    const double* at = final_received_.data();
    const double* seen_at = final_seen_.data();
    for (int r = 0; r < ranks; ++r) {
      final_cursor_[static_cast<std::size_t>(r)] = at;
      at += final_counts_[static_cast<std::size_t>(r)];
      if (observer_ != nullptr && rank == 0) {
        final_seen_cursor_[static_cast<std::size_t>(r)] = seen_at;
        seen_at += final_seen_counts_[static_cast<std::size_t>(r)];
      }
    }
    for (int i = 0; i < count; ++i) {
      const int r = i % ranks;
      int slot = i / ranks;
      replays = observer_ != nullptr && (rank == 0 || r == rank);
      if (r != rank) {
        // This process's own slots are still in their workers; the others' are taken in.
        const double*& next = final_cursor_[static_cast<std::size_t>(r)];
        next = TakeFinalSums(next, received);
        if (replays) {
          const double*& next_seen = final_seen_cursor_[static_cast<std::size_t>(r)];
          next_seen = TakeFinalSeen(next_seen, received);
        }
        slot = width;
      }
      if (!merge(first + i, slot)) return;
    }
  }
}

// A worker's final-entry slot as plain values: the block sum and the second moments
// (AppendFinalSums), the stored observations, their count and then their values
// (AppendFinalSeen). The integers are far below 2^53, so they come back exact.
void LikelihoodEvaluator::AppendFinalSums(const Worker& w, std::vector<double>& out) const {
  const std::size_t at = out.size();
  out.resize(at + kBlockSumHeader + static_cast<std::size_t>(totals_.parameters));
  PackBlockSum(w.final_block, out.data() + at);
  out.push_back(w.moments.observations);
  out.insert(out.end(), w.moments.second_moments.begin(), w.moments.second_moments.begin() + moments_.packed);
  if (moments_.products) {
    out.insert(out.end(), w.moments.gradient_products.begin(),
               w.moments.gradient_products.begin() + moments_.packed);
  }
}

void LikelihoodEvaluator::AppendFinalSeen(const Worker& w, std::vector<double>& out) {
  out.push_back(w.seen.count());
  const std::span<const double> seen = w.seen.values();
  out.insert(out.end(), seen.begin(), seen.end());
}

const double* LikelihoodEvaluator::TakeFinalSums(const double* in, Worker& w) const {
  UnpackBlockSum(in, totals_.parameters, w.final_block);
  in += kBlockSumHeader + static_cast<std::size_t>(totals_.parameters);
  w.moments.Reset(moments_.packed, moments_.products);
  w.moments.observations = static_cast<int>(*in++);
  std::copy_n(in, moments_.packed, w.moments.second_moments.begin());
  in += moments_.packed;
  if (moments_.products) {
    std::copy_n(in, moments_.packed, w.moments.gradient_products.begin());
    in += moments_.packed;
  }
  return in;
}

const double* LikelihoodEvaluator::TakeFinalSeen(const double* in, Worker& w) {
  const int count = static_cast<int>(*in++);
  w.seen.Assign(count, in);
  return in + w.seen.stride() * static_cast<std::size_t>(count);
}

}  // namespace choicefit

namespace choicefit {

void LikelihoodEvaluator::PlanMixedBlocks(int nobs) {
  const std::span<const int> start = person_start_;
  Require(!start.empty() && start.back() == nobs, [&] {
    return "the persons of the mixed logit cover " + std::to_string(start.empty() ? 0 : start.back()) + " of " +
           std::to_string(nobs) + " observations";
  });
  const int persons = static_cast<int>(start.size()) - 1;
  block_first_person_.clear();
  longest_person_ = 0;
  largest_block_ = 0;
  int block_start = 0;
  for (int n = 0; n < persons; ++n) {
    longest_person_ = std::max(longest_person_, start[n + 1] - start[n]);
    if (n == 0 || start[n] - block_start >= kObservationsPerBlock) {
      if (n > 0) largest_block_ = std::max(largest_block_, start[n] - block_start);
      block_first_person_.push_back(n);
      block_start = start[n];
    }
  }
  largest_block_ = std::max(largest_block_, nobs - block_start);
  block_first_person_.push_back(persons);
}

int LikelihoodEvaluator::EvaluateMixed(const RecordReader& read, int nobs, BlockRunner* runner) {
  PlanMixedBlocks(nobs);
  const int blocks = static_cast<int>(block_first_person_.size()) - 1;
  const std::size_t length = record_length();
  const bool outputs = plan_.final_entry;
  // One per thread; the final entry's blocks use the runner's slots.
  const int threads = runner == nullptr ? 1 : outputs ? runner->slots() : runner->threads();
  while (mixed_workers_.size() < static_cast<std::size_t>(threads)) {
    mixed_workers_.push_back(std::make_unique<MixedWorker>());
  }
  if (mixed_blocks_.size() < static_cast<std::size_t>(blocks)) mixed_blocks_.resize(static_cast<std::size_t>(blocks));
  const std::size_t doubles = static_cast<std::size_t>(largest_block_) * length;
  for (const std::unique_ptr<MixedWorker>& w : mixed_workers_) {
    if (w->records.size() < doubles) w->records.resize(doubles);
    w->persons.Start(plan_, longest_person_, outputs && observer_ != nullptr);
    if (outputs && observer_ != nullptr) {
      w->seen.Prepare(plan_, largest_block_);
      const std::size_t values = static_cast<std::size_t>(largest_block_) * static_cast<std::size_t>(plan_.n_random);
      if (w->conditionals.size() < values) w->conditionals.resize(values);
    }
  }

  // One block into a sum: the block's records, then its persons in order.
  const auto compute = [this, &read, length, outputs](int worker, BlockSum& sum) {
    MixedWorker& w = *mixed_workers_[static_cast<std::size_t>(worker)];
    return [&w, &sum, this, &read, length, outputs](int block) {
      const int first_person = block_first_person_[static_cast<std::size_t>(block)];
      const int end_person = block_first_person_[static_cast<std::size_t>(block) + 1];
      const int first = person_start_[static_cast<std::size_t>(first_person)];
      const int count = person_start_[static_cast<std::size_t>(end_person)] - first;
      const std::size_t got = read(first, count, length, w.records.data());
      sum.sums.Reset(totals_.parameters);
      sum.refusal = {};
      sum.short_at = got < static_cast<std::size_t>(count) ? first + static_cast<int>(got) : -1;
      SecondMomentSums* moments = nullptr;
      if (outputs) {
        w.moments.Reset(moments_.packed, false);
        moments = &w.moments;
        w.seen.Clear();
      }
      for (int n = first_person; n < end_person && sum.short_at < 0; ++n) {
        const int at = person_start_[static_cast<std::size_t>(n)] - first;
        const int size = person_start_[static_cast<std::size_t>(n) + 1] - person_start_[static_cast<std::size_t>(n)];
        const double* records = w.records.data() + static_cast<std::size_t>(at) * length;
        if (!w.persons.Add(records, length, size, static_cast<std::uint64_t>(n), first + at, sum.sums, moments)) {
          sum.refusal = w.persons.refusal();
          return;
        }
        if (!outputs || observer_ == nullptr) continue;
        for (int t = 0; t < size; ++t) {
          w.seen.OnObservation(first + at + t + 1, w.persons.Observation(records + static_cast<std::size_t>(t) * length, t),
                               w.persons.columns());
        }
        const std::span<const double> means = w.persons.conditional_means();
        std::copy(means.begin(), means.end(),
                  w.conditionals.begin() + static_cast<std::ptrdiff_t>(n - first_person) * plan_.n_random);
      }
    };
  };

  int short_at = -1;
  if (!outputs) {
    const auto task = [&](int worker, int block) {
      compute(worker, mixed_blocks_[static_cast<std::size_t>(block)])(block);
    };
    if (runner != nullptr && runner->exchange() != nullptr) {
      // With other processes: this process's blocks, then every block's sum from the exchange.
      const std::size_t shared_doubles = kBlockSumHeader + static_cast<std::size_t>(totals_.parameters);
      if (shared_.size() < static_cast<std::size_t>(blocks) * shared_doubles) {
        shared_.resize(static_cast<std::size_t>(blocks) * shared_doubles);
      }
      // Two pointers, so that the task fits the function object without an allocation.
      struct Shared {
        const decltype(compute)* block_sum;
        double* values;
        std::size_t doubles;
      } const shared{&compute, shared_.data(), shared_doubles};
      const auto shared_task = [this, &shared](int worker, int block) {
        BlockSum& sum = mixed_blocks_[static_cast<std::size_t>(block)];
        (*shared.block_sum)(worker, sum)(block);
        PackBlockSum(sum, shared.values + static_cast<std::size_t>(block) * shared.doubles);
      };
      const std::span<double> values(shared_.data(), static_cast<std::size_t>(blocks) * shared_doubles);
      runner->RunShared(blocks, shared_task, values, shared_doubles);
      for (int b = 0; b < blocks; ++b) {
        UnpackBlockSum(shared.values + static_cast<std::size_t>(b) * shared_doubles, totals_.parameters,
                       mixed_blocks_[static_cast<std::size_t>(b)]);
      }
    } else if (runner != nullptr && blocks >= 2) {
      runner->Run(blocks, task);
    } else {
      for (int b = 0; b < blocks; ++b) task(0, b);
    }
    for (int b = 0; b < blocks; ++b) {
      const BlockSum& sum = mixed_blocks_[static_cast<std::size_t>(b)];
      if (!sum.refusal.allowed()) {
        refusal_ = sum.refusal;
        break;
      }
      if (sum.short_at >= 0) return sum.short_at;
      totals_.Add(sum.sums);
    }
    return short_at;
  }

  // The final entry: blocks computed into the runner's slots and merged in block order, the observer
  // seeing its observations and persons on this thread.
  const auto task = [&](int worker, int block) {
    MixedWorker& w = *mixed_workers_[static_cast<std::size_t>(worker)];
    compute(worker, w.sum)(block);
  };
  const auto merge = [&](int block, int slot) {
    MixedWorker& w = *mixed_workers_[static_cast<std::size_t>(slot)];
    const BlockSum& sum = w.sum;
    if (!sum.refusal.allowed()) {
      refusal_ = sum.refusal;
      return false;
    }
    if (sum.short_at >= 0) {
      short_at = sum.short_at;
      return false;
    }
    if (observer_ != nullptr) {
      const int first_person = block_first_person_[static_cast<std::size_t>(block)];
      w.seen.Replay(person_start_[static_cast<std::size_t>(first_person)], *observer_);
      const int end_person = block_first_person_[static_cast<std::size_t>(block) + 1];
      for (int n = first_person; n < end_person; ++n) {
        observer_->OnPerson(n + 1, std::span<const double>(w.conditionals.data() +
                                                                static_cast<std::size_t>(n - first_person) *
                                                                    static_cast<std::size_t>(plan_.n_random),
                                                            static_cast<std::size_t>(plan_.n_random)));
      }
    }
    totals_.Add(sum.sums);
    moments_.Add(w.moments);
    return true;
  };
  if (runner != nullptr) {
    const BlockRunner::Task compute_block = task;
    const BlockRunner::Merge merge_block = merge;
    runner->RunInOrder(blocks, compute_block, merge_block);
  } else {
    for (int b = 0; b < blocks; ++b) {
      task(0, b);
      if (!merge(b, 0)) break;
    }
  }
  return short_at;
}

}  // namespace choicefit
