/*
 * Turns a model file into control input text and a derived data table, in two ways. ModelFileInput
 * keeps the text in memory and the table in a temporary file for a run, while PrintModelFileDeck
 * prints the text and leaves the table in the current folder. Both parse the model first, then let
 * TranslateModelFile write the table to a stream, whose state they check before using the
 * translation.
 */
#include "driver/model_file_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <streambuf>

#include "common/io_error.h"
#include "common/output_targets.h"
#include "common/staged_file.h"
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

// The folder is dropped along with the extension: "dir/mode.model" gives "mode.start", a name
// relative to the current folder.
std::string StartFileName(const std::string& model_path) {
  return std::filesystem::path(model_path).stem().string() + ".start";
}

// An ostream's buffer that hands what it is given to a C stream (the staged file's).
class StdioStreamBuffer : public std::streambuf {
 public:
  explicit StdioStreamBuffer(std::FILE* stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type c) override {
    // An end-of-file argument carries no character to write, so the call reports success without
    // touching the stream.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(traits_type::to_char_type(c), stream_) == EOF ? traits_type::eof() : c;
  }
  // A short count from fwrite tells the ostream that the write failed, which is how a full disk
  // shows up in its state.
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(n), stream_));
  }

 private:
  std::FILE* stream_;
};

[[noreturn]] void TableFailure(const std::string& path, const char* what) {
  throw IoError(ErrorPlace{"derived data table", path, 0, 0}, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ModelFileInput::ModelFileInput(const std::string& model_path, StagedFileSet* files) {
  const modelfile::ModelFile model = ReadModelFile(model_path);
  std::string pattern = (std::filesystem::temp_directory_path() / "choicefit-table-XXXXXX.csv").string();
  // mkstemps replaces the X's in place; the 4 is the length of ".csv", which stays at the end.
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) TableFailure(pattern, "cannot create the temporary table");
  close(fd);
  // Set only once the file exists: an empty path tells the destructor that there is nothing to
  // remove.
  table_.path = pattern;
  table_.files = files;
  if (files != nullptr) {
    const auto lock = files->Lock();
    files->Track(table_.path);
  }
  std::ofstream table(table_.path, std::ios::binary | std::ios::trunc);
  if (!table) TableFailure(table_.path, "cannot open the temporary table");
  const ModelFileTranslation t = TranslateModelFile(model, model_path, table, table_.path, StartFileName(model_path));
  // Closing writes out what is still buffered, so the check must come after it to catch a failed
  // last write.
  table.close();
  if (!table) TableFailure(table_.path, "cannot write the temporary table");
  deck_.str(t.deck);
  data_file_ = t.data_file;
  parameter_names_ = t.parameter_names;
}

ModelFileInput::TemporaryTable::~TemporaryTable() {
  if (path.empty()) return;
  if (files == nullptr) {
    std::remove(path.c_str());
    return;
  }
  // The lock spans both the removal and the untracking, so they are one step to other holders of
  // it.
  const auto lock = files->Lock();
  std::remove(path.c_str());
  files->Untrack(path);
}

int PrintModelFileDeck(const std::string& model_path, std::FILE* out) {
  const modelfile::ModelFile model = ReadModelFile(model_path);
  const std::string table_name = std::filesystem::path(model_path).stem().string() + ".csv";
  // Written through a temporary of its own beside it, as every side file is.
  StagedFile staged(table_name, ErrorPlace{"derived data table", table_name, 0, 0});
  StdioStreamBuffer buffer(staged.stream());
  std::ostream table(&buffer);
  const ModelFileTranslation t = TranslateModelFile(model, model_path, table, table_name, StartFileName(model_path));
  table.flush();
  if (!table) TableFailure(table_name, "cannot write the table");
  // The derived table may not replace what it is derived from.
  OutputTargets outputs(-1);
  // The data file's name is known only from the translation, so these checks stand between writing
  // the table and committing it.
  outputs.AddInput("the model file", model_path);
  outputs.AddInput("the model file's data file", t.data_file);
  outputs.Add("derived data table", "the derived table", table_name);
  staged.Commit();
  // Printed last, so a failure above leaves no control input on the output.
  std::fputs(t.deck.c_str(), out);
  return 0;
}

}  // namespace choicefit
