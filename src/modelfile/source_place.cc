/*
 * Raises model file errors as IoError; a column of 0 means that none is known and leaves it out of
 * the message.
 */
#include "modelfile/source_place.h"

#include "common/io_error.h"

namespace choicefit::modelfile {

void ThrowAt(std::string_view file, SourcePlace place, std::string_view detail) {
  ErrorPlace where;
  where.channel = "model file";
  where.file = std::string(file);
  where.line = place.line;
  std::string text;
  if (place.column > 0) text = "column " + std::to_string(place.column) + ": ";
  text += detail;
  throw IoError(where, text);
}

}  // namespace choicefit::modelfile
