#include "publish/conditionals_csv.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/io_error.h"

namespace choicefit {

ConditionalsCsv::ConditionalsCsv(std::string path, const std::vector<std::string>& coefficient_names)
    : path_(std::move(path)), temporary_(path_ + ".partial"), buffer_(1 << 16) {
  errno = 0;
  file_ = std::fopen(temporary_.c_str(), "w");
  if (file_ == nullptr) Fail("cannot open the file for writing: " + std::string(std::strerror(errno)));
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  std::string header = "person";
  for (const std::string& name : coefficient_names) header += "," + name;
  header += "\n";
  if (std::fputs(header.c_str(), file_) == EOF) Fail("cannot write: " + std::string(std::strerror(errno)));
}

ConditionalsCsv::~ConditionalsCsv() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temporary_.c_str());
  }
}

void ConditionalsCsv::Fail(const std::string& detail) const {
  throw IoError(ErrorPlace{"conditionals file", path_, 0, 0}, detail);
}

void ConditionalsCsv::Write(int person, std::span<const double> means) {
  bool ok = std::fprintf(file_, "%d", person) > 0;
  for (const double v : means) ok = ok && std::fprintf(file_, ",%.17g", v) > 0;
  ok = ok && std::fputc('\n', file_) != EOF;
  if (!ok) Fail("cannot write: " + std::string(std::strerror(errno)));
}

void ConditionalsCsv::Commit() {
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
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

}  // namespace choicefit
