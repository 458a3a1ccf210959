// The record is written to a temporary file in the same directory and renamed
// over the old one (StagedFile): a rename within a directory is atomic, so a run
// that dies while writing leaves either the old record or the new one, never a torn file.
#include "common/starting_values_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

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

}  // namespace

StartingValuesFile::StartingValuesFile(std::string name, StagedFileSet* files)
    : name_(std::move(name)), files_(files) {
  if (name_.empty()) Fail(name_, "no file name was given for the starting values");
  const int fd = ::open(name_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    Fail(name_, "cannot open the file for reading and writing: " + Reason(errno));
  }
  // The file is replaced by a new one beside it: that it can be made is checked now,
  // not after the run, and what is made is removed at once.
  StagedFile(name_, ErrorPlace{kChannel, name_, 0, 0}, files_).Discard();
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

// The staged record, when one is left, removes its temporary.
StartingValuesFile::~StartingValuesFile() = default;

void StartingValuesFile::Write(double fzero, std::span<const double> betas) {
  Stage(fzero, betas);
  Commit();
}

void StartingValuesFile::Stage(double fzero, std::span<const double> betas) {
  staged_.reset();
  std::string record;
  FormatFreeForm(Values(fzero, betas), record);
  auto staged = std::make_unique<StagedFile>(name_, ErrorPlace{kChannel, name_, 0, 0}, files_);
  errno = 0;
  if (std::fwrite(record.data(), 1, record.size(), staged->stream()) != record.size()) {
    Fail(name_, "cannot write the starting values: " + Reason(errno));
  }
  staged->Finish();
  staged_ = std::move(staged);
}

void StartingValuesFile::Commit() {
  if (staged_ == nullptr) return;
  std::unique_ptr<StagedFile> staged = std::move(staged_);
  staged->Commit();
}

}  // namespace choicefit
