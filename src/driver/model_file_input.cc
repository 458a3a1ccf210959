#include "driver/model_file_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/io_error.h"
#include "model/model_file_translation.h"
#include "modelfile/model_file_parser.h"

namespace choicefit {
namespace {

modelfile::ModelFile ReadModelFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError(ErrorPlace{"model file", path, 0, 0}, std::string("cannot open it: ") + std::strerror(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw IoError(ErrorPlace{"model file", path, 0, 0}, "cannot read it");
  return modelfile::ParseModelFile(text, path);
}

std::string StartFileName(const std::string& model_path) {
  return std::filesystem::path(model_path).stem().string() + ".start";
}

[[noreturn]] void TableFailure(const std::string& path, const char* what) {
  throw IoError(ErrorPlace{"derived data table", path, 0, 0}, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ModelFileInput::ModelFileInput(const std::string& model_path) {
  const modelfile::ModelFile model = ReadModelFile(model_path);
  std::string pattern = (std::filesystem::temp_directory_path() / "choicefit-table-XXXXXX.csv").string();
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) TableFailure(pattern, "cannot create the temporary table");
  close(fd);
  table_.path = pattern;
  std::ofstream table(table_.path, std::ios::binary | std::ios::trunc);
  if (!table) TableFailure(table_.path, "cannot open the temporary table");
  const ModelFileTranslation t = TranslateModelFile(model, model_path, table, table_.path, StartFileName(model_path));
  table.close();
  if (!table) TableFailure(table_.path, "cannot write the temporary table");
  deck_.str(t.deck);
}

ModelFileInput::TemporaryTable::~TemporaryTable() {
  if (!path.empty()) std::remove(path.c_str());
}

int PrintModelFileDeck(const std::string& model_path, std::FILE* out) {
  const modelfile::ModelFile model = ReadModelFile(model_path);
  const std::string table_name = std::filesystem::path(model_path).stem().string() + ".csv";
  const std::string partial = table_name + ".writing";
  ModelFileTranslation t;
  {
    std::ofstream table(partial, std::ios::binary | std::ios::trunc);
    if (!table) TableFailure(partial, "cannot open the table");
    try {
      t = TranslateModelFile(model, model_path, table, table_name, StartFileName(model_path));
    } catch (...) {
      table.close();
      std::remove(partial.c_str());
      throw;
    }
    table.close();
    if (!table) {
      std::remove(partial.c_str());
      TableFailure(partial, "cannot write the table");
    }
  }
  if (std::rename(partial.c_str(), table_name.c_str()) != 0) {
    std::remove(partial.c_str());
    TableFailure(table_name, "cannot replace the table");
  }
  std::fputs(t.deck.c_str(), out);
  return 0;
}

}  // namespace choicefit
