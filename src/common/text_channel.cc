// Records are formatted into one reused string and handed to stdio in one call,
// with a large stream buffer: the report and side files are written sequentially
// and some (the utility-index file) get a line per observation.
#include "common/text_channel.h"

#include <cerrno>
#include <memory>
#include <cstring>
#include <utility>

#include "common/io_error.h"

namespace choicefit {

namespace {

constexpr std::size_t kStreamBufferBytes = std::size_t{1} << 18;

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

TextChannel::TextChannel(std::string label, StagedFileSet* files) : label_(std::move(label)), files_(files) {}

TextChannel::TextChannel(std::FILE* stream, std::string label) : label_(std::move(label)), stream_(stream) {}

// The staged file, when one is open, removes its temporary.
TextChannel::~TextChannel() = default;

void TextChannel::Fail(std::string_view detail) const {
  throw IoError(ErrorPlace{label_, file_, 0, 0}, detail);
}

void TextChannel::OpenForWriting(const std::string& file) {
  if (stream_ != nullptr) Close();
  file_ = file;
  staged_ = std::make_unique<StagedFile>(file, ErrorPlace{label_, file, 0, 0}, files_);
  if (stream_buffer_ == nullptr) stream_buffer_ = std::make_unique<char[]>(kStreamBufferBytes);
  std::setvbuf(staged_->stream(), stream_buffer_.get(), _IOFBF, kStreamBufferBytes);
  stream_ = staged_->stream();
}

void TextChannel::Close() {
  if (stream_ == nullptr) return;
  if (staged_ == nullptr) {
    // A stream we did not open (standard output) stays bound; it is only flushed.
    Flush();
    return;
  }
  stream_ = nullptr;
  // A failure to write (disk full) must not pass silently; the temporary is then gone.
  FinishStagedFile(std::move(staged_), files_);
}

bool TextChannel::is_open() const { return stream_ != nullptr; }

void TextChannel::WriteRaw(std::string_view text) {
  if (stream_ == nullptr) Fail("the channel is not open for writing");
  if (text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    Fail("cannot write: " + Reason(errno));
  }
}

void TextChannel::Write(const FieldLayout& layout, const FieldValues& values) {
  buffer_.clear();
  layout.Format(values, buffer_);
  WriteRaw(buffer_);
}

void TextChannel::WriteFreeForm(const FieldValues& values) {
  buffer_.clear();
  FormatFreeForm(values, buffer_);
  WriteRaw(buffer_);
}

void TextChannel::Flush() {
  if (stream_ == nullptr) return;
  errno = 0;
  if (std::fflush(stream_) != 0) Fail("cannot write: " + Reason(errno));
}

}  // namespace choicefit
