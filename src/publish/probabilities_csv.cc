/*
 * Streams one CSV row per observation through a StreamedFile, with the header written on
 * construction and the target replaced only through Commit.
 */
#include "publish/probabilities_csv.h"

#include <utility>

namespace choicefit {

ProbabilitiesCsv::ProbabilitiesCsv(std::string path, const std::vector<std::string>& alternative_names,
                                   StagedFileSet* files)
    : out_(std::move(path), "probabilities file", files) {
  std::string header = "observation,sample";
  for (const std::string& name : alternative_names) header += "," + CsvField("d_" + name);
  for (const std::string& name : alternative_names) header += "," + CsvField("p_" + name);
  out_.Put(header + "\n");
}

void ProbabilitiesCsv::Write(int observation, bool prediction, std::span<const double> d,
                             std::span<const double> p) {
  std::FILE* file = out_.file();
  // After a failure the short circuits skip all further output, so errno is still that of the
  // failed call when Check reads it.
  bool ok = std::fprintf(file, "%d,%s", observation, prediction ? "prediction" : "estimation") > 0;
  for (const double v : d) ok = ok && std::fprintf(file, ",%.17g", v) > 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    // An unavailable alternative gets a bare comma, which keeps the columns aligned; d must be at
    // least as long as p.
    ok = ok && (d[k] >= 0 ? std::fprintf(file, ",%.17g", p[k]) > 0 : std::fputc(',', file) != EOF);
  }
  out_.Check(ok && std::fputc('\n', file) != EOF);
}

}  // namespace choicefit
