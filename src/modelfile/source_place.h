#pragma once
// Where a piece of a model file stands, and the one way its errors are raised:
// an IoError whose message names the file, the line and the column.
#include <string>
#include <string_view>

namespace choicefit::modelfile {

struct SourcePlace {
  int line = 0;    // 1-based
  int column = 0;  // 1-based, counted in bytes
};

// Throws IoError "model file (file '<file>'), line <l>: column <c>: <detail>".
[[noreturn]] void ThrowAt(std::string_view file, SourcePlace place, std::string_view detail);

}  // namespace choicefit::modelfile
