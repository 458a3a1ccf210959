/*
 * Streams a header and then one row per person through a StreamedFile, whose Check is given the
 * outcome of each row's writes.
 */
#include "publish/conditionals_csv.h"

#include <utility>

namespace choicefit {

ConditionalsCsv::ConditionalsCsv(std::string path, const std::vector<std::string>& coefficient_names,
                                 StagedFileSet* files)
    : out_(std::move(path), "conditionals file", files) {
  std::string header = "person";
  for (const std::string& name : coefficient_names) header += "," + CsvField(name);
  out_.Put(header + "\n");
}

void ConditionalsCsv::Write(int person, std::span<const double> means) {
  std::FILE* file = out_.file();
  bool ok = std::fprintf(file, "%d", person) > 0;
  // Seventeen significant digits let a reader recover the exact double; after one failed write the
  // rest are skipped.
  for (const double v : means) ok = ok && std::fprintf(file, ",%.17g", v) > 0;
  out_.Check(ok && std::fputc('\n', file) != EOF);
}

}  // namespace choicefit
