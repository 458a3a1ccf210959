#pragma once
// Binary scratch channel of fixed-length records of doubles. The file is created
// in the temporary directory and unlinked at once, so it disappears when closed
// and also when the run ends in any other way. Reads and writes go through one
// large buffer: an evaluation rereads the whole file every time.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace choicefit {

class ScratchFile {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  explicit ScratchFile(int channel);  // opens; throws IoError when it cannot
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Back to the start. The next Write after a Rewind discards the old content.
  void Rewind();
  void Write(std::span<const double> record);
  // Next record of `length` doubles, valid until the next call on this file;
  // nullptr at the end of the data. A partial record throws IoError.
  const double* Read(std::size_t length) {
    // The common case, inline: the record lies whole in the buffer.
    const std::size_t bytes = length * sizeof(double);
    if (mode_ == Mode::kReading && bytes != 0 && end_ - begin_ >= bytes) {
      const double* record = buffer_.get() + begin_ / sizeof(double);
      begin_ += bytes;
      return record;
    }
    return ReadRefilling(length);
  }
  bool Read(std::span<double> record);  // copying form; false at the end

  int channel() const { return channel_; }

 private:
  enum class Mode { kRewound, kWriting, kReading };

  const double* ReadRefilling(std::size_t length);
  void Flush();                           // writes the buffered bytes out
  bool Refill(std::size_t bytes_needed);  // false when fewer bytes are left in the file
  [[noreturn]] void Fail(const std::string& detail) const;

  int channel_;
  int fd_ = -1;
  std::string path_;  // unlinked at once; kept for messages
  Mode mode_ = Mode::kRewound;
  std::unique_ptr<double[]> buffer_;
  std::size_t capacity_ = 0;  // bytes in buffer_
  std::size_t begin_ = 0;     // reading: next unread byte
  std::size_t end_ = 0;       // bytes filled (reading) or pending (writing)
  bool at_end_of_file_ = false;
};

}  // namespace choicefit
