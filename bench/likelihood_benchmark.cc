// Time of one likelihood evaluation, per variant, with and without estimated lambdas,
// on the prepared records of a synthetic deck read the way the program's first entry
// reads it (so the records have the program's own encoding), next to the floor: one
// pass of reading the same records from the scratch channel.
//
// usage: likelihood_benchmark [--observations=N] [Google Benchmark flags]
// N defaults to 100000. Counters: allocs_per_eval (heap allocations made inside one
// evaluation; it should be 0), items_per_second (observations per second).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "common/block_runner.h"
#include "common/free_form_reader.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "driver/control_input.h"
#include "likelihood/likelihood_evaluator.h"
#include "model/model_reading.h"
#include "model/run_settings_check.h"
#include "synthetic_deck.h"

// Heap allocations of the whole process, counted so that a benchmark can report the
// allocations made inside its timed evaluations. Instrumentation of this binary only.
#include "common/counted_allocations.h"

namespace choicefit::bench {
namespace {

struct KernelCase {
  DeckVariant variant;
  bool estimated_lambdas;
};

const char* VariantName(DeckVariant variant) {
  switch (variant) {
    case DeckVariant::kLogit: return "LOGIT";
    case DeckVariant::kStandardDogit: return "STANDARD_DOGIT";
    case DeckVariant::kGeneralizedDogit: return "GENERALIZED_DOGIT";
    case DeckVariant::kLinIptLogit: return "LIN_IPT_LOGIT";
    case DeckVariant::kBtIptLogit: return "BT_IPT_LOGIT";
    case DeckVariant::kNestedLogit: return "NESTED_LOGIT";
  }
  return "?";
}

std::string CaseName(const KernelCase& c) {
  return std::string(VariantName(c.variant)) + (c.estimated_lambdas ? "/estimated_lambdas" : "/no_lambdas");
}

// Prepared records held in memory, offered through the reading interface of a
// scratch channel; the difference to the channel is the cost of the read itself.
class MemoryRecords {
 public:
  explicit MemoryRecords(std::vector<double> data) : data_(std::move(data)) {}
  void Rewind() { position_ = 0; }
  const double* Read(std::size_t length) {
    if (position_ + length > data_.size()) return nullptr;
    const double* record = data_.data() + position_;
    position_ += length;
    return record;
  }

 private:
  std::vector<double> data_;
  std::size_t position_ = 0;
};

// A synthetic deck read through the program's first-entry path: the MODEL group, the
// model definition, the data pass and the prepared pass onto channel 2.
// The first entry of a deck's control input, its report discarded: the settings, the
// model and the data on the scratch channels, the starting point in x; returns n.
int ReadFirstEntry(std::istream& control, RunSettings& settings, ScratchFile& raw, ScratchFile& prepared,
                   ModelData& model, std::vector<double>& x) {
  LineReader lines(control, "standard input", "");
  ReadStartingValuesFileName(lines);
  settings = ReadModelGroup(lines);
  ValidateRunSettings(settings);
  FreeFormReader reader(lines);
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) throw std::runtime_error("cannot open /dev/null");
  int n = 0;
  {
    TextChannel report(sink, "standard output");
    x.assign(kMaxParameters, 0.0);
    n = ReadModelAndData(settings, reader, nullptr, report, raw, prepared, model, x);
    report.Flush();
  }
  std::fclose(sink);
  return n;
}

class PreparedDeck {
 public:
  PreparedDeck(const KernelCase& kernel_case, long observations, const std::filesystem::path& dir)
      : raw_(1), prepared_(2) {
    DeckOptions options;
    options.n = observations;
    options.variant = kernel_case.variant;
    options.box_cox = kernel_case.estimated_lambdas;
    options.csv = false;
    options.data_file_name = (dir / "synth.dat").string();
    const DeckSummary summary = WriteSyntheticDeck(options, dir);

    std::ifstream control(dir / "synth.in");
    n_ = ReadFirstEntry(control, settings_, raw_, prepared_, model_, x_);
    std::filesystem::remove(dir / "synth.dat");
    nobs_ = settings_.nread - settings_.npred;
    if (n_ != static_cast<int>(summary.parameters.size()))
      throw std::runtime_error("the deck has " + std::to_string(n_) + " free parameters, the truth " +
                               std::to_string(summary.parameters.size()));
    truth_ = summary.parameters;

    // The first entry of the full model, as the program makes it, then the true point.
    LikelihoodModel lm = likelihood_model();
    gradient_.assign(kMaxParameters, 0.0);
    double f = 1e300;
    evaluator_.Evaluate(prepared_, nobs_, lm, x_, gradient_, f, 1, 2);
    ResetPoint();
    const UnallowedPoint refusal = evaluator_.Evaluate(prepared_, nobs_, lm, x_, gradient_, f, 2, 2);
    if (!refusal.allowed()) throw std::runtime_error("true point unallowed: " + DescribeUnallowedPoint(refusal));
    // The deck writer computed the log-likelihood at the truth on its own; a kernel
    // that is fast but wrong stops here.
    if (std::fabs(-f - summary.log_likelihood) > 1e-9 * std::fabs(summary.log_likelihood))
      throw std::runtime_error("log-likelihood at the truth " + std::to_string(-f) + ", the deck writer's " +
                               std::to_string(summary.log_likelihood));
  }

  LikelihoodModel likelihood_model() {
    return LikelihoodModel{model_.structure, model_.extra,        model_.layout, model_.parameters, model_.statistics.scale_factor,
                           settings_.nwt,    settings_.nscale, settings_.init};
  }
  void ResetPoint() { std::copy(truth_.begin(), truth_.end(), x_.begin()); }

  // Copies the prepared records into memory (once).
  MemoryRecords& memory() {
    if (!memory_) {
      std::vector<double> data;
      const std::size_t length = evaluator_.record_length();
      data.reserve(length * static_cast<std::size_t>(nobs_));
      prepared_.Rewind();
      for (int t = 0; t < nobs_; ++t) {
        const double* record = prepared_.Read(length);
        if (record == nullptr) throw std::runtime_error("channel 2 ended early");
        data.insert(data.end(), record, record + length);
      }
      memory_ = std::make_unique<MemoryRecords>(std::move(data));
    }
    return *memory_;
  }

  ScratchFile& prepared() { return prepared_; }
  LikelihoodEvaluator& evaluator() { return evaluator_; }
  std::vector<double>& x() { return x_; }
  std::vector<double>& gradient() { return gradient_; }
  int nobs() const { return nobs_; }
  std::size_t record_bytes() const { return evaluator_.record_length() * sizeof(double); }

 private:
  RunSettings settings_;
  ScratchFile raw_;
  ScratchFile prepared_;
  ModelData model_;
  std::vector<double> x_;
  std::vector<double> gradient_;
  std::vector<double> truth_;
  LikelihoodEvaluator evaluator_;
  std::unique_ptr<MemoryRecords> memory_;
  int n_ = 0;
  int nobs_ = 0;
};

// Builds decks on demand and keeps the last one: the benchmarks of one case run
// one after another, so at most one deck's records exist at a time.
class DeckCache {
 public:
  explicit DeckCache(long observations)
      : observations_(observations),
        root_(std::filesystem::temp_directory_path() / ("choicefit-bench-" + std::to_string(::getpid()))) {}
  ~DeckCache() {
    deck_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  DeckCache(const DeckCache&) = delete;
  DeckCache& operator=(const DeckCache&) = delete;

  PreparedDeck& Get(const KernelCase& kernel_case) {
    const std::string name = CaseName(kernel_case);
    if (!deck_ || name != name_) {
      deck_.reset();
      std::string directory = name;
      for (char& c : directory)
        if (c == '/') c = '-';
      deck_ = std::make_unique<PreparedDeck>(kernel_case, observations_, root_ / directory);
      name_ = name;
    }
    return *deck_;
  }

 private:
  long observations_;
  std::filesystem::path root_;
  std::string name_;
  std::unique_ptr<PreparedDeck> deck_;
};

template <class Source>
void RunEvaluations(benchmark::State& state, PreparedDeck& deck, Source& source, int mode,
                    BlockRunner* runner = nullptr) {
  LikelihoodModel lm = deck.likelihood_model();
  deck.ResetPoint();
  double f = 1e300;
  const long long allocations_before = AllocationCount();
  for (auto _ : state) {
    const UnallowedPoint refusal =
        deck.evaluator().Evaluate(source, deck.nobs(), lm, deck.x(), deck.gradient(), f, mode, 2, nullptr, runner);
    benchmark::DoNotOptimize(f);
    if (!refusal.allowed()) {
      state.SkipWithError("the point became unallowed");
      break;
    }
  }
  const long long allocations = AllocationCount() - allocations_before;
  state.counters["allocs_per_eval"] =
      state.iterations() > 0 ? static_cast<double>(allocations) / static_cast<double>(state.iterations()) : 0.0;
  state.SetItemsProcessed(state.iterations() * deck.nobs());
  state.SetBytesProcessed(state.iterations() * deck.nobs() * static_cast<long long>(deck.record_bytes()));
}

void EvaluateFromScratch(benchmark::State& state, DeckCache& cache, KernelCase kernel_case, int mode) {
  PreparedDeck& deck = cache.Get(kernel_case);
  RunEvaluations(state, deck, deck.prepared(), mode);
}

// The scratch file read in blocks by a pool of `threads` threads (the first
// evaluation sets up the workers' storage; it is not timed apart).
void EvaluateThreaded(benchmark::State& state, DeckCache& cache, KernelCase kernel_case, int mode, int threads) {
  PreparedDeck& deck = cache.Get(kernel_case);
  BlockRunner runner(threads);
  RunEvaluations(state, deck, deck.prepared(), mode, &runner);
}

void EvaluateFromMemory(benchmark::State& state, DeckCache& cache, KernelCase kernel_case, int mode) {
  PreparedDeck& deck = cache.Get(kernel_case);
  RunEvaluations(state, deck, deck.memory(), mode);
}

// The floor: one pass over the records of channel 2, touching one value of each.
void ReadScratch(benchmark::State& state, DeckCache& cache, KernelCase kernel_case) {
  PreparedDeck& deck = cache.Get(kernel_case);
  const std::size_t length = deck.evaluator().record_length();
  for (auto _ : state) {
    ScratchFile& channel = deck.prepared();
    channel.Rewind();
    double sum = 0;
    for (int t = 0; t < deck.nobs(); ++t) sum += channel.Read(length)[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * deck.nobs());
  state.SetBytesProcessed(state.iterations() * deck.nobs() * static_cast<long long>(deck.record_bytes()));
}


// MIXED LOGIT: a panel of `persons` persons x 8 tasks (three alternatives, two
// constants, a negative lognormal cost and a normal time coefficient), R draws per
// person, read through the program's first-entry path; beside it the same records as
// a LOGIT deck, whose evaluation times R give the cost the mixed logit is held to.
class MixedPanelDeck {
 public:
  MixedPanelDeck(int persons, int draws, int nopt, const std::filesystem::path& dir) : raw_(1), prepared_(2) {
    std::filesystem::create_directories(dir);
    const int tasks = 8;
    {
      std::ofstream data(dir / "panel.csv");
      data << "*\nCONSTANT  COST_TRAINTIME_TRAINCOST_BUS  TIME_BUS  COST_CAR  TIME_CAR  PERSON\n"
              "TRAIN     BUS       CAR\n";
      std::uint64_t state = 12345;
      const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
      };
      for (int n = 0; n < persons; ++n) {
        for (int t = 0; t < tasks; ++t) {
          data << 1;
          for (int k = 0; k < 3; ++k) data << ',' << 0.5 + 2.5 * uniform() << ',' << 0.2 + 1.8 * uniform();
          const int chosen = static_cast<int>(3 * uniform());
          data << ',' << n + 1 << ',' << (chosen == 0) << ',' << (chosen == 1) << ',' << (chosen == 2) << '\n';
        }
      }
    }
    std::ostringstream deck;
    deck << "panel.start\n&MODEL NOPT=" << nopt << ", NLIST=0, NSTEP=500, EPSI=1.0D-9, WGHT=0.1,\n"
         << " NVAX=8, NWT=1, NALT=3, NDV=3, NSV=1,1,0, NGV=2, INIT=0, NCON=0, NLAM=0, NFL=0,\n"
         << " NPRINT=0, NELAST=0, NMRS=0, NRES=0, NCOR=0, NSCALE=0, NREAD=" << persons * tasks
         << ", NPRED=0, NAMEVT='PANEL', NUMVT=1, NAMEDEP='MODE' /\nA\n1 1\n2 1\n3\nG\n2 3\n4 5\n6 7\n";
    if (nopt == 7) deck << "D\n0 0 3 1\nS\n0 0 0.4 0.6\nR\n" << draws << " 1 0 8\n";
    deck << "L\n0\nS\n0\nC\n2 4 6\nDATA FILE\n" << (dir / "panel.csv").string() << "\n";
    std::istringstream control(deck.str());
    ReadFirstEntry(control, settings_, raw_, prepared_, model_, x_);
    std::filesystem::remove(dir / "panel.csv");
    nobs_ = settings_.nread;
    gradient_.assign(kMaxParameters, 0.0);
    const double point[] = {0.5, -0.3, -0.5, -1.0, 0.4, 0.6};
    std::copy(std::begin(point), std::begin(point) + model_.layout.free_count, x_.begin());
    // LOGIT: the coefficient the mixed deck's cost mean gives at its median.
    if (nopt == 1) x_[2] = -std::exp(-0.5);
  }

  LikelihoodModel likelihood_model() {
    return LikelihoodModel{model_.structure, model_.extra,    model_.layout, model_.parameters, model_.statistics.scale_factor,
                           settings_.nwt,    settings_.nscale, settings_.init, model_.person_start};
  }
  ScratchFile& prepared() { return prepared_; }
  LikelihoodEvaluator& evaluator() { return evaluator_; }
  std::vector<double>& x() { return x_; }
  std::vector<double>& gradient() { return gradient_; }
  int nobs() const { return nobs_; }

 private:
  RunSettings settings_;
  ScratchFile raw_;
  ScratchFile prepared_;
  ModelData model_;
  std::vector<double> x_;
  std::vector<double> gradient_;
  LikelihoodEvaluator evaluator_;
  int nobs_ = 0;
};

// One evaluation (value and gradient) of a panel deck on `threads` threads; items are
// observation-draws (observations for the LOGIT deck).
void EvaluatePanel(benchmark::State& state, int persons, int draws, int nopt, int threads) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("choicefit-bench-panel-" + std::to_string(::getpid()));
  MixedPanelDeck deck(persons, draws, nopt, dir);
  std::filesystem::remove_all(dir);
  BlockRunner runner(threads);
  LikelihoodModel lm = deck.likelihood_model();
  double f = 1e300;
  const long long allocations_before = AllocationCount();
  long long iterations = 0;
  for (auto _ : state) {
    const UnallowedPoint refusal =
        deck.evaluator().Evaluate(deck.prepared(), deck.nobs(), lm, deck.x(), deck.gradient(), f, 2, 2, nullptr,
                                  &runner);
    benchmark::DoNotOptimize(f);
    if (!refusal.allowed()) {
      state.SkipWithError("the point became unallowed");
      break;
    }
    ++iterations;
  }
  // The first evaluation sizes the workers' buffers: allocations after it count.
  state.counters["allocs_per_eval"] =
      iterations > 1 ? static_cast<double>(AllocationCount() - allocations_before) / iterations : 0.0;
  state.SetItemsProcessed(state.iterations() * deck.nobs() * (nopt == 7 ? draws : 1));
}

// The thread counts of the scaling lines: BENCH_THREADS="1 2 4", by default 1 and 2.
std::vector<int> ThreadCounts() {
  std::vector<int> counts;
  const char* text = std::getenv("BENCH_THREADS");
  std::istringstream in(text != nullptr ? text : "1 2");
  for (int t = 0; in >> t;) {
    if (t >= 1) counts.push_back(t);
  }
  return counts;
}

long TakeObservationsFlag(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--observations=";
  long observations = 100000;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, kFlag.size()) == kFlag) {
      observations = std::stol(std::string(arg.substr(kFlag.size())));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (observations < 1) throw std::invalid_argument("--observations must be at least 1");
  return observations;
}

}  // namespace
}  // namespace choicefit::bench

int main(int argc, char** argv) {
  using namespace choicefit::bench;
  const long observations = TakeObservationsFlag(argc, argv);
  DeckCache cache(observations);
  constexpr int kValueAndGradient = 2;
  constexpr int kValueOnly = 4;
  constexpr int kFinalEntry = 3;
  const DeckVariant variants[] = {DeckVariant::kLogit, DeckVariant::kStandardDogit, DeckVariant::kGeneralizedDogit,
                                  DeckVariant::kLinIptLogit, DeckVariant::kBtIptLogit, DeckVariant::kNestedLogit};
  for (bool lambdas : {false, true}) {
    for (DeckVariant variant : variants) {
      const KernelCase c{variant, lambdas};
      const std::string name = CaseName(c);
      if (variant == DeckVariant::kLogit) {
        benchmark::RegisterBenchmark(("Floor/" + name + "/scratch_read").c_str(), ReadScratch, std::ref(cache), c)
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark(("Evaluate/" + name + "/gradient/scratch").c_str(), EvaluateFromScratch,
                                   std::ref(cache), c, kValueAndGradient)
          ->Unit(benchmark::kMillisecond);
      if (variant == DeckVariant::kLogit) {
        benchmark::RegisterBenchmark(("Evaluate/" + name + "/value/scratch").c_str(), EvaluateFromScratch,
                                     std::ref(cache), c, kValueOnly)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Evaluate/" + name + "/gradient/memory").c_str(), EvaluateFromMemory,
                                     std::ref(cache), c, kValueAndGradient)
            ->Unit(benchmark::kMillisecond);
        for (const int threads : ThreadCounts()) {
          benchmark::RegisterBenchmark(
              ("Evaluate/" + name + "/gradient/threads:" + std::to_string(threads)).c_str(), EvaluateThreaded,
              std::ref(cache), c, kValueAndGradient, threads)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
          // The final entry: second moments too (its observer's files are not written here).
          benchmark::RegisterBenchmark(
              ("Evaluate/" + name + "/final/threads:" + std::to_string(threads)).c_str(), EvaluateThreaded,
              std::ref(cache), c, kFinalEntry, threads)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
  // MIXED LOGIT: 10,000 persons x 8 tasks x 500 Halton draws (BENCH_PERSONS changes the
  // persons), and the LOGIT on the same 80,000 observations: the mixed evaluation over
  // 500 times the logit's is its cost in logit-kernel evaluations.
  const char* persons_text = std::getenv("BENCH_PERSONS");
  const int persons = persons_text != nullptr ? std::atoi(persons_text) : 10000;
  benchmark::RegisterBenchmark("Evaluate/MIXED_LOGIT_PANEL/as_logit/gradient/threads:1", EvaluatePanel, persons, 500,
                               1, 1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const int threads : ThreadCounts()) {
    benchmark::RegisterBenchmark(("Evaluate/MIXED_LOGIT_PANEL/R500/gradient/threads:" + std::to_string(threads)).c_str(),
                                 EvaluatePanel, persons, 500, 7, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
