/*
 * Keeps a staged file open behind a 64 KiB buffer, turns failed writes into IoError and gives the
 * file up on Commit; CsvField prepares names for such files.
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

StreamedFile::StreamedFile(std::string path, std::string what, StagedFileSet* files)
    : files_(files), buffer_(kBufferBytes) {
  staged_ = std::make_unique<StagedFile>(path, ErrorPlace{std::move(what), path, 0, 0}, files_);
  // setvbuf must come before the first output, and the stream uses buffer_ until it is closed.
  std::setvbuf(staged_->stream(), buffer_.data(), _IOFBF, buffer_.size());
}

StreamedFile::~StreamedFile() = default;

void StreamedFile::Put(const std::string& text) { Check(std::fputs(text.c_str(), file()) != EOF); }

void StreamedFile::Check(bool ok) const {
  if (!ok) throw IoError(staged_->place(), "cannot write: " + std::string(std::strerror(errno)));
}

void StreamedFile::Commit() {
  // Ownership of the staged file is given up here, so no write or check may follow.
  FinishStagedFile(std::move(staged_), files_);
}

std::string CsvField(const std::string& text) {
  const std::string trimmed = WithoutTrailingBlanks(text);
  if (trimmed.find_first_of(",\"\r\n") == std::string::npos) return trimmed;
  std::string quoted = "\"";
  // The name a"b becomes "a""b".
  for (const char c : trimmed) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace choicefit
