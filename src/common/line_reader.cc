// Lines are read into one buffer that lives as long as the reader, so a long
// data file is read without an allocation per line.
#include "common/line_reader.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace choicefit {

// The stream is held by reference and must outlive the reader.
LineReader::LineReader(std::istream& in, std::string channel, std::string file)
    : in_(in), channel_(std::move(channel)), file_(std::move(file)) {}

bool LineReader::ReadLine() {
  // A held line is returned without touching the stream. UnreadLine lowered the number, say from 7
  // to 6, and this step restores it to 7.
  if (unread_) {
    unread_ = false;
    ++line_number_;
    return true;
  }
  if (!std::getline(in_, line_)) {
    // A broken stream is an error, while a plain end of input returns false with line() empty and
    // the line number unchanged.
    if (in_.bad()) Fail("the input cannot be read");
    line_.clear();
    return false;
  }
  ++line_number_;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

// At the end of input the caller's string keeps its old content.
bool LineReader::ReadLine(std::string& line) {
  if (!ReadLine()) return false;
  line.assign(line_);
  return true;
}

void LineReader::UnreadLine() {
  // Only one line can be held, and none before the first read.
  if (unread_ || line_number_ == 0) throw std::logic_error("no line to read again");
  unread_ = true;
  --line_number_;
}

void LineReader::RequireLine(std::string_view what) {
  if (!ReadLine()) EndedWhileReading(what);
}

void LineReader::RequireLine(std::string& line, std::string_view what) {
  RequireLine(what);
  line.assign(line_);
}

void LineReader::EndedWhileReading(std::string_view what) const {
  std::string detail = "input ended while reading ";
  detail += what;
  detail += line_number_ == 0 ? std::string(" (the input is empty)")
                              : " (after line " + std::to_string(line_number_) + ")";
  throw IoError(ErrorPlace{channel_, file_, 0, 0}, detail);
}

ErrorPlace LineReader::Place(int field) const {
  return ErrorPlace{channel_, file_, line_number_, field};
}

void LineReader::Fail(std::string_view detail, int field) const {
  throw IoError(Place(field), detail);
}

}  // namespace choicefit
