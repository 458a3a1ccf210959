#include "publish/probabilities_csv.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/io_error.h"
#include "common/text_blanks.h"

namespace choicefit {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

// A name as one CSV field: quoted (quotes doubled) when it holds a comma, a quote
// or a line break.
std::string Field(const std::string& text) {
  const std::string trimmed = WithoutTrailingBlanks(text);
  if (trimmed.find_first_of(",\"\r\n") == std::string::npos) return trimmed;
  std::string quoted = "\"";
  for (const char c : trimmed) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

ProbabilitiesCsv::ProbabilitiesCsv(std::string path, const std::vector<std::string>& alternative_names)
    : path_(std::move(path)), temporary_(path_ + ".partial"), buffer_(kBufferBytes) {
  errno = 0;
  file_ = std::fopen(temporary_.c_str(), "w");
  if (file_ == nullptr) Fail("cannot open the file for writing: " + std::string(std::strerror(errno)));
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  std::string header = "observation,sample";
  for (const std::string& name : alternative_names) header += "," + Field("d_" + name);
  for (const std::string& name : alternative_names) header += "," + Field("p_" + name);
  header += "\n";
  if (std::fputs(header.c_str(), file_) == EOF) {
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
    Fail("cannot write: " + std::string(std::strerror(error)));
  }
}

ProbabilitiesCsv::~ProbabilitiesCsv() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temporary_.c_str());
  }
}

void ProbabilitiesCsv::Fail(const std::string& detail) const {
  throw IoError(ErrorPlace{"probabilities file", path_, 0, 0}, detail);
}

void ProbabilitiesCsv::Write(int observation, bool prediction, std::span<const double> d,
                             std::span<const double> p) {
  bool ok = std::fprintf(file_, "%d,%s", observation, prediction ? "prediction" : "estimation") > 0;
  for (const double v : d) ok = ok && std::fprintf(file_, ",%.17g", v) > 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    ok = ok && (d[k] >= 0 ? std::fprintf(file_, ",%.17g", p[k]) > 0 : std::fputc(',', file_) != EOF);
  }
  ok = ok && std::fputc('\n', file_) != EOF;
  if (!ok) Fail("cannot write: " + std::string(std::strerror(errno)));
}

void ProbabilitiesCsv::Commit() {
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
