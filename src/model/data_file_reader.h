#pragma once
// The observation data file (channel 7) in one of its three forms, told apart by
// its first line: a layout line in parentheses (names in columns of 10, then the
// observations read with that layout), * or (*) (the same names, observations
// read free form), or anything else: the header row of a delimited table, which
// names the columns itself.
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/delimited_table_reader.h"
#include "common/field_layout.h"
#include "common/free_form_reader.h"
#include "common/line_reader.h"
#include "model/choice_column_table.h"
#include "model/data_group.h"
#include "model/long_table.h"
#include "model/model_structure.h"

namespace choicefit {

class DataFileReader {
 public:
  // Opens the file for reading; throws IoError (channel 7) when it cannot.
  explicit DataFileReader(const std::string& file);
  // A reader of `text`, which stands for the file `file`: the file's head followed
  // by some of its lines, for reading a part of the file on a thread of its own.
  // `text` must outlive the reader.
  DataFileReader(const std::string& file, std::string_view text);
  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;

  // Reads the head of the file; a byte-order mark before the first line is skipped.
  // Layout line (first 80 characters) and names, 8 names of 10 columns to a line:
  // NVAX variable names, then NALT alternative names from a new line. A layout
  // line holding only * or (*), blanks aside, makes the observations free form;
  // its first name line must not hold a comma or a tab (a header row put behind a
  // * line by mistake). A first line that is neither starts a delimited table: its
  // header names the NVAX variables, then the NALT choice fields; a name longer
  // than 10 characters is cut to 10 for the reports, and notes() mentions each
  // name cut or holding blanks.
  // A DATA group in the control input says how a table holds the choices
  // (`declaration`; data_group.h): with FORM='CHOICE' or 'LONG' the variables and
  // choice fields come from the table's columns as ChoiceColumnTable and LongTable
  // say, and the alternative names are the group's ALTNAMES; whatever the form,
  // the observations come out as the same records.
  // Out: structure.variable_names (the NVAX names followed by the associated
  // dummies' names, nvar in all) and structure.alternative_names, 10 characters each.
  // Throws IoError for an unusable layout or header, missing lines, a header with
  // another number of columns than NVAX + NALT (or than its form needs), a DATA
  // group with a file that is not a table, and names that coincide once cut.
  void ReadHead(ModelStructure& structure, const DataDeclaration& declaration = {});

  // Lines for standard error about the names: one per name of a table cut or holding
  // blanks, and one per two equal names of the fixed columns, each naming the file,
  // the line and the column.
  const std::vector<std::string>& notes() const { return notes_; }

  // Whether the observations have ended: nothing but blank lines is left in the
  // file. For reading every observation (NREAD = -1). Throws IoError for a blank
  // line that more observations follow, except free form, where line ends and blank
  // lines only separate values.
  bool AtEnd();

  // Reads the next observation into the extended record (nvar + nalt doubles): the
  // NVAX variable values, 0 in the associated dummies' slots, then the NALT choice
  // values. `sample` and `number` name the observation in error messages (an empty
  // `sample` while the sample is not known yet). Throws
  // IoError for a field that is not a number or reads as an infinite or NaN value,
  // for input that ends early, and for a layout with fields that cannot be read.
  // Free form, an observation starts on a new line and takes NVAX + NALT values
  // separated by blanks or commas from as many lines as it needs; a slash before
  // the last value, or a value left over on its last line, is an error. A table
  // row takes one line (a long table: one line per alternative of the observation);
  // DelimitedTableReader, ChoiceColumnTable and LongTable say what they refuse.
  void ReadObservation(const ModelStructure& structure, std::span<double> record, std::string_view sample,
                       int number);

  // Whether, after ReadHead, every observation starts on a line of its own and can be
  // read with nothing known of the lines before it but the head: true except for a
  // long table, whose observations are runs of rows told apart by their ids.
  bool ReadsInParts() const;
  // After ReadHead: the byte offset of the first line after the head, the number of
  // the head's lines, and the DATA group the head was read with.
  std::streamoff body_offset() const { return body_offset_; }
  long head_lines() const { return head_lines_; }
  const DataDeclaration& declaration() const { return declaration_; }
  // Goes on reading the file at byte `offset`, the start of line `line_number` + 1.
  void Resume(std::streamoff offset, long line_number);

  void Close() { file_stream_.close(); }
  long line_number() const { return lines_.line_number(); }  // of the last line read
  const std::string& file() const { return file_; }

 private:
  enum class Form { kLayout, kFreeForm, kTable, kChoiceColumn, kLongTable };

  void ReadHeadLines(ModelStructure& structure, const DataDeclaration& declaration);
  void ReadFreeForm(std::span<double> values);
  void ReadTableHead(ModelStructure& structure, std::string_view header, const DataDeclaration& declaration);
  // Notes two equal names (not blank) of `names`, the first `from_file` of which
  // stand in the file from line `first_line` on, 8 to a line.
  void NoteEqualNames(const std::vector<std::string>& names, std::string_view kind, long first_line, int from_file);

  // Text held in memory, read as a stream.
  class TextBuffer : public std::streambuf {
   public:
    explicit TextBuffer(std::string_view text) {
      char* begin = const_cast<char*>(text.data());  // only ever read
      setg(begin, begin, begin + text.size());
    }
  };

  std::string file_;
  std::ifstream file_stream_;
  TextBuffer text_buffer_{{}};
  std::istream stream_{nullptr};
  LineReader lines_;
  FreeFormReader free_form_{lines_};
  DelimitedTableReader table_{lines_};
  ChoiceColumnTable choice_column_{table_};
  LongTable long_table_{table_, lines_};
  Form form_ = Form::kLayout;
  std::optional<FieldLayout> layout_;
  std::string layout_text_;
  std::vector<std::string> notes_;
  DataDeclaration declaration_;
  std::streamoff body_offset_ = 0;
  long head_lines_ = 0;
};

}  // namespace choicefit
