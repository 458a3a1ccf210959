#include "model/data_pass.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/record_share.h"
#include "model/column_statistics_accumulator.h"
#include "model/input_summary_report.h"
#include "model/scratch_records.h"

namespace choicefit {

void BuildAssociatedDummies(const ModelStructure& s, std::span<double> record) {
  for (const AssociatedDummy& dummy : s.associated_dummies) {
    double& value = record[dummy.dummy_variable - 1];
    value = 0;
    if (record[dummy.source_variable - 1] > 0) value = 1;
  }
}

namespace {

constexpr int kMostObservations = std::numeric_limits<int>::max();
// Parts read in one wave, per thread: enough that the threads stay busy while the
// calling thread takes the wave before.
constexpr int kPartsPerThreadInWave = 4;

// What every thread needs to read a part of the file.
struct PartPlan {
  std::string file;
  std::string head;  // the file's text before its first observation line
  DataDeclaration declaration;
  std::streamoff body = 0;  // byte offset of the first line after the head
  std::streamoff size = 0;  // of the file
  std::streamoff part_bytes = 0;
  int parts = 0;
  std::size_t record_length = 0;
};

// One part of the file as a thread read it: its lines start at byte `begin` and end
// before `end`, and hold `count` observations whose records follow one another in
// `records`. One per slot of the two banks of a wave, reused from wave to wave.
struct PartReading {
  std::ifstream file;  // the thread's own view of the data file
  std::string text;    // the file's head, then the part's lines (and what is left of longer parts)
  bool head_in_text = false;
  std::string scan;    // bytes searched for a line start
  ModelStructure structure;
  std::vector<double> records;
  const double* values = nullptr;  // the records to take: `records`, or those another process read
  std::streamoff begin = 0;
  std::streamoff end = 0;
  long lines = 0;
  int count = 0;
  bool clean = false;           // read to its end without a failure
  bool trailing_blank = false;  // blank lines after its last observation
};

// The first line start at or after byte `nominal`: the body's first byte, the byte
// after a line break, or the end of the file.
std::streamoff LineStartFrom(std::ifstream& file, std::streamoff nominal, const PartPlan& plan, std::string& scan) {
  if (nominal <= plan.body) return plan.body;
  if (nominal >= plan.size) return plan.size;
  constexpr std::streamoff kChunk = 4096;
  scan.resize(static_cast<std::size_t>(kChunk));
  file.clear();
  file.seekg(nominal - 1);
  for (std::streamoff position = nominal - 1; position < plan.size;) {
    file.read(scan.data(), std::min(kChunk, plan.size - position));
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    const void* line_break = std::memchr(scan.data(), '\n', static_cast<std::size_t>(got));
    if (line_break != nullptr) return position + (static_cast<const char*>(line_break) - scan.data()) + 1;
    position += got;
  }
  return plan.size;
}

// Reads part `b` of the file into `part`. A failure of any kind only marks the part
// as not clean: its observations are then read again in order, where the failure
// gets the message of a pass in one thread.
void ReadPart(const PartPlan& plan, int b, PartReading& part) {
  part.count = 0;
  part.lines = 0;
  part.clean = false;
  part.trailing_blank = false;
  std::string_view lines;  // the part's, once read
  try {
    if (!part.file.is_open()) part.file.open(plan.file, std::ios::binary);
    if (!part.file.is_open()) return;
    const std::streamoff nominal = plan.body + static_cast<std::streamoff>(b) * plan.part_bytes;
    part.begin = LineStartFrom(part.file, nominal, plan, part.scan);
    part.end = b + 1 == plan.parts ? plan.size : LineStartFrom(part.file, nominal + plan.part_bytes, plan, part.scan);
    if (part.end < part.begin) return;
    const auto length = static_cast<std::size_t>(part.end - part.begin);
    // The head stays in front from part to part; the buffer only grows, so that the
    // part's bytes are not first cleared.
    if (part.text.size() < plan.head.size() + length) part.text.resize(plan.head.size() + length);
    if (!part.head_in_text) plan.head.copy(part.text.data(), plan.head.size());
    part.head_in_text = true;
    part.file.clear();
    part.file.seekg(part.begin);
    part.file.read(part.text.data() + plan.head.size(), static_cast<std::streamsize>(length));
    if (static_cast<std::size_t>(part.file.gcount()) != length) return;
    lines = std::string_view(part.text.data() + plan.head.size(), length);

    DataFileReader reader(plan.file, std::string_view(part.text.data(), plan.head.size() + length));
    reader.ReadHead(part.structure, plan.declaration);
    const long head_lines = reader.line_number();
    long last_observation_line = head_lines;
    const std::size_t n = plan.record_length;
    while (!reader.AtEnd()) {
      const std::size_t at = static_cast<std::size_t>(part.count) * n;
      if (part.records.size() < at + n) part.records.resize(std::max(at + n, 2 * part.records.size()));
      const std::span<double> record(part.records.data() + at, n);
      reader.ReadObservation(part.structure, record, "", part.count + 1);
      BuildAssociatedDummies(part.structure, record);
      ++part.count;
      last_observation_line = reader.line_number();
    }
    part.lines = reader.line_number() - head_lines;
    part.trailing_blank = reader.line_number() > last_observation_line;
    part.clean = true;
  } catch (...) {
    part.clean = false;
  }
  if (!part.clean) {
    // Counted here only: a clean part's reader has counted its lines.
    part.lines = static_cast<long>(std::count(lines.begin(), lines.end(), '\n'));
    if (!lines.empty() && lines.back() != '\n') ++part.lines;
  }
  part.values = part.records.data();
}

// What another process needs to take a part: where it lies, what it held, then its records.
constexpr std::size_t kPartDescription = 6;

void AppendPart(const PartReading& part, std::size_t record_length, std::vector<double>& out) {
  out.push_back(static_cast<double>(part.begin));
  out.push_back(static_cast<double>(part.end));
  out.push_back(static_cast<double>(part.lines));
  out.push_back(part.count);
  out.push_back(part.clean ? 1 : 0);
  out.push_back(part.trailing_blank ? 1 : 0);
  out.insert(out.end(), part.records.begin(),
             part.records.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(part.count) * record_length));
}

// The part described at `in` (as AppendPart wrote it); returns the values after it.
const double* DescribedPart(const double* in, std::size_t record_length, PartReading& part) {
  part.begin = static_cast<std::streamoff>(in[0]);
  part.end = static_cast<std::streamoff>(in[1]);
  part.lines = static_cast<long>(in[2]);
  part.count = static_cast<int>(in[3]);
  part.clean = in[4] != 0;
  part.trailing_blank = in[5] != 0;
  part.values = in + kPartDescription;
  return part.values + static_cast<std::size_t>(part.count) * record_length;
}

}  // namespace

int RunDataPass(const RunSettings& settings, const ModelStructure& s, DataFileReader& data, ScratchFile& raw,
                TextChannel& report, ColumnStatistics& statistics, PanelGrouping* panel, BlockRunner* runner,
                std::streamoff part_bytes, int* parts_taken) {
  const RawRecordShape shape{s.nvar, s.nalt};
  const std::size_t n = shape.length();
  std::vector<double> record(n, 0.0);
  ColumnStatisticsAccumulator accumulator(s, statistics);

  raw.Rewind();
  // With NREAD = -1 the samples are known only at the end of the file: the records
  // go to channel 1 first, and the statistics and listings come from there.
  const bool every_observation = settings.nread < 0;
  const int estimation_count = settings.nread - settings.npred;
  const int listed_predictions = std::min(settings.nprint, settings.npred);

  // With NREAD = -1 the persons are grouped as the lines are read, when the line is
  // known, over every observation: the first fault is kept and raised when the
  // estimation sample turns out to hold its observation (its check depended only on
  // the observations before it, all of them in the sample then).
  std::exception_ptr panel_fault;
  int panel_fault_index = -1;

  // Observation `index` (0-based, in file order) of a known sample counted and listed.
  const auto account = [&](std::span<const double> r, int index, int estimations) {
    if (index < estimations) {
      accumulator.Add(r);
      if (panel != nullptr && !every_observation) panel->Add(r, data.line_number(), index + 1);
      if (index == panel_fault_index) std::rethrow_exception(panel_fault);
      if (index < settings.nprint) WriteListingLine(report, index + 1, r);
    } else if (index - estimations < listed_predictions) {
      WriteListingLine(report, index - estimations + 1, r);
    }
  };
  // Before observation `index` is read: the prediction sample's listing starts.
  const auto prepare = [&](int index) {
    if (!every_observation && settings.npred != 0 && index == estimation_count && listed_predictions > 0) {
      WriteListingHeader(report, s, SampleKind::kPrediction);
    }
  };
  // A process that keeps a share of the records keeps those of its blocks of the
  // estimation sample, and the prediction sample's where it lists them.
  const RecordShare share = raw.share();
  if (every_observation && !share.whole()) {
    throw std::logic_error("a sample counted at the end of the data file is kept whole");
  }
  const auto take = [&](std::span<const double> r, int index) {
    if (share.whole() || (index < estimation_count ? share.Keeps(index) : share.predictions)) raw.Write(r);
    if (!every_observation) {
      account(r, index, estimation_count);
    } else if (panel != nullptr && !panel_fault) {
      try {
        panel->Add(r, data.line_number(), index + 1);
      } catch (const IoError&) {
        panel_fault = std::current_exception();
        panel_fault_index = index;
      }
    }
  };

  int taken = 0;
  if (parts_taken != nullptr) *parts_taken = 0;
  // Reads and takes the next observation from `data`; false when there is none to take.
  const auto take_next_read = [&]() {
    if (every_observation) {
      if (data.AtEnd()) return false;
      if (taken == kMostObservations) {
        throw IoError(ErrorPlace{"channel 7", data.file(), 0, 0},
                      "the data file holds more than " + std::to_string(taken) + " observations");
      }
      data.ReadObservation(s, record, "", taken + 1);
    } else {
      if (taken >= settings.nread) return false;
      prepare(taken);
      const bool estimation = taken < estimation_count;
      data.ReadObservation(s, record, estimation ? "estimation" : "prediction",
                           estimation ? taken + 1 : taken - estimation_count + 1);
    }
    BuildAssociatedDummies(s, record);
    take(record, taken);
    ++taken;
    return true;
  };

  if (!every_observation && settings.nprint > 0) WriteListingHeader(report, s, SampleKind::kEstimation);

  std::error_code no_size;
  const auto file_size = static_cast<std::streamoff>(std::filesystem::file_size(data.file(), no_size));
  // The persons of a panel are checked as the lines are read, to name the line of a fault.
  // Several processes (the ranks of an MPI run) each read some of the parts and all take every part.
  BlockExchange* const processes = runner != nullptr ? runner->sharing_processes() : nullptr;
  const bool in_parts = runner != nullptr && (runner->threads() > 1 || processes != nullptr) && panel == nullptr &&
                        data.ReadsInParts() &&
                        !no_size &&
                        data.body_offset() >= 0 && file_size >= data.body_offset() &&
                        (every_observation || settings.nread > 0);
  if (!in_parts) {
    while (take_next_read()) {
    }
  } else {
    PartPlan plan;
    plan.file = data.file();
    plan.declaration = data.declaration();
    plan.body = data.body_offset();
    plan.size = file_size;
    plan.part_bytes = std::max<std::streamoff>(part_bytes, 1);
    const std::streamoff parts = (plan.size - plan.body + plan.part_bytes - 1) / plan.part_bytes;
    plan.parts = static_cast<int>(std::min<std::streamoff>(parts, std::numeric_limits<int>::max() / 2));
    plan.part_bytes = plan.parts == 0 ? plan.part_bytes : (plan.size - plan.body + plan.parts - 1) / plan.parts;
    plan.record_length = n;
    {
      std::ifstream head_file(plan.file, std::ios::binary);
      plan.head.resize(static_cast<std::size_t>(plan.body));
      head_file.read(plan.head.data(), static_cast<std::streamsize>(plan.body));
      if (static_cast<std::size_t>(head_file.gcount()) != plan.head.size()) plan.parts = 0;
    }
    // The parts are read in waves; while the other threads read a wave, the calling
    // thread first takes the wave before (two banks of slots), then reads parts of
    // its own wave as they remain, so taking the records overlaps the reading.
    // With several processes, a wave holds the parts of all: process r reads
    // [r * own_parts, (r + 1) * own_parts) of it, and after the wave every process
    // receives the parts of the others.
    // The parts a process reads in a wave are the same number in every process, whatever
    // its threads.
    const int threads = runner->threads();
    const int own_parts = kPartsPerThreadInWave * (processes != nullptr ? runner->wave_width() : threads);
    const int rank = processes != nullptr ? processes->rank() : 0;
    const int wave_parts = own_parts * (processes != nullptr ? processes->ranks() : 1);
    std::vector<PartReading> slots(static_cast<std::size_t>(2 * wave_parts));
    for (int bank = 0; bank < 2; ++bank) {
      for (int i = rank * own_parts; i < (rank + 1) * own_parts; ++i) {
        slots[static_cast<std::size_t>(bank * wave_parts + i)].structure = s;
      }
    }
    std::vector<double> mine;      // this process's parts of a wave, described
    std::vector<double> received;  // every process's
    std::vector<std::size_t> received_counts;

    // In step: the next observation starts at byte `next_offset`, after line
    // `lines_before`, and the parts are taken as the threads read them. Out of
    // step: `data` reads on, one observation at a time.
    bool in_step = true;
    bool finished = false;
    std::streamoff next_offset = plan.body;
    long lines_before = data.head_lines();
    // Takes the observations of one part; false when no more are wanted.
    const auto take_part = [&](const PartReading& part) {
      const long part_last_line = lines_before + part.lines;
      if (in_step) {
        const bool usable = part.clean && part.begin == next_offset &&
                            (!part.trailing_blank || part.end == plan.size) &&
                            (!every_observation || part.count < kMostObservations - taken);
        if (usable) {
          for (int i = 0; i < part.count; ++i) {
            if (!every_observation && taken >= settings.nread) break;
            prepare(taken);
            take(std::span<const double>(part.values + static_cast<std::size_t>(i) * n, n), taken);
            ++taken;
          }
          next_offset = part.end;
          lines_before = part_last_line;
          if (parts_taken != nullptr) ++*parts_taken;
          return every_observation || taken < settings.nread;
        }
        data.Resume(next_offset, lines_before);
        in_step = false;
      }
      while (data.line_number() < part_last_line) {
        if (!take_next_read()) return false;
      }
      lines_before = part_last_line;
      if (data.line_number() == part_last_line) {
        in_step = true;
        next_offset = part.end;
      }
      return true;
    };
    const auto take_wave = [&](int bank, int count) {
      for (int i = 0; i < count && !finished; ++i) {
        finished = !take_part(slots[static_cast<std::size_t>(bank * wave_parts + i)]);
      }
    };

    int taken_bank = 0;
    int taken_count = 0;  // parts of the wave before, still to be taken
    std::atomic<int> next_part{0};
    for (int first = 0; first < plan.parts && !finished; first += wave_parts) {
      const int count = std::min(wave_parts, plan.parts - first);
      const int bank = (first / wave_parts) % 2;
      const int own_first = std::min(rank * own_parts, count);
      const int own_last = std::min(own_first + own_parts, count);
      next_part.store(own_first);
      runner->Run(threads, [&](int worker, int) {
        if (worker == 0) take_wave(taken_bank, taken_count);
        for (int i = next_part.fetch_add(1); i < own_last; i = next_part.fetch_add(1)) {
          ReadPart(plan, first + i, slots[static_cast<std::size_t>(bank * wave_parts + i)]);
        }
      });
      if (processes != nullptr) {
        mine.clear();
        for (int i = own_first; i < own_last; ++i) {
          AppendPart(slots[static_cast<std::size_t>(bank * wave_parts + i)], n, mine);
        }
        processes->ShareAll(mine, received, received_counts, nullptr, 0);
        // The others' parts, in the order of the processes; this process keeps its own.
        const double* in = received.data();
        for (int r = 0; r < processes->ranks(); ++r) {
          const int r_first = std::min(r * own_parts, count);
          const int r_last = std::min(r_first + own_parts, count);
          if (r == rank) {
            in += received_counts[static_cast<std::size_t>(r)];
            continue;
          }
          for (int i = r_first; i < r_last; ++i) {
            in = DescribedPart(in, n, slots[static_cast<std::size_t>(bank * wave_parts + i)]);
          }
        }
      }
      taken_bank = bank;
      taken_count = count;
    }
    take_wave(taken_bank, taken_count);
    if (!finished) {
      // Past the last part: the end of the file, or input that ends early.
      if (in_step) data.Resume(plan.size, lines_before);
      while (take_next_read()) {
      }
    }
  }

  const int read = every_observation ? taken : settings.nread;
  if (every_observation) {
    if (read == 0) {
      throw IoError(ErrorPlace{"channel 7", data.file(), data.line_number() + 1, 0},
                    "the file ends here, with no observation after its head (NREAD = -1 reads them all)");
    }
    if (settings.npred > read) {
      throw IoError(ErrorPlace{"channel 7", data.file(), 0, 0},
                    "NPRED = " + std::to_string(settings.npred) + " exceeds the " + std::to_string(read) +
                        " observations of the data file");
    }
    data.Close();
    raw.Rewind();
    const int estimations = read - settings.npred;
    if (settings.nprint > 0) WriteListingHeader(report, s, SampleKind::kEstimation);
    for (int index = 0; index < read; ++index) {
      if (index == estimations && settings.npred != 0 && listed_predictions > 0) {
        WriteListingHeader(report, s, SampleKind::kPrediction);
      }
      account(std::span<const double>(raw.ReadRequired(n, index, read), n), index, estimations);
    }
  } else {
    data.Close();
  }
  accumulator.Finish();
  return read;
}

}  // namespace choicefit
