// The record is written to a temporary file in the same directory and renamed
// over the old one: a rename within a directory is atomic, so a run that dies
// while writing leaves either the old record or the new one, never a torn file.
#include "common/starting_values_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>
#include <utility>

#include "common/field_layout.h"
#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"

namespace choicefit {

namespace {

constexpr const char* kChannel = "channel 4";

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void Fail(const std::string& file, const std::string& detail) {
  throw IoError(ErrorPlace{kChannel, file, 0, 0}, detail);
}

// Loops because write(2) may take only part of the text: if 100 of 250 bytes go out, the next call
// starts at byte 100. An interrupted call is retried. On false, errno still holds the cause, which
// the caller puts in its message.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StartingValuesFile::StartingValuesFile(std::string name) : name_(std::move(name)) {
  if (name_.empty()) Fail(name_, "no file name was given for the starting values");
  // Without O_TRUNC an existing record survives this check; a missing file is created empty.
  const int fd = ::open(name_.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) Fail(name_, "cannot open the file for reading and writing: " + Reason(errno));
  ::close(fd);
}

void StartingValuesFile::Read(double& fzero, std::span<double> betas) const {
  // A failed stream open need not set errno, so a stale value from an earlier call would otherwise
  // be reported as the cause.
  errno = 0;
  std::ifstream in(name_, std::ios::binary);
  if (!in) {
    Fail(name_, "cannot open the file for reading" +
                    (errno != 0 ? ": " + Reason(errno) : std::string()));
  }
  LineReader lines(in, kChannel, name_);
  FreeFormReader reader(lines);
  const std::string what = "the starting values (fzero and " + std::to_string(betas.size()) +
                           (betas.size() == 1 ? " beta)" : " betas)");
  reader.BeginList(what);
  // `found` counts fzero too: with 3 betas, running out at betas[1] reports 2 of 4 values.
  const auto short_record = [&](std::size_t found) {
    lines.Fail("the record ends after " + std::to_string(found) + " of the " +
               std::to_string(betas.size() + 1) + " values of " + what);
  };
  double value = 0;
  if (!reader.Read(value)) short_record(0);
  fzero = value;
  // Values are stored as they are read, so a failure midway leaves fzero and the earlier betas
  // already overwritten.
  for (std::size_t i = 0; i < betas.size(); ++i) {
    if (!reader.Read(value)) short_record(i + 1);
    betas[i] = value;
  }
  reader.EndList();
}

// A record staged but never committed is dropped here, and the target keeps its old content.
StartingValuesFile::~StartingValuesFile() { Discard(); }

void StartingValuesFile::Discard() {
  if (!staged_.empty()) ::unlink(staged_.c_str());
  staged_.clear();
}

void StartingValuesFile::Write(double fzero, std::span<const double> betas) {
  Stage(fzero, betas);
  Commit();
}

// Prepares the new record completely without touching the target; Commit then only has to rename.
// Staging again first removes the previous temporary file, so at most one is pending.
void StartingValuesFile::Stage(double fzero, std::span<const double> betas) {
  Discard();
  std::string record;
  FormatFreeForm(Values(fzero, betas), record);

  // The temporary file sits beside the target so that the rename stays within
  // one file system.
  std::string temporary = name_ + ".XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    Fail(name_, "cannot create a temporary file beside the file to replace it: " + Reason(errno));
  }
  temporary.assign(pattern.data());
  const auto abandon = [&](const std::string& detail) {
    // Saved first, since close and unlink may change errno.
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    Fail(name_, detail + ": " + Reason(error));
  };
  // Keep the permissions of the file being replaced (mkstemp makes it private).
  struct stat existing {};
  // The mask drops the file type bits: 0100640 becomes 0640.
  const mode_t mode = ::stat(name_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  if (::fchmod(fd, mode) != 0) abandon("cannot set the permissions of the new file");
  if (!WriteAll(fd, record)) abandon("cannot write the starting values");
  // The data must reach the disk before the rename, or a system crash could leave the new name on
  // an incomplete file.
  if (::fsync(fd) != 0) abandon("cannot write the starting values");
  // Not handled through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail(name_, "cannot write the starting values: " + Reason(error));
  }
  // Set only once the file is complete, so Commit can't install a partial record.
  staged_ = temporary;
}

// Does nothing when no record is staged, so a second call is harmless.
void StartingValuesFile::Commit() {
  if (staged_.empty()) return;
  if (::rename(staged_.c_str(), name_.c_str()) != 0) {
    const int error = errno;
    Discard();
    Fail(name_, "cannot replace the file with the new starting values: " + Reason(error));
  }
  // The temporary name is gone after the rename; forgetting it keeps Discard from unlinking it
  // later.
  staged_.clear();
}

}  // namespace choicefit
