// Scratch channels read through the mapped window and through the buffer: records that
// straddle windows, records larger than a window, the end of the data and a partial
// record.
#include "common/scratch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/io_error.h"

namespace choicefit {
namespace {

class ScratchFileReads : public ::testing::TestWithParam<ScratchFile::Reads> {};

TEST_P(ScratchFileReads, RecordsComeBackWholeWhereverTheyLie) {
  ScratchFile scratch(2, GetParam());
  // 5-double records over more than three windows and buffers: 40 bytes divide
  // neither, so records straddle every boundary.
  const std::size_t span = std::max(ScratchFile::kWindowBytes, ScratchFile::kBufferBytes);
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

  // A record longer than a window and the buffer, between two short ones, then a file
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

// The leading parts kept beside the records come back on their own, across windows,
// and a rewrite replaces both files.
TEST_P(ScratchFileReads, LeadingPartsComeBackBesideTheRecords) {
  ScratchFile scratch(2, GetParam());
  scratch.Rewind();
  scratch.KeepLeadingPart(2);
  EXPECT_EQ(scratch.leading_part(), 2u);
  const int records = static_cast<int>(3 * ScratchFile::kWindowBytes / 16 + 5);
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

INSTANTIATE_TEST_SUITE_P(Both, ScratchFileReads,
                         ::testing::Values(ScratchFile::Reads::kMapped, ScratchFile::Reads::kBuffered),
                         [](const ::testing::TestParamInfo<ScratchFile::Reads>& info) {
                           return std::string(info.param == ScratchFile::Reads::kMapped ? "Mapped" : "Buffered");
                         });

}  // namespace
}  // namespace choicefit
