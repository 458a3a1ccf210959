/*
 * Reads observations into records of one shape, whichever form the data file takes. The first line
 * decides form_ while the head is read, and each later observation is dispatched on it, so
 * ReadHead must come before AtEnd, ReadObservation and ReadsInParts. The form readers share
 * lines_, so a line that one step puts back is the next line another step gets. Names and values
 * keep one order throughout: the NVAX variables, the associated dummies, then the choice fields.
 * Errors raised by a form reader are rethrown with the observation's label in front.
 */
#include "model/data_file_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/io_error.h"
#include "model/capacities.h"
#include "model/scratch_records.h"
#include "model/table_names.h"

namespace choicefit {
namespace {

// ReadNames cuts lines by this count and NoteEqualNames turns a name's index back into a line and
// columns with it, so both must go by the same value.
constexpr int kNamesPerLine = 8;
// Names the observation's values in the free-form reader's own messages; the
// observation's label is added around them.
constexpr std::string_view kFreeFormValues = "the observation's values";

// Strips blanks only, not tabs. A text of nothing but blanks comes back empty, which the callers
// use as the test for a blank name.
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Names stand in fixed columns: name m of a line in columns 10(m - 1) + 1 .. 10m.
void ReadNames(LineReader& lines, int count, std::string_view what, std::vector<std::string>& names) {
  std::string line;
  // A count of 11 takes two lines, 8 names and then 3; a count of 0 reads no line at all.
  for (int first = 0; first < count; first += kNamesPerLine) {
    lines.RequireLine(line, what);
    // Pads a short line and cuts a long one, so that the substr below cannot start past the end: a
    // line of 23 characters still gives its third name as 3 characters and 7 blanks, and blank
    // names for the rest.
    line.resize(static_cast<std::size_t>(kNamesPerLine * kNameLength), ' ');
    const int on_line = std::min(kNamesPerLine, count - first);
    for (int m = 0; m < on_line; ++m) {
      names.push_back(line.substr(static_cast<std::size_t>(m * kNameLength), kNameLength));
    }
  }
}

// "*" or "(*)", blanks aside.
bool IsFreeFormLayout(std::string_view text) {
  // Blanks and tabs are dropped wherever they stand, so "( * )" counts as well.
  std::string packed;
  for (const char c : text) {
    if (c != ' ' && c != '\t') packed += c;
  }
  return packed == "*" || packed == "(*)";
}

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// A layout line starts with its parenthesis; a blank first line is kept on the
// layout's path, whose message says that the layout is missing.
bool IsLayoutLine(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '(';
}

// The UTF-8 byte-order mark. Left in place it would hide the parenthesis or the asterisk that
// tells the forms apart, or become part of the first column's name.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

DataFileReader::DataFileReader(const std::string& file)
    : file_(file), file_stream_(file), lines_(stream_, "channel 7", file) {
  if (!file_stream_.is_open()) {
    throw IoError(ErrorPlace{"channel 7", file, 0, 0}, "cannot open the data file for reading");
  }
  // stream_ starts without a buffer and is therefore in a bad state; attaching one clears that
  // state. lines_ refers to stream_, so the same line reader serves a file and a text in memory.
  stream_.rdbuf(file_stream_.rdbuf());
}

// Here `file` only names the source in messages and is not opened. TextBuffer has no seeking of
// its own, so Resume on such a reader ends in its failure message.
DataFileReader::DataFileReader(const std::string& file, std::string_view text)
    : file_(file), text_buffer_(text), lines_(stream_, "channel 7", file) {
  stream_.rdbuf(&text_buffer_);
}

// A line that was put back also rules out reading in parts, because the stream already stands
// behind it and the body would seem to start one line late.
bool DataFileReader::ReadsInParts() const { return form_ != Form::kLongTable && !lines_.holds_unread_line(); }

void DataFileReader::Resume(std::streamoff offset, long line_number) {
  // A stream that has run into its end keeps its fail state, and seekg does nothing while that is
  // set, so the state is cleared first.
  stream_.clear();
  stream_.seekg(offset);
  if (!stream_) lines_.Fail("the data file cannot be read again from byte " + std::to_string(offset));
  lines_.Restart(line_number);
}

void DataFileReader::ReadHead(ModelStructure& structure, const DataDeclaration& declaration) {
  ReadHeadLines(structure, declaration);
  declaration_ = declaration;
  // Taken only once the whole head is read, since its length depends on the form and on the number
  // of names. The pair matches what Resume takes: a byte offset and the count of lines before it.
  head_lines_ = lines_.line_number();
  body_offset_ = stream_.tellg();
}

void DataFileReader::ReadHeadLines(ModelStructure& structure, const DataDeclaration& declaration) {
  std::string line;
  lines_.RequireLine(line, "the data layout line");
  if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  // Names are appended below, so lists left from an earlier head would shift every index.
  structure.variable_names.clear();
  structure.alternative_names.clear();
  notes_.clear();
  if (!IsLayoutLine(line) && !IsFreeFormLayout(line)) {
    form_ = Form::kTable;
    ReadTableHead(structure, line, declaration);
    // Added after ReadTableHead, which assigns the list anew and would drop them. They come behind
    // the NVAX names, as their slots do in the record.
    for (const AssociatedDummy& dummy : structure.associated_dummies) structure.variable_names.push_back(dummy.name);
    return;
  }
  layout_text_ = Trimmed(line.substr(0, std::min<std::size_t>(line.size(), 80)));
  // Tested again on the cut text: a line with (*) in its first 80 characters is free form even if
  // other text follows beyond them.
  form_ = IsFreeFormLayout(layout_text_) ? Form::kFreeForm : Form::kLayout;
  if (declaration.given) {
    lines_.Fail("the DATA group (standard input, line " + std::to_string(declaration.line) +
                ") applies to a table with a header row, but this file starts with " +
                (form_ == Form::kFreeForm ? "the free-form line '" : "the layout line '") + layout_text_ +
                "': remove the DATA group, or write the data as a table whose first line names its columns");
  }
  if (form_ == Form::kFreeForm) {
    // A header row behind a * line would be cut into names of 10 characters.
    lines_.RequireLine(structure.nvax > 0 ? "variable names" : "alternative names");
    const std::string_view first_names = lines_.line();
    const auto delimiter = first_names.find_first_of(",\t");
    if (delimiter != std::string_view::npos) {
      lines_.Fail(std::string("the first name line holds ") + (first_names[delimiter] == ',' ? "a comma" : "a tab") +
                  ", as the header row of a table does: after a * line the names stand in columns of 10 "
                  "characters, 8 to a line; to read a table with a header row, remove the * line so that the "
                  "header is the file's first line");
    }
    // Handed back because ReadNames takes this same line as its first.
    lines_.UnreadLine();
  } else {
    // Parsed once here and used for every observation, so an unusable layout is reported before
    // any data are read.
    try {
      layout_.emplace(layout_text_);
    } catch (const LayoutError& error) {
      lines_.Fail("data layout " + layout_text_ + " cannot be used: " + error.what());
    }
  }
  const long names_line = lines_.line_number() + 1;
  ReadNames(lines_, structure.nvax, "variable names", structure.variable_names);
  // The alternative names begin on a new line, so their first line is known only after the
  // variable names are read.
  const long alternatives_line = lines_.line_number() + 1;
  ReadNames(lines_, structure.nalt, "alternative names", structure.alternative_names);
  // Has to stand between ReadNames and NoteEqualNames: the dummies' names take part in the
  // comparison, and the count nvax tells which names stand in the file.
  for (const AssociatedDummy& dummy : structure.associated_dummies) structure.variable_names.push_back(dummy.name);
  NoteEqualNames(structure.variable_names, "variable", names_line, structure.nvax);
  NoteEqualNames(structure.alternative_names, "alternative", alternatives_line, structure.nalt);
}

// A header row refuses two equal names; the fixed columns of a stored file may
// well hold them, so here they are a warning: the reports could not tell the two
// apart. Blank names are left alone (a file may leave names out).
void DataFileReader::NoteEqualNames(const std::vector<std::string>& names, std::string_view kind, long first_line,
                                    int from_file) {
  for (std::size_t b = 1; b < names.size(); ++b) {
    const std::string name = Trimmed(names[b]);
    if (name.empty()) continue;
    for (std::size_t a = 0; a < b; ++a) {
      if (Trimmed(names[a]) != name) continue;
      // Names past those of the file are the associated dummies of the control input.
      const auto where = [&](std::size_t i) {
        if (static_cast<int>(i) >= from_file) return std::string(" (an associated dummy of the control input)");
        return " (line " + std::to_string(first_line + static_cast<long>(i) / kNamesPerLine) + ", columns " +
               std::to_string(i % kNamesPerLine * kNameLength + 1) + "-" +
               std::to_string((i % kNamesPerLine + 1) * kNameLength) + ")";
      };
      ErrorPlace place{"channel 7", file_, 0, 0};
      notes_.push_back(FormatErrorMessage(
          place, std::string(kind) + " " + std::to_string(a + 1) + where(a) + " and " + std::string(kind) + " " +
                     std::to_string(b + 1) + where(b) + " are both named '" + name +
                     "': the reports cannot tell them apart"));
      // Each name is noted against the first equal one only: three equal names give two notes, 1
      // with 2 and 1 with 3, not three.
      break;
    }
  }
}

// Builds names and labels side by side, variables first and alternatives behind them; a label
// tells in messages where its name came from. The split at nvax at the end relies on this order,
// whatever the form.
void DataFileReader::ReadTableHead(ModelStructure& s, std::string_view header, const DataDeclaration& declaration) {
  table_.ReadHeader(header);
  const std::vector<std::string>& header_names = table_.names();
  std::vector<std::string> names;
  std::vector<std::string> labels;
  switch (declaration.form) {
    case DataForm::kFields: {
      // With FORM='FIELDS' position alone tells variables from choice fields, so another number of
      // columns would put the split in the wrong place.
      const auto expected = static_cast<std::size_t>(s.nvax + s.nalt);
      if (header_names.size() != expected) {
        lines_.Fail("the header names " + std::to_string(header_names.size()) + " columns where NVAX + NALT = " +
                    std::to_string(s.nvax) + " + " + std::to_string(s.nalt) + " = " + std::to_string(expected) +
                    " are expected: the variables 1 to NVAX, then the NALT choice fields");
      }
      names = header_names;
      for (std::size_t c = 0; c < names.size(); ++c) labels.push_back(table_.ColumnLabel(c));
      break;
    }
    case DataForm::kChoiceColumn:
      form_ = Form::kChoiceColumn;
      choice_column_.Prepare(declaration.group, s.nvax, lines_, names, labels);
      break;
    case DataForm::kLong:
      form_ = Form::kLongTable;
      long_table_.Prepare(declaration.group, s.nvax, s.nalt, declaration.nwt, names, labels);
      break;
  }
  // The two other forms get only variable names from the table. ReadDataGroup has already made
  // sure that ALTNAMES holds NALT names.
  if (declaration.form != DataForm::kFields) {
    for (std::size_t k = 0; k < declaration.group.altnames.size(); ++k) {
      names.push_back(declaration.group.altnames[k]);
      labels.push_back("alternative " + std::to_string(k + 1) + " (" + declaration.group.altnames[k] +
                       ") of the DATA group's ALTNAMES");
    }
  }
  // A long table's variables are named <column>_<alternative>: the header's names
  // are what the analyst can change.
  const std::string_view hint =
      declaration.form == DataForm::kLong
          ? " (a long table names its variables <column>_<alternative>: shorter names of its columns in the "
            "header make them differ)"
          : "";
  const std::vector<std::string> cut = ReportNames(names, labels, lines_, notes_, hint);
  s.variable_names.assign(cut.begin(), cut.begin() + s.nvax);
  s.alternative_names.assign(cut.begin() + s.nvax, cut.end());
}

// Reads ahead to the next line that is not blank and puts it back, so that ReadObservation starts
// with it.
bool DataFileReader::AtEnd() {
  if (form_ == Form::kLongTable) return long_table_.AtEnd();
  long first_blank = 0;
  while (lines_.ReadLine()) {
    if (IsBlankLine(lines_.line())) {
      if (first_blank == 0) first_blank = lines_.line_number();
      continue;
    }
    if (first_blank != 0 && form_ != Form::kFreeForm) {
      throw IoError(ErrorPlace{"channel 7", file_, first_blank, 0},
                    "the line is blank, but observations follow from line " + std::to_string(lines_.line_number()) +
                        ": blank lines may only end the file");
    }
    lines_.UnreadLine();
    return false;
  }
  return true;
}

void DataFileReader::ReadObservation(const ModelStructure& s, std::span<double> record, std::string_view sample,
                                     int number) {
  // The file holds no values for the associated dummies, so the form readers fill only this
  // leading part of the record.
  const auto read_count = static_cast<std::size_t>(s.nvax + s.nalt);
  const long first_line = lines_.line_number() + 1;
  // Built only for a message: nothing is allocated per observation.
  const auto label = [&] {
    return (sample.empty() ? std::string("observation ") : std::string(sample) + " observation ") +
           std::to_string(number);
  };
  try {
    switch (form_) {
      case Form::kFreeForm:
        ReadFreeForm(record.first(read_count));
        break;
      case Form::kTable:
        table_.ReadRow(record.first(read_count), "its row of the table");
        break;
      case Form::kChoiceColumn:
        choice_column_.ReadObservation(record.first(read_count));
        break;
      case Form::kLongTable:
        long_table_.ReadObservation(record.first(read_count));
        break;
      case Form::kLayout:
        layout_->Read(lines_, record.first(read_count));
        break;
    }
  } catch (const IoError& error) {
    throw IoError(error.place(), label() + ": " + error.detail());
  } catch (const LayoutError& error) {
    throw IoError(ErrorPlace{"channel 7", file_, 1, 0},
                  "data layout " + layout_text_ + " cannot be used to read the observations: " + error.what());
  }
  // Checked here once for all five forms. At this point the choice values still follow the
  // variables directly, so index i below nvax is a variable and any other is choice field i -
  // nvax.
  for (std::size_t i = 0; i < read_count; ++i) {
    if (!std::isfinite(record[i])) {
      const bool is_variable = i < static_cast<std::size_t>(s.nvax);
      const std::string& name = is_variable ? s.variable_names[i] : s.alternative_names[i - s.nvax];
      ErrorPlace place = lines_.Place(static_cast<int>(i + 1));
      throw IoError(place, label() + " (from line " + std::to_string(first_line) + "): " +
                               (is_variable ? "variable " : "choice field ") + Trimmed(name) +
                               " reads as an infinite or undefined number");
    }
  }
  // The choice values go behind the associated dummies' slots.
  if (s.nad > 0) {
    const RawRecordShape shape{s.nvar, s.nalt};
    const auto choices_end = record.begin() + static_cast<std::ptrdiff_t>(shape.length());
    const auto choices_read = record.begin() + s.nvax;
    // The two ranges can overlap, so the copy runs from the back. With NVAX = 3, one dummy and
    // NALT = 3, values 3 to 5 move to 4 to 6; a forward copy would overwrite value 4 before moving
    // it.
    std::copy_backward(choices_read, choices_read + s.nalt, choices_end);
    // The dummies' slots may still hold choice values from before the move, so they are set to 0.
    std::fill(choices_read, record.begin() + static_cast<std::ptrdiff_t>(shape.choice_offset()), 0.0);
  }
}

void DataFileReader::ReadFreeForm(std::span<double> values) {
  free_form_.BeginList(kFreeFormValues);
  // On a slash, i is the number of values already read, and i + 1 is the place of the first one
  // missing.
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A slash would leave the remaining values of the previous observation in place.
    if (!free_form_.Read(values[i])) {
      lines_.Fail("a slash ends the observation after " + std::to_string(i) + " of its NVAX + NALT = " +
                      std::to_string(values.size()) + " values; every value must be given",
                  static_cast<int>(i + 1));
    }
  }
  // A value left over means NVAX or NALT does not match the file: reading on would
  // shift every later observation.
  if (free_form_.ValuesLeftOnLine()) {
    lines_.Fail("the line holds more values than the observation's NVAX + NALT = " + std::to_string(values.size()),
                static_cast<int>(values.size() + 1));
  }
  free_form_.EndList();
}

}  // namespace choicefit
