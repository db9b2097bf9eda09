// What `decode` hands from the decoding of an envelope to the output
// formats: the envelope's head and columns, and its rows one at a time.
#ifndef RPJSON_TOOLS_DECODE_TYPES_H_
#define RPJSON_TOOLS_DECODE_TYPES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rpjson::tool {

// One column of the rows: a distinct name of "fields", in the order of its
// first occurrence, with its schema type name ("" when the schema lacks it).
struct Column {
  std::string name;
  std::string type;
  bool numeric = false;  // an integer or double type: right-aligned
};

// The head and body members of one envelope, as decoded.
struct Envelope {
  std::string source;  // "FILE:LINE", the line where the envelope starts
  int functionid = 0;
  std::string struct_name;  // "" when the schema names none
  int type = 0;
  std::string user;
  std::string timestamp;
  int count = 0;
  int index = 0;
  std::string guid;
  int error_no = 0;
  std::string error_info;
  // Untyped: no schema was applied; cells hold the elements as JSON text.
  bool untyped = false;
  std::vector<Column> columns;
  // Changes whenever the columns do, so that a format can keep what it
  // derives from them.
  std::size_t columns_version = 0;
};

// One cell of a row: absent, or a value of the column's decoded type. An
// untyped cell holds the element's JSON text (kJson), a string's text as
// kString.
struct Cell {
  enum class Kind { kAbsent, kInt, kUint, kDouble, kString, kJson };
  Kind kind = Kind::kAbsent;
  int int_value = 0;
  unsigned int uint_value = 0;
  double double_value = 0;
  // kString, kJson: the text, in `storage` or in the decoder's buffers;
  // valid while the row is handed on.
  std::string_view text;
  std::string storage;

  // Sets `text` to a copy of `value` held by the cell.
  void hold(std::string value) {
    storage = std::move(value);
    text = storage;
  }
};

// One row: its 1-based position in "data" and one cell per column. Cells
// are filled in place, never moved while their row is handed on.
struct Row {
  std::size_t number = 0;
  std::vector<Cell> cells;
};

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_DECODE_TYPES_H_
