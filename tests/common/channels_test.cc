// Text channels, scratch files and the starting-values file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/scratch_file.h"
#include "common/starting_values_file.h"
#include "common/text_channel.h"

namespace choicefit {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class ChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern has to
    // be a writable string, not a literal or c_str().
    std::string pattern = (fs::temp_directory_path() / "choicefit-common-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Joins with operator/, so the name must be relative: an absolute one would replace dir_ and
  // land outside the directory that TearDown removes.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Reads in binary so line ends are compared byte for byte. A file that cannot be opened yields
  // an empty string, the same as an empty file.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(ChannelsTest, TextChannelWritesLayoutsFreeFormAndRaw) {
  TextChannel channel("channel 8");
  EXPECT_FALSE(channel.is_open());
  channel.OpenForWriting(Path("table.tab"));
  // The layout gives one blank, "beta" right-aligned in five columns, 2 in three and 1.50 in six,
  // which makes "  beta  2  1.50". Put ends the record itself, as WriteFreeForm does, while
  // WriteRaw adds nothing and so is given its own line break.
  static const FieldLayout kLine("(1x,a5,i3,f6.2)");
  channel.Put(kLine, "beta", 2, 1.5);
  channel.WriteFreeForm(Values("x", 3));
  channel.WriteRaw("raw\n");
  channel.Close();
  EXPECT_EQ(Contents(Path("table.tab")), "  beta  2  1.50\n x 3\nraw\n");
  // Reopening overwrites from the start.
  channel.OpenForWriting(Path("table.tab"));
  channel.WriteRaw("new\n");
  channel.Close();
  EXPECT_EQ(Contents(Path("table.tab")), "new\n");
}

TEST_F(ChannelsTest, TextChannelFailuresNameChannelAndFile) {
  TextChannel channel("channel 9");
  try {
    channel.OpenForWriting(Path("missing/dir/file.txt"));
    // FAIL returns from the test instead of throwing, so the handler below sees only what the
    // channel throws.
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.place().channel, "channel 9");
    EXPECT_EQ(e.place().file, Path("missing/dir/file.txt"));
    EXPECT_NE(std::string(e.what()).find("cannot open the file for writing"), std::string::npos);
  }
  // The failed open leaves the channel closed, and writing to a closed channel throws instead of
  // dropping the text.
  EXPECT_THROW(channel.WriteRaw("x"), IoError);
  if (fs::exists("/dev/full")) {
    // A device is refused before anything is written: the rename that replaces a
    // file whole would replace the device itself (root may write in /dev).
    try {
      channel.OpenForWriting("/dev/full");
      FAIL() << "no error";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("channel 9 (file '/dev/full')"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST_F(ChannelsTest, ScratchFileRoundTripsRecordsAcrossBufferRefills) {
  const std::string tmpdir = dir_.string();
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  // The constructor picks its directory from TMPDIR, so the variable has to be set before this
  // line and can be cleared right after it.
  ScratchFile scratch(2);
  ::unsetenv("TMPDIR");
  // The file is unlinked at once: nothing is left in the directory.
  EXPECT_TRUE(fs::is_empty(dir_));
  // 3-double records: 1 MiB is not a multiple of 24 bytes, so records straddle refills.
  constexpr int kRecords = 200000;
  std::vector<double> record(3);
  // The second pass writes over the same file with the middle value raised by 1, so data left from
  // the first pass would show up as a mismatch. Each pass writes 200000 * 24 = 4800000 bytes, more
  // than four buffers of 1 MiB; one buffer holds 43690 records and two doubles of the next.
  for (int pass = 0; pass < 2; ++pass) {
    scratch.Rewind();
    for (int i = 0; i < kRecords; ++i) {
      record = {double(i), double(i) * 0.5 + pass, -double(i)};
      scratch.Write(record);
    }
    scratch.Rewind();
    for (int i = 0; i < kRecords; ++i) {
      const double* r = scratch.Read(3);
      // Fatal checks are used here so that a null is not dereferenced and one bad record does not
      // report thousands of failures. Exact comparison is sound because whole numbers and halves
      // of this size have exact double values.
      ASSERT_NE(r, nullptr) << i;
      ASSERT_EQ(r[0], double(i));
      ASSERT_EQ(r[1], double(i) * 0.5 + pass);
      ASSERT_EQ(r[2], -double(i));
    }
    // The end of the file on a record boundary is a null result, not an error; ending inside a
    // record throws.
    EXPECT_EQ(scratch.Read(3), nullptr);
  }
  // Rereading gives the same, and the copying form agrees.
  scratch.Rewind();
  std::vector<double> copy(3);
  ASSERT_TRUE(scratch.Read(copy));
  // Record 0 of the second pass is 0, 0 * 0.5 + 1 = 1 and -0.0, which compares equal to 0.
  EXPECT_EQ(copy, (std::vector<double>{0, 1, 0}));
  // A shorter rewrite truncates the old content.
  scratch.Rewind();
  scratch.Write(std::vector<double>{42, 43});
  scratch.Rewind();
  // Only the two new doubles may remain. If the old content were still behind them, the second
  // Read(2) would return it instead of null.
  const double* r = scratch.Read(2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 42);
  EXPECT_EQ(scratch.Read(2), nullptr);
}

TEST_F(ChannelsTest, ScratchFileInAMissingDirectoryIsAnError) {
  const std::string missing = Path("missing");
  ::setenv("TMPDIR", missing.c_str(), 1);
  // TMPDIR is cleared on both paths, because the environment belongs to the process and would
  // otherwise send later tests to the missing directory.
  try {
    ScratchFile scratch(3);
    ::unsetenv("TMPDIR");
    FAIL() << "no error";
  } catch (const IoError& e) {
    ::unsetenv("TMPDIR");
    EXPECT_EQ(e.place().channel, "channel 3");
    // rfind with position 0 can match only at the start, so this checks the directory prefix and
    // leaves the generated file name open.
    EXPECT_EQ(e.place().file.rfind(missing + "/", 0), 0u) << e.place().file;
    EXPECT_NE(std::string(e.what()).find("cannot create a scratch file"), std::string::npos);
  }
}

TEST_F(ChannelsTest, ScratchFilePartialRecordAndLargeRecords) {
  ScratchFile scratch(1);
  scratch.Rewind();
  scratch.Write(std::vector<double>{1, 2, 3});
  scratch.Rewind();
  // Three doubles are in the file. This read takes two, so the next one finds 8 of the 16 bytes it
  // needs.
  EXPECT_NE(scratch.Read(2), nullptr);
  try {
    scratch.Read(2);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.place().channel, "channel 1");
    EXPECT_NE(std::string(e.what()).find("ends inside a record"), std::string::npos);
  }
  // Records larger than the buffer pass through unchanged.
  std::vector<double> big(ScratchFile::kBufferBytes / sizeof(double) + 5);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = double(i);
  scratch.Rewind();
  // The single values on both sides of the big record show that reading it starts and stops at the
  // right place.
  scratch.Write(std::vector<double>{7});
  scratch.Write(big);
  scratch.Write(std::vector<double>{8});
  scratch.Rewind();
  EXPECT_EQ(*scratch.Read(1), 7);
  const double* b = scratch.Read(big.size());
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), b));
  EXPECT_EQ(*scratch.Read(1), 8);
  EXPECT_EQ(scratch.Read(1), nullptr);
}

TEST_F(ChannelsTest, StartingValuesRoundTripExactly) {
  const std::string name = Path("start.txt");
  StartingValuesFile file(name);
  EXPECT_FALSE(fs::exists(name));  // nothing is created before a record is written
  const std::vector<double> betas = {0.1, -1.0 / 3.0, 1e-300, 6.02214076e23, -0.0, 5e-324};
  file.Write(-1234.5678901234567, betas);
  // The caller sizes the vector before Read, and that size sets how many betas the record must
  // hold.
  double fzero = 0;
  std::vector<double> back(betas.size());
  file.Read(fzero, back);
  EXPECT_EQ(fzero, -1234.5678901234567);
  for (std::size_t i = 0; i < betas.size(); ++i) EXPECT_EQ(back[i], betas[i]) << i;
  // One record, one line; no temporary file left beside it.
  const std::string text = Contents(name);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  // A default-constructed iterator is the end, so the distance is the number of entries in the
  // directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ChannelsTest, StartingValuesErrors) {
  const std::string name = Path("start.txt");
  StartingValuesFile file(name);
  double fzero = 0;
  std::vector<double> betas(3);
  try {
    file.Read(fzero, betas);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "channel 4 (file '" + name + "'): cannot open the file for reading: No such file or directory");
  }
  // The temporary stream is destroyed at the end of the statement, so the file is closed and
  // complete before Read opens it.
  std::ofstream(name) << "";
  try {
    file.Read(fzero, betas);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "channel 4 (file '" + name +
                  "'): input ended while reading the starting values (fzero and 3 betas) (the "
                  "input is empty)");
  }
  // The slash ends the record early: -10.5, 1 and 2 are three values, where fzero and three betas
  // need four.
  std::ofstream(name) << " -10.5 1 2 /\n";
  try {
    file.Read(fzero, betas);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "channel 4 (file '" + name +
                  "'), line 1: the record ends after 3 of the 4 values of the starting values "
                  "(fzero and 3 betas)");
  }
  // Fields are counted from 1 with fzero as the first, so the x is field 3.
  std::ofstream(name) << " -10.5 1 x 3\n";
  try {
    file.Read(fzero, betas);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "channel 4 (file '" + name +
                  "'), line 1, field 3: expected a number in the starting values (fzero and 3 "
                  "betas), found 'x'");
  }
  // The constructor already refuses a name whose directory does not exist, before any read or
  // write.
  EXPECT_THROW(StartingValuesFile(Path("no/such/dir/start.txt")), IoError);
  EXPECT_THROW(StartingValuesFile(""), IoError);
}

TEST_F(ChannelsTest, StartingValuesWriteFailureLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string sub = Path("ro");
  fs::create_directory(sub);
  const std::string name = sub + "/start.txt";
  StartingValuesFile file(name);
  file.Write(-1.0, std::vector<double>{2.0});
  const std::string before = Contents(name);
  // Without write permission on the directory no entry can be created or renamed in it, though
  // start.txt itself could still be opened for writing. The throw below therefore depends on Write
  // replacing the file through a new entry.
  fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(file.Write(-5.0, std::vector<double>{6.0}), IoError);
  // Write permission has to come back before TearDown, which could not delete start.txt otherwise.
  fs::permissions(sub, fs::perms::owner_all);
  EXPECT_EQ(Contents(name), before);
}

// A run stages the record at its final entry and commits it only when it completes:
// a run that fails after staging leaves the old file and no temporary file.
TEST_F(ChannelsTest, StartingValuesStagedRecordReplacesTheFileOnlyOnCommit) {
  const std::string name = Path("start.txt");
  std::ofstream(name) << " -7.5 1.25\n";
  const std::string before = Contents(name);
  {
    StartingValuesFile file(name);
    file.Stage(-1.0, std::vector<double>{2.0});
    EXPECT_EQ(Contents(name), before);
    file.Stage(-3.0, std::vector<double>{4.0});  // a second staging replaces the first
    // The two entries are start.txt and one staged file, so the second staging left nothing behind
    // from the first.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  }
  // The block ended without Commit, so destroying the object discarded the staged record.
  EXPECT_EQ(Contents(name), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  StartingValuesFile file(name);
  file.Commit();  // nothing staged
  EXPECT_EQ(Contents(name), before);
  file.Stage(-3.0, std::vector<double>{4.0});
  file.Commit();
  double fzero = 0;
  std::vector<double> betas(1);
  file.Read(fzero, betas);
  EXPECT_EQ(fzero, -3.0);
  EXPECT_EQ(betas[0], 4.0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ChannelsTest, StartingValuesFailedReplaceLeavesNoTemporaryFile) {
  const std::string name = Path("start.txt");
  StartingValuesFile file(name);
  // The name now stands for a directory that is not empty: the rename fails.
  fs::remove(name);
  fs::create_directory(name);
  std::ofstream(name + "/keep") << "x";
  EXPECT_THROW(file.Write(-1.0, std::vector<double>{2.0}), IoError);
  // The iterator does not descend, so the one entry is the directory start.txt, and a leftover
  // temporary file would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_EQ(Contents(name + "/keep"), "x");
}

}  // namespace
}  // namespace choicefit
