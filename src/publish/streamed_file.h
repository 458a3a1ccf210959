#pragma once
// A side file written line by line as a pass goes, through a temporary file beside it
// that replaces it only when Commit is called: a run that fails leaves no file that
// looks like its result, and a reader never finds half of one.
#include <cstdio>
#include <string>
#include <vector>

namespace choicefit {

class StreamedFile {
 public:
  // Opens `path` + ".partial" for writing. Throws IoError naming `path` as a `what`
  // ("probabilities file").
  StreamedFile(std::string path, std::string what);
  ~StreamedFile();  // removes the temporary file unless committed
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  std::FILE* file() const { return file_; }
  // Writes `text` whole. Throws IoError.
  void Put(const std::string& text);
  // Throws IoError when a write since the last check failed (`ok` false).
  void Check(bool ok) const;
  // Closes the file and moves it into place. Throws IoError.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& detail) const;
  std::string path_;
  std::string what_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
};

// A name as one CSV field: quoted (quotes doubled) when it holds a comma, a quote or a
// line break; trailing blanks dropped.
std::string CsvField(const std::string& text);

}  // namespace choicefit
