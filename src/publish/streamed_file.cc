/*
 * Collects output in a ".partial" file and renames it to the real path on Commit. A non-null file_
 * marks the stream as open and uncommitted, and the destructor uses it to decide whether to close
 * and delete.
 */
#include "publish/streamed_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/io_error.h"
#include "common/text_blanks.h"

namespace choicefit {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

// temporary_ is built from path_, so path_ must stay declared before it.
StreamedFile::StreamedFile(std::string path, std::string what)
    : path_(std::move(path)), what_(std::move(what)), temporary_(path_ + ".partial"), buffer_(kBufferBytes) {
  errno = 0;
  file_ = std::fopen(temporary_.c_str(), "w");
  if (file_ == nullptr) Fail("cannot open the file for writing: " + std::string(std::strerror(errno)));
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

StreamedFile::~StreamedFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temporary_.c_str());
  }
}

void StreamedFile::Fail(const std::string& detail) const {
  throw IoError(ErrorPlace{what_, path_, 0, 0}, detail);
}

void StreamedFile::Put(const std::string& text) { Check(std::fputs(text.c_str(), file_) != EOF); }

void StreamedFile::Check(bool ok) const {
  if (!ok) Fail("cannot write: " + std::string(std::strerror(errno)));
}

void StreamedFile::Commit() {
  std::FILE* file = file_;
  // Cleared first, so that the destructor neither closes the stream again nor deletes the renamed
  // file.
  file_ = nullptr;
  errno = 0;
  // Closing flushes the buffer, so a full disk may show only here; errno is saved because remove
  // can overwrite it.
  if (std::fclose(file) != 0) {
    const int error = errno;
    std::remove(temporary_.c_str());
    Fail("cannot write: " + std::string(std::strerror(error)));
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary_.c_str());
    Fail("cannot replace the file: " + std::string(std::strerror(error)));
  }
}

// For example, the name a"b,c becomes "a""b,c".
std::string CsvField(const std::string& text) {
  const std::string trimmed = WithoutTrailingBlanks(text);
  if (trimmed.find_first_of(",\"\r\n") == std::string::npos) return trimmed;
  std::string quoted = "\"";
  for (const char c : trimmed) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace choicefit
