// The data pass read in parts on several threads: the listing, the statistics, the
// records of channel 1 and every error are those of one thread, for every form of
// the file and for cuts that fall anywhere, inside a quoted field or an observation
// of several lines included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/block_runner.h"
#include "common/memory_exchange.h"
#include "common/io_error.h"
#include "common/record_share.h"
#include "common/scratch_file.h"
#include "model/data_file_reader.h"
#include "model/data_pass.h"
#include "model/model_definition_reader.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::CapturedReport;
using testing::JoinLines;
using testing::MemoryExchange;
using testing::SharedTable;
using testing::TempDirectory;

// What a pass leaves: the report's listing, the statistics, channel 1, or the error.
struct Outcome {
  std::string listing;
  ColumnStatistics statistics;
  std::vector<double> records;
  std::string error;
  int parts_taken = 0;
};

template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void ExpectSameOutcome(const Outcome& one, const Outcome& many) {
  EXPECT_EQ(many.error, one.error);
  EXPECT_EQ(many.listing, one.listing);
  EXPECT_EQ(many.records, one.records);
  const ColumnStatistics& a = one.statistics;
  const ColumnStatistics& b = many.statistics;
  EXPECT_EQ(b.nobs, a.nobs);
  EXPECT_EQ(b.full_choice_set_count, a.full_choice_set_count);
  EXPECT_EQ(b.choice_set_excess, a.choice_set_excess);
  EXPECT_EQ(b.availability_count, a.availability_count);
  EXPECT_EQ(b.null_count, a.null_count);
  for (const auto member : {&ColumnStatistics::column_sum, &ColumnStatistics::minimum, &ColumnStatistics::maximum,
                            &ColumnStatistics::column_mean, &ColumnStatistics::std_error,
                            &ColumnStatistics::elasticity_mean, &ColumnStatistics::nonzero_mean}) {
    EXPECT_TRUE(SameBits(a.*member, b.*member));
  }
  EXPECT_TRUE(SameBits(a.choice_field_sum, b.choice_field_sum));
  EXPECT_TRUE(SameBits(a.available_share, b.available_share));
}

// Two model alternatives over three choice fields: a constant, a generic cost and an
// income column, as the data pass's other tests use them.
class DataPassInParts : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.nvax = 3;
    settings_.nalt = 3;
    settings_.ndv = 2;
    settings_.nprint = 4;
    s_.nvax = 3;
    s_.nalt = 3;
    s_.nvar = 3;
    s_.ndv = 2;
    s_.niv = 3;
    s_.ngv = 1;
    s_.nsv = {1, 1};
    s_.alternative_code = {3, 1};
    s_.variable[0] = {1, 2, 0};
    s_.variable[1] = {0, 2, 3};
    s_.socio_economic_variables = {3};
    DeriveStructureValues(s_);
    LinkAssociatedDummies(s_);
  }

  // runner null: one thread. The report goes to `report_dir`, by default the test's folder.
  // `share`: the records channel 1 keeps.
  Outcome Run(const std::string& file, int nread, int npred, BlockRunner* runner, std::streamoff part_bytes,
              const TempDirectory* report_dir = nullptr, RecordShare share = {}) {
    RunSettings settings = settings_;
    settings.nread = nread;
    settings.npred = npred;
    Outcome outcome;
    CapturedReport report(report_dir != nullptr ? *report_dir : dir_);
    ScratchFile raw(1);
    raw.HoldShare(share);
    try {
      DataFileReader data(file);
      ModelStructure s = s_;
      data.ReadHead(s);
      RunDataPass(settings, s, data, raw, report.channel, outcome.statistics, nullptr, runner, part_bytes,
                  &outcome.parts_taken);
      raw.Rewind();
      for (std::vector<double> record(6); raw.Read(record);) {
        outcome.records.insert(outcome.records.end(), record.begin(), record.end());
      }
    } catch (const IoError& error) {
      outcome.error = error.what();
    }
    outcome.listing = report.Text();
    return outcome;
  }

  // Every thread count and cut size against one thread; returns the one-thread outcome
  // and the most parts any of them took as read.
  Outcome ExpectSameForAnyThreads(const std::string& name, const std::string& text, int nread, int npred,
                                  int* most_parts_taken = nullptr) {
    SCOPED_TRACE(name + " NREAD=" + std::to_string(nread));
    const std::string file = dir_.Write(name, text);
    const Outcome one = Run(file, nread, npred, nullptr, kDataPartBytes);
    int most = 0;
    for (const int threads : {2, 3, 8}) {
      BlockRunner runner(threads);
      for (const std::streamoff part_bytes : {1, 5, 16, 40, 1 << 20}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + ", parts of " + std::to_string(part_bytes) + " bytes");
        const Outcome many = Run(file, nread, npred, &runner, part_bytes);
        ExpectSameOutcome(one, many);
        most = std::max(most, many.parts_taken);
      }
    }
    // Processes (played by threads, each with its own runner, report and channel 1)
    // that divide the parts among them: every one takes all parts, as one thread.
    for (const int ranks : {2, 3}) {
      for (const int threads : {1, 2}) {
        for (const std::streamoff part_bytes : {1, 16, 1 << 20}) {
          SCOPED_TRACE(std::to_string(ranks) + " processes of " + std::to_string(threads) + " threads, parts of " +
                       std::to_string(part_bytes) + " bytes");
          SharedTable table(ranks);
          std::vector<Outcome> outcomes(static_cast<std::size_t>(ranks));
          std::vector<int> exchanges(static_cast<std::size_t>(ranks));
          {
            std::vector<std::jthread> processes;
            for (int rank = 0; rank < ranks; ++rank) {
              processes.emplace_back([&, rank] {
                TempDirectory own;
                MemoryExchange exchange(rank, ranks, table);
                BlockRunner runner(threads);
                runner.ShareBlocksWith(&exchange);
                outcomes[static_cast<std::size_t>(rank)] = Run(file, nread, npred, &runner, part_bytes, &own);
                exchanges[static_cast<std::size_t>(rank)] = exchange.exchanges;
              });
            }
          }
          for (int rank = 0; rank < ranks; ++rank) {
            SCOPED_TRACE("process " + std::to_string(rank));
            ExpectSameOutcome(one, outcomes[static_cast<std::size_t>(rank)]);
            most = std::max(most, outcomes[static_cast<std::size_t>(rank)].parts_taken);
            EXPECT_EQ(exchanges[static_cast<std::size_t>(rank)], exchanges[0]);
          }
          EXPECT_GT(exchanges[0], 0) << "the processes never shared their parts";
        }
      }
    }
    if (most_parts_taken != nullptr) *most_parts_taken = most;
    return one;
  }

  TempDirectory dir_;
  RunSettings settings_;
  ModelStructure s_;
};

const std::vector<std::string> kRows = {"1,40,10,0,0,1", "1,0,0,1,-1,0",  "1,60.5,20,-1,0,1", "1,20,0,1,0,0",
                                        "1,0,30,-1,1,0", "1,500,5,0,1,0", "1,700.25,7,1,0,0"};
const std::vector<std::string> kNames = {"CONST     COST      INCOME", "FIRST     SECOND    THIRD"};

// Files that read without an error, in every form: NREAD = 7 with a prediction
// sample, NREAD = 5 that leaves lines unread, and NREAD = -1.
TEST_F(DataPassInParts, EveryFormGivesTheOneThreadPass) {
  std::vector<std::string> table = {"CONST,COST,\"INCOME\",FIRST,SECOND,THIRD"};
  std::vector<std::string> one_line = {"(3f8.2,3f3.0)", kNames[0], kNames[1]};
  std::vector<std::string> two_lines = {"(3f8.2/3f3.0)", kNames[0], kNames[1]};
  std::vector<std::string> free_form = {"*", kNames[0], kNames[1]};
  int row_number = 0;
  for (const std::string& row : kRows) {
    // Quoted fields with the delimiter inside would be text; quoted numbers are numbers.
    table.push_back(row_number % 2 == 0 ? "\"" + row.substr(0, 1) + "\"" + row.substr(1) : row);
    double v[6];
    std::sscanf(row.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    char fields[64];
    std::snprintf(fields, sizeof fields, "%8.2f%8.2f%8.2f", v[0], v[1], v[2]);
    char choices[16];
    std::snprintf(choices, sizeof choices, "%3.0f%3.0f%3.0f", v[3], v[4], v[5]);
    one_line.push_back(std::string(fields) + choices);
    two_lines.push_back(fields);
    two_lines.push_back(choices);
    // Free form: an observation over one, two or three lines, blank lines between.
    const auto second_comma = row.find(',', row.find(',') + 1);
    const std::string spaced = row.substr(0, second_comma) + "\n" + row.substr(second_comma + 1);
    free_form.push_back(row_number % 3 == 0 ? row : row_number % 3 == 1 ? spaced : "\n" + spaced + "\n");
    ++row_number;
  }
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"table.csv", JoinLines(table) + "\n\n"},
           {"one_line.dat", JoinLines(one_line)},
           {"two_lines.dat", JoinLines(two_lines) + "  \n"},
           {"free.dat", JoinLines(free_form) + "\n"},
           {"no_final_break.csv", JoinLines(table).substr(0, JoinLines(table).size() - 1)}}) {
    int parts_taken = 0;
    const Outcome seven = ExpectSameForAnyThreads(name, text, 7, 2, &parts_taken);
    EXPECT_EQ(seven.error, "");
    EXPECT_EQ(seven.statistics.nobs, 5);
    EXPECT_EQ(seven.records.size(), 7u * 6);
    EXPECT_GT(parts_taken, 1) << name << ": the threads' parts were never taken";
    EXPECT_EQ(ExpectSameForAnyThreads(name, text, 5, 0).statistics.nobs, 5);
    const Outcome every = ExpectSameForAnyThreads(name, text, -1, 2);
    EXPECT_EQ(every.error, "");
    EXPECT_EQ(every.records, seven.records);
  }
}

// A process of a run shared by several, keeping the records of the blocks dealt to it
// alone, writes those of the estimation sample, and the prediction sample's when it
// lists them, in order, and takes every observation into the statistics and the
// listing as one process does.
TEST_F(DataPassInParts, AProcessKeepsItsBlocksRecordsAlone) {
  const int n = 3 * kObservationsPerBlock + 10;
  const int npred = 4;
  std::vector<std::string> rows = {"CONST,COST,INCOME,FIRST,SECOND,THIRD"};
  for (int t = 0; t < n; ++t) rows.push_back("1," + std::to_string(t) + "," + std::to_string(t % 7) + ",0,1,0");
  const std::string file = dir_.Write("blocks.csv", JoinLines(rows) + "\n");
  const Outcome one = Run(file, n, npred, nullptr, kDataPartBytes);
  ASSERT_EQ(one.error, "");
  ASSERT_EQ(one.records.size(), static_cast<std::size_t>(n) * 6);
  for (const int ranks : {2, 3}) {
    std::vector<Outcome> outcomes(static_cast<std::size_t>(ranks));
    testing::RunOnRanks(ranks, 2, [&](int rank, BlockRunner& runner) {
      TempDirectory own;
      outcomes[static_cast<std::size_t>(rank)] =
          Run(file, n, npred, &runner, 1 << 14, &own, RecordShare{ranks, rank, rank == 0});
    });
    for (int rank = 0; rank < ranks; ++rank) {
      SCOPED_TRACE(std::to_string(ranks) + " processes, process " + std::to_string(rank));
      Outcome expected = one;
      expected.records.clear();
      for (int t = 0; t < n; ++t) {
        // Rank 0 lists the predictions, and keeps their records.
        if (t < n - npred ? t / kObservationsPerBlock % ranks != rank : rank != 0) continue;
        const auto at = one.records.begin() + static_cast<long>(t) * 6;
        expected.records.insert(expected.records.end(), at, at + 6);
      }
      ASSERT_FALSE(expected.records.empty());
      ExpectSameOutcome(expected, outcomes[static_cast<std::size_t>(rank)]);
    }
  }
}

// Failures anywhere give the message of one thread: the earliest line's.
TEST_F(DataPassInParts, ErrorsAreThoseOfOneThread) {
  std::vector<std::string> rows = kRows;
  for (int copy = 0; copy < 3; ++copy) rows.insert(rows.end(), kRows.begin(), kRows.end());  // 28 rows
  const auto table = [&](std::vector<std::string> body) {
    body.insert(body.begin(), "CONST,COST,INCOME,FIRST,SECOND,THIRD");
    return JoinLines(body);
  };
  std::vector<std::string> late_bad = rows;
  late_bad[25] = "1,4O,10,0,0,1";  // the letter O
  std::vector<std::string> two_bad = rows;
  two_bad[20] = "1,x,10,0,0,1";
  two_bad[26] = "1,y,10,0,0,1";
  std::vector<std::string> open_quote = rows;
  open_quote[22] = "1,\"40";  // a quote that a later line would close
  open_quote[23] = "\",10,0,0,1";
  std::vector<std::string> inner_blank = rows;
  inner_blank[18] = "";
  std::vector<std::string> free_form = {"*", kNames[0], kNames[1]};
  for (const std::string& row : rows) {
    const auto second_comma = row.find(',', row.find(',') + 1);
    free_form.push_back(row.substr(0, second_comma) + "\n" + row.substr(second_comma + 1));
  }
  free_form.back() = "1,70";  // the last observation ends early

  struct Case {
    const char* name;
    std::string text;
    int nread;
    int npred;
  };
  for (const Case& c : std::vector<Case>{{"late_bad.csv", table(late_bad), 28, 3},
                                         {"late_bad_every.csv", table(late_bad), -1, 0},
                                         {"two_bad.csv", table(two_bad), -1, 0},
                                         {"open_quote.csv", table(open_quote), 28, 0},
                                         {"inner_blank.csv", table(inner_blank), -1, 0},
                                         {"too_few.csv", table(rows), 30, 0},
                                         {"free_short.dat", JoinLines(free_form), -1, 0},
                                         {"blank_only.csv", table({"", "  "}), -1, 0}}) {
    const Outcome one = ExpectSameForAnyThreads(c.name, c.text, c.nread, c.npred);
    EXPECT_NE(one.error, "") << c.name;
  }
  // The first of two bad fields is the one reported.
  const Outcome two = ExpectSameForAnyThreads("two_bad_again.csv", table(two_bad), -1, 0);
  EXPECT_NE(two.error.find("line 22"), std::string::npos) << two.error;
}

}  // namespace
}  // namespace choicefit
