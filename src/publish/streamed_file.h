#pragma once
// A side file written line by line as a pass goes, through a temporary file beside it
// (StagedFile) that replaces it only when the file is committed: a run that fails
// leaves no file that looks like its result, and a reader never finds half of one.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/staged_file.h"
#include "common/staged_file_set.h"

namespace choicefit {

class StreamedFile {
 public:
  // Opens the temporary for writing. Throws IoError naming `path` as a `what`
  // ("probabilities file"). With `files`, Commit hands the finished file to the run's
  // set, which moves it into place when the run completes.
  StreamedFile(std::string path, std::string what, StagedFileSet* files = nullptr);
  ~StreamedFile();  // removes the temporary file unless committed
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  std::FILE* file() const { return staged_->stream(); }
  // Writes `text` whole. Throws IoError.
  void Put(const std::string& text);
  // Throws IoError when a write since the last check failed (`ok` false).
  void Check(bool ok) const;
  // Closes the file and moves it into place (or hands it to the set). Throws IoError.
  void Commit();

 private:
  StagedFileSet* files_;
  std::vector<char> buffer_;
  std::unique_ptr<StagedFile> staged_;  // after the buffer: closed before it goes
};

// A name as one CSV field: quoted (quotes doubled) when it holds a comma, a quote or a
// line break; trailing blanks dropped.
std::string CsvField(const std::string& text);

}  // namespace choicefit
