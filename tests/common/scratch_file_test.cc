// Scratch channels read through the mapped window and through the buffer: records that
// straddle the stretches of the window and the buffer's fills, records larger than
// either, the end of the data and a partial record, and the window's pages let go as
// the reads move on.
#include "common/scratch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/io_error.h"
#include "common/record_share.h"

namespace choicefit {
namespace {

class ScratchFileReads : public ::testing::TestWithParam<ScratchFile::Reads> {};

TEST_P(ScratchFileReads, RecordsComeBackWholeWhereverTheyLie) {
  ScratchFile scratch(2, GetParam());
  // 5-double records over more than three stretches and buffers: 40 bytes divide
  // neither, so records straddle every boundary.
  const std::size_t span = std::max(ScratchFile::kStretchBytes, ScratchFile::kBufferBytes);
  const int records = static_cast<int>(3 * span / 40 + 17);
  const auto value = [](int i, int m) { return i * 10.0 + m; };
  scratch.Rewind();
  std::vector<double> record(5);
  for (int i = 0; i < records; ++i) {
    for (int m = 0; m < 5; ++m) record[static_cast<std::size_t>(m)] = value(i, m);
    scratch.Write(record);
  }
  // Reading right after writing starts at the end of the data.
  EXPECT_EQ(scratch.Read(5), nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    scratch.Rewind();
    for (int i = 0; i < records; ++i) {
      const double* r = scratch.Read(5);
      ASSERT_NE(r, nullptr) << "record " << i;
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(r) % alignof(double), 0u);
      for (int m = 0; m < 5; ++m) ASSERT_EQ(r[m], value(i, m)) << "record " << i << ", value " << m;
    }
    EXPECT_EQ(scratch.Read(5), nullptr);
  }

  // A record longer than a stretch and the buffer, between two short ones, then a file
  // that ends inside a record.
  std::vector<double> big(span / sizeof(double) * 2 + 3);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = -static_cast<double>(i);
  scratch.Rewind();
  scratch.Write(std::vector<double>{7});
  scratch.Write(big);
  scratch.Write(std::vector<double>{8, 9});
  scratch.Rewind();
  EXPECT_EQ(*scratch.Read(1), 7);
  const double* b = scratch.Read(big.size());
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), b));
  try {
    scratch.Read(3);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.place().channel, "channel 2");
    EXPECT_NE(std::string(e.what()).find("ends inside a record (16 bytes left, a record has 24)"), std::string::npos)
        << e.what();
  }
}

// The leading parts kept beside the records come back on their own, across stretches,
// and a rewrite replaces both files.
TEST_P(ScratchFileReads, LeadingPartsComeBackBesideTheRecords) {
  ScratchFile scratch(2, GetParam());
  scratch.Rewind();
  scratch.KeepLeadingPart(2);
  EXPECT_EQ(scratch.leading_part(), 2u);
  const int records = static_cast<int>(3 * ScratchFile::kStretchBytes / 16 + 5);
  for (int i = 0; i < records; ++i) scratch.Write(std::vector<double>{double(i), -double(i), 0.5, 7});
  scratch.Rewind();
  for (int i = 0; i < records; ++i) {
    const double* r = scratch.ReadLeadingPart();
    ASSERT_NE(r, nullptr) << "record " << i;
    ASSERT_EQ(r[0], double(i));
    ASSERT_EQ(r[1], -double(i));
  }
  EXPECT_EQ(scratch.ReadLeadingPart(), nullptr);
  scratch.Rewind();
  for (int i = 0; i < records; ++i) {
    const double* r = scratch.Read(4);
    ASSERT_NE(r, nullptr) << "record " << i;
    ASSERT_EQ(r[0], double(i));
    ASSERT_EQ(r[3], 7.0);
  }
  EXPECT_EQ(scratch.Read(4), nullptr);

  scratch.Rewind();
  scratch.Write(std::vector<double>{3, 4, 5});
  scratch.Rewind();
  const double* r = scratch.ReadLeadingPart();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[1], 4.0);
  EXPECT_EQ(scratch.ReadLeadingPart(), nullptr);
  scratch.Rewind();
  r = scratch.Read(3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[2], 5.0);
  EXPECT_EQ(scratch.Read(3), nullptr);  // nothing of the longer old content is left
  // A record shorter than the leading part is a programming error.
  scratch.Rewind();
  EXPECT_THROW(scratch.Write(std::vector<double>{1}), std::logic_error);
}

// Blocks read by several threads at once, in place or copied: every record whole and
// right, a block that runs past the end of the data cut to its whole records, and a
// rewrite (shorter, other values) seen by the views after the next rewind.
TEST_P(ScratchFileReads, ViewsFromSeveralThreadsSeeTheRecordsAndTheirEnd) {
  ScratchFile scratch(2, GetParam());
  constexpr std::size_t kLength = 37;  // doubles; records straddle pages
  constexpr std::size_t kBlock = 1000;
  const std::size_t records = 3 * ScratchFile::kStretchBytes / (kLength * sizeof(double)) + 11;
  const auto value = [](std::size_t i, std::size_t m, double offset) { return i * 100.0 + m + offset; };
  const auto write_all = [&](std::size_t count, double offset) {
    scratch.Rewind();
    std::vector<double> record(kLength);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t m = 0; m < kLength; ++m) record[m] = value(i, m, offset);
      scratch.Write(record);
    }
    scratch.Rewind();
  };
  write_all(records, 0);
  const std::size_t blocks = (records + kBlock - 1) / kBlock;
  std::vector<int> wrong(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::vector<double> buffer(kBlock * kLength);
      for (std::size_t b = static_cast<std::size_t>(t); b < blocks; b += 2) {
        ScratchFile::RecordView view;
        scratch.ViewRecordsAt(b * kBlock, kBlock, kLength, buffer.data(), view);
        if (view.count() != std::min(kBlock, records - b * kBlock)) ++wrong[static_cast<std::size_t>(t)];
        for (std::size_t i = 0; i < view.count(); ++i) {
          for (std::size_t m = 0; m < kLength; ++m) {
            if (view.records()[i * kLength + m] != value(b * kBlock + i, m, 0)) ++wrong[static_cast<std::size_t>(t)];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong[0] + wrong[1], 0);

  std::vector<double> buffer(kBlock * kLength);
  ScratchFile::RecordView view;
  scratch.ViewRecordsAt(records - 3, kBlock, kLength, buffer.data(), view);
  ASSERT_EQ(view.count(), 3u);
  EXPECT_EQ(view.records()[2 * kLength + 1], value(records - 1, 1, 0));
  scratch.ViewRecordsAt(records, kBlock, kLength, buffer.data(), view);
  EXPECT_EQ(view.count(), 0u);
  view.Release();

  write_all(5, 0.5);
  scratch.ViewRecordsAt(0, kBlock, kLength, buffer.data(), view);
  ASSERT_EQ(view.count(), 5u);
  EXPECT_EQ(view.records()[4 * kLength + 36], value(4, 36, 0.5));
  view.Release();
}

// A file that holds a share of the records (blocks 1, 4, 7, ... of three processes'):
// reads by observation number find each block's records, in place and copied, with
// the leading parts, and a record the file does not keep is refused.
TEST_P(ScratchFileReads, AShareOfTheRecordsIsFoundByObservationNumber) {
  ScratchFile scratch(2, GetParam());
  const RecordShare share{3, 1};
  scratch.HoldShare(share);
  scratch.KeepLeadingPart(2);
  constexpr std::size_t kLength = 5;
  const long observations = 7 * kObservationsPerBlock + 100;  // the share's last block is short
  std::vector<double> record(kLength);
  for (long t = 0; t < observations; ++t) {
    if (!share.Keeps(t)) continue;
    for (std::size_t m = 0; m < kLength; ++m) record[m] = static_cast<double>(t) * 10 + static_cast<double>(m);
    scratch.Write(record);
  }
  record.assign(kLength, -1.0);  // a record after the estimation sample's
  scratch.Write(record);
  scratch.Rewind();
  std::vector<double> buffer(kObservationsPerBlock * kLength);
  for (const int block : {1, 4, 7}) {
    const std::size_t first = static_cast<std::size_t>(block) * kObservationsPerBlock;
    const std::size_t expected = std::min<std::size_t>(kObservationsPerBlock, observations - first);
    ScratchFile::RecordView view;
    scratch.ViewRecordsAt(first + 3, expected - 3, kLength, buffer.data(), view);
    ASSERT_EQ(view.count(), expected - 3) << block;
    EXPECT_EQ(view.records()[0], static_cast<double>(first + 3) * 10);
    EXPECT_EQ(view.records()[(expected - 4) * kLength + 4], static_cast<double>(first + expected - 1) * 10 + 4);
    view.Release();
    std::vector<double> leading(kObservationsPerBlock * 2);
    ASSERT_EQ(scratch.leading().ReadRecordsAt(first, expected, 2, leading.data()), expected);
    EXPECT_EQ(leading[2 * expected - 1], static_cast<double>(first + expected - 1) * 10 + 1);
  }
  ScratchFile::RecordView view;
  // Block 2 is another process's; a read may not run into the next block.
  EXPECT_THROW(scratch.ViewRecordsAt(2 * kObservationsPerBlock, 10, kLength, buffer.data(), view), std::logic_error);
  EXPECT_THROW(scratch.ReadRecordsAt(kObservationsPerBlock + 10, kObservationsPerBlock, kLength, buffer.data()),
               std::logic_error);
  // After the estimation sample: the record that follows the share's last.
  view.Release();
  scratch.RewindTo(static_cast<std::size_t>(observations), kLength);
  const double* after = scratch.Read(kLength);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after[0], -1.0);
  EXPECT_EQ(share.KeptBefore(static_cast<std::size_t>(observations)), 2 * kObservationsPerBlock + 100u);
  EXPECT_EQ(share.KeptBefore(2 * kObservationsPerBlock + 5), kObservationsPerBlock + 0u);
  EXPECT_EQ(share.KeptBefore(kObservationsPerBlock + 5), 5u);
}

// The pages of the file that count as the program's memory while it reads.
std::size_t ResidentFileBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssFile:", 0) == 0) return std::stoul(line.substr(8)) * 1024;
  }
  return 0;
}

// Passes over a file of many stretches: the mapped pages are let go as the reads move
// on, so what the program holds stays within a few stretches, pass after pass, and
// within a block or two when blocks are viewed in place; and a rewrite of the file
// after reads is what the next reads see.
TEST(ScratchFileMapped, HoldsAFewStretchesOfAFileOfManyAndSeesARewrite) {
  ScratchFile scratch(2);
  constexpr std::size_t kLength = 37;  // doubles; divides no stretch
  const std::size_t records = 16 * ScratchFile::kStretchBytes / (kLength * sizeof(double));
  std::vector<double> record(kLength);
  const auto write_all = [&](double offset) {
    scratch.Rewind();
    for (std::size_t i = 0; i < records; ++i) {
      record.assign(kLength, static_cast<double>(i) + offset);
      scratch.Write(record);
    }
  };
  write_all(0);
  for (int pass = 0; pass < 3; ++pass) {
    scratch.Rewind();
    const std::size_t before = ResidentFileBytes();
    std::size_t most = before;
    for (std::size_t i = 0; i < records; ++i) {
      const double* r = scratch.Read(kLength);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r[kLength - 1], static_cast<double>(i));
      if (i % 1000 == 0) most = std::max(most, ResidentFileBytes());
    }
    EXPECT_EQ(scratch.Read(kLength), nullptr);
    EXPECT_LE(most, before + 3 * ScratchFile::kStretchBytes) << "pass " << pass;
  }
  // Blocks viewed one after another in place: each view lets its pages go, those the
  // system mapped in beside them included. Small blocks, so that pages left behind by
  // each would add up to far more than the bound.
  scratch.Rewind();
  const std::size_t before = ResidentFileBytes();
  std::size_t most = before;
  constexpr std::size_t kBlock = 100;
  std::vector<double> buffer(kBlock * kLength);
  for (std::size_t first = 0; first < records; first += kBlock) {
    ScratchFile::RecordView view;
    scratch.ViewRecordsAt(first, kBlock, kLength, buffer.data(), view);
    ASSERT_EQ(view.count(), std::min(kBlock, records - first));
    ASSERT_NE(view.records(), buffer.data()) << "copied, not viewed in place";
    ASSERT_EQ(view.records()[(view.count() - 1) * kLength], static_cast<double>(first + view.count() - 1));
    most = std::max(most, ResidentFileBytes());
  }
  EXPECT_LE(most, before + (std::size_t{1} << 20));

  // One view kept from each block to the next holds a few megabytes at most, and
  // nothing once let go.
  most = before;
  {
    ScratchFile::RecordView kept;
    for (std::size_t first = 0; first < records; first += kBlock) {
      scratch.ViewRecordsAt(first, kBlock, kLength, buffer.data(), kept);
      ASSERT_EQ(kept.count(), std::min(kBlock, records - first));
      ASSERT_EQ(kept.records()[0], static_cast<double>(first));
      most = std::max(most, ResidentFileBytes());
    }
    EXPECT_GE(most, before + ScratchFile::RecordView::kHeldBytes / 2) << "the view held nothing";
    EXPECT_LE(most, before + ScratchFile::RecordView::kHeldBytes + (std::size_t{4} << 20));
  }
  EXPECT_LE(ResidentFileBytes(), before + (std::size_t{1} << 20));

  write_all(0.5);
  scratch.Rewind();
  for (std::size_t i = 0; i < records; ++i) {
    const double* r = scratch.Read(kLength);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r[0], static_cast<double>(i) + 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, ScratchFileReads,
                         ::testing::Values(ScratchFile::Reads::kMapped, ScratchFile::Reads::kBuffered),
                         [](const ::testing::TestParamInfo<ScratchFile::Reads>& info) {
                           return std::string(info.param == ScratchFile::Reads::kMapped ? "Mapped" : "Buffered");
                         });

}  // namespace
}  // namespace choicefit
