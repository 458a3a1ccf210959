// A staged file replaces its target whole or not at all, and the set of a run's
// staged files removes what an interrupted run would leave.
#include "common/staged_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/io_error.h"
#include "common/staged_file_set.h"

namespace choicefit {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, removed with its contents afterwards. That lets
// the tests compare exact entry counts, so one stray temporary is enough to fail them.
class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
    // dir_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "choicefit-staged-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Counts files, symbolic links and subdirectories directly in dir_, without descending into
  // them.
  int Entries() const { return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(StagedFileTest, TheTargetChangesOnlyAtCommitAndKeepsItsPermissions) {
  const std::string target = Path("table.tab");
  // The unnamed stream closes at the end of the statement, so the old content is in the file
  // before anything is staged.
  std::ofstream(target) << "old\n";
  ::chmod(target.c_str(), 0640);
  StagedFile first(target, ErrorPlace{"channel 8", target, 0, 0});
  StagedFile second(target, ErrorPlace{"channel 8", target, 0, 0});
  std::fputs("first\n", first.stream());
  std::fputs("second\n", second.stream());
  first.Finish();
  EXPECT_EQ(Contents(target), "old\n");
  EXPECT_EQ(Entries(), 3);  // two temporaries of their own beside the target
  // Commits without a Finish of its own, and in the reverse of the creation order, so the final
  // content shows that commit order decides.
  second.Commit();
  first.Commit();  // the last to commit wins
  EXPECT_EQ(Contents(target), "first\n");
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // The mask drops the file type bits, leaving the mode to compare with the 0640 set above.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), 1);
  {
    // Leaves the scope with neither Finish nor Commit, so the destructor has to remove the
    // temporary.
    StagedFile dropped(target, ErrorPlace{"channel 8", target, 0, 0});
    std::fputs("dropped\n", dropped.stream());
  }
  EXPECT_EQ(Contents(target), "first\n");
  EXPECT_EQ(Entries(), 1);
}

// The data that does not reach the disk is an error naming the file; the target stays.
TEST_F(StagedFileTest, AWriteThatFailsLeavesTheTargetAndNoTemporary) {
  const std::string target = Path("UtilityIndex1.txt");
  std::ofstream(target) << "old\n";
  StagedFile file(target, ErrorPlace{"channel 9", target, 0, 0});
  rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // A soft limit can't exceed the hard one. Skipping here, before the signal and limit are
  // changed, leaves nothing to restore.
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 4096) GTEST_SKIP() << "file size limit too low";
  // By default SIGXFSZ ends the process; ignored, the oversized write fails with an error that the
  // code can report.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = before;
  // Only the soft limit drops, so the process may raise it again afterwards.
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string line(100, 'x');
  // 100 lines of 100 bytes make 10000, well past the 4096 allowed. The fputs results are ignored
  // because Finish has to report the loss.
  for (int i = 0; i < 100; ++i) std::fputs(line.c_str(), file.stream());
  try {
    file.Finish();
    // Unlike FAIL, this doesn't return from the test, so the limit and the handler are still
    // restored below.
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("channel 9 (file '" + target + "'): cannot write"), std::string::npos)
        << e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(Contents(target), "old\n");
  // The staged file is still in scope here, so the failed Finish itself must have removed the
  // temporary.
  EXPECT_EQ(Entries(), 1);
}

TEST_F(StagedFileTest, LeftoversGoOnlyWhenUnlockedRegularAndOfTheTarget) {
  const std::string target = Path("Results1.json");
  std::ofstream(Path("victim")) << "kept\n";
  std::ofstream(Path("Results1.json.choicefit-abcDE9")) << "leftover\n";
  // Five characters after the dash instead of six, so this isn't taken for a temporary.
  std::ofstream(Path("Results1.json.choicefit-abcDE")) << "other\n";
  std::ofstream(Path("Results2.json.choicefit-abcDE9")) << "other\n";
  // The name does fit the pattern; only being a link rather than a regular file spares it.
  fs::create_symlink("victim", Path("Results1.json.choicefit-link00"));
  StagedFile live(target, ErrorPlace{"results file", target, 0, 0});  // removes the leftover
  EXPECT_FALSE(fs::exists(Path("Results1.json.choicefit-abcDE9")));
  // The victim, the five-character name, the Results2 file, the link and the live temporary.
  EXPECT_EQ(Entries(), 5);
  // The live file's temporary is locked: another sweep leaves it.
  EXPECT_EQ(RemoveLeftoverTemporaries(target), 0);
  EXPECT_EQ(Entries(), 5);
  live.Commit();
  EXPECT_EQ(Contents(Path("victim")), "kept\n");
  EXPECT_TRUE(fs::is_symlink(Path("Results1.json.choicefit-link00")));
}

TEST_F(StagedFileTest, NoTemporaryForADirectoryOrAFolderThatIsNotThere) {
  fs::create_directory(Path("ElaPxUx1.txt"));
  for (const std::string& target : {Path("ElaPxUx1.txt"), Path("no/such/folder/file.txt")}) {
    try {
      StagedFile file(target, ErrorPlace{"channel 9", target, 0, 0});
      ADD_FAILURE() << "no error for " << target;
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot open the file for writing"), std::string::npos) << e.what();
    }
  }
  // Just the directory created above.
  EXPECT_EQ(Entries(), 1);
}

// Kept files move into place together; an interruption removes every temporary and
// the stale results, and nothing after a completed run.
TEST_F(StagedFileTest, TheSetCommitsKeptFilesAndAnInterruptionRemovesWhatAFailureWould) {
  {
    StagedFileSet files;
    for (const char* name : {"a.txt", "b.txt"}) {
      auto file = std::make_unique<StagedFile>(Path(name), ErrorPlace{"channel 9", Path(name), 0, 0}, &files);
      std::fputs(name, file->stream());
      file->Finish();
      // The set takes ownership, so the finished file outlives this loop pass and waits for
      // CommitKept.
      files.Keep(std::move(file));
    }
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    files.CommitKept();
    EXPECT_EQ(Contents(Path("a.txt")), "a.txt");
    EXPECT_EQ(Contents(Path("b.txt")), "b.txt");
    files.MarkCompleted();
    // False means there was nothing to abandon: after MarkCompleted the committed files stay.
    EXPECT_FALSE(files.Abandon());
  }
  EXPECT_EQ(Entries(), 2);

  std::ofstream(Path("Results1.json")) << "an earlier run's\n";
  // The statement runs in a child process, whose file changes the parent can check afterwards.
  // _exit skips destructors, so any cleanup seen is Abandon's work; code 3 means it returned true,
  // 4 false.
  EXPECT_EXIT(
      {
        StagedFileSet files;
        files.SetStaleResults({Path("Results1.json"), Path("Conditionals1.csv")});
        auto kept = std::make_unique<StagedFile>(Path("a.txt"), ErrorPlace{"channel 9", Path("a.txt"), 0, 0}, &files);
        kept->Finish();
        files.Keep(std::move(kept));
        StagedFile open(Path("b.txt"), ErrorPlace{"channel 9", Path("b.txt"), 0, 0}, &files);
        if (files.Abandon()) ::_exit(3);
        ::_exit(4);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_FALSE(fs::exists(Path("Results1.json")));
  // The child staged an empty a.txt, so a wrongly committed one would show up as empty content.
  EXPECT_EQ(Contents(Path("a.txt")), "a.txt");
  EXPECT_EQ(Entries(), 2);  // a.txt and b.txt as they were, no temporary
}

}  // namespace
}  // namespace choicefit
