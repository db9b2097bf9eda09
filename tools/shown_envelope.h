// What `decode` shows of an envelope beyond the library's model: the name
// of its input line, its struct name, whether the schema typed it, and the
// columns it shows, each drawing its cells from one or more of the
// library's columns. The head's values and the cells are read from the
// library's Envelope and Row themselves.
#ifndef RPJSON_TOOLS_SHOWN_ENVELOPE_H_
#define RPJSON_TOOLS_SHOWN_ENVELOPE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rpjson/row_reader.h"
#include "text.h"

namespace rpjson::tool {

// One column as `decode` shows it. Typed, a distinct string of "fields", in
// the order of its first occurrence; untyped, every element of "fields".
struct ShownColumn {
  std::string name;  // in UTF-8 unless --raw; "#N" for an untyped element
                     // of "fields" that is not a string
  // The library's columns it shows, the first one's type its own: all the
  // columns of that name (the library makes at most one of them present in
  // a row), a single one untyped.
  std::vector<std::size_t> positions;
  bool numeric = false;  // an integer or double type: right-aligned
};

// A member of the envelope's head that --fields shows as a column beside
// the fields, named there with a leading '@' ("@functionid"); "@row" is the
// row's number in "data". A field whose own name starts with '@' is named
// with one more ('@@x' is the field "@x"), so every field stays reachable.
enum class HeadMember {
  kNone,  // a field, not a head member
  kSource,
  kFunctionid,
  kStruct,
  kType,
  kUser,
  kTimestamp,
  kCount,
  kIndex,
  kGuid,
  kErrorNo,
  kErrorInfo,
  kRow,
};

// One name of --fields: a field, or a head member.
struct ChosenColumn {
  std::string given;  // as --fields gives it
  std::string field;  // the field's name; "" for a head member
  HeadMember member = HeadMember::kNone;
  // The column's title in a table or CSV header and its key in JSON: the
  // head member's "@name", or the field's name.
  const std::string& title() const { return member == HeadMember::kNone ? field : given; }
};

// `given` as --fields means it; false (and `*error` says why) for an '@'
// name that is no head member.
bool parse_chosen_column(const std::string& given, ChosenColumn* column, std::string* error);
// "@source, @functionid, ..., @row".
std::string head_member_names();
// Every head member, in that order.
std::vector<HeadMember> head_members();
// The head member's name without its '@' ("functionid").
const char* head_member_name(HeadMember member);
// Whether the member's value is an integer (otherwise a string).
bool head_member_is_number(HeadMember member);

// How a format writes a shown cell, by the library's cell: the typed value
// of its column's type, or, untyped, a string or the element's JSON text.
enum class CellForm { kInt, kUnsigned, kDouble, kString, kJson };

// One envelope as `decode` shows it.
struct ShownEnvelope {
  // The library's: the head, error_no, error_info and its columns. Valid
  // until the next envelope's decoding.
  const rpjson::Envelope* envelope = nullptr;
  std::string source;       // "FILE:LINE", the line where the envelope starts
  std::string struct_name;  // "" when the schema names none
  // Untyped: no schema was applied; the cells are shown as the elements
  // arrived, a string as its text and any other element as JSON text.
  bool untyped = false;
  bool raw = false;  // --raw: strings shown as they arrived
  std::vector<ShownColumn> columns;
  // Untyped: the text of each element of the row being shown, as it stands
  // in the input (array_elements.h), set before the row is handed on and
  // valid while it is shown; empty when the row cannot be scanned.
  std::vector<std::string_view> element_texts;
  // Changes whenever the columns do, so that a format can keep what it
  // derives from them.
  std::size_t columns_version = 0;

  // A string of the envelope as shown: in UTF-8 unless `raw` (text.h,
  // received_text).
  std::string text(std::string_view received) const;
  // The cell that shown column `column` shows in `row`, or null when it
  // shows none.
  inline const rpjson::Cell* cell(const rpjson::Row& row, std::size_t column) const;
  inline CellForm form(const rpjson::Cell& cell) const;
  // A kString cell's text: the reader's bytes, or their conversion to UTF-8
  // held by `converted` (which must outlive the view).
  inline std::string_view string_of(const rpjson::Cell& cell, std::string* converted) const;
  // string_of beyond ASCII: untyped, or UTF-8 to check, or code page 936.
  std::string_view converted_string_of(const rpjson::Cell& cell, std::string* converted) const;
  // A kJson cell of `row`: a number as its text in the input (digits,
  // exponent and sign as they arrived), any other element as JSON writes it.
  std::string json_of(const rpjson::Row& row, const rpjson::Cell& cell) const;
  // A head member's value in `row`: an integer, or a string (in UTF-8
  // unless `raw`), as head_member_is_number says. The string is the
  // envelope's own (source and struct, shown in every row, are not copied)
  // or held by `converted`, which must outlive the view.
  long long member_number(const rpjson::Row& row, HeadMember member) const;
  std::string_view member_text(HeadMember member, std::string* converted) const;
};

// Inline: these are taken for every cell shown.
inline std::string_view ShownEnvelope::string_of(const rpjson::Cell& cell,
                                                 std::string* converted) const {
  // Most strings are ASCII, as they are shown.
  if (!untyped && (raw || is_ascii(cell.string_value))) return cell.string_value;
  return converted_string_of(cell, converted);
}

inline const rpjson::Cell* ShownEnvelope::cell(const rpjson::Row& row, std::size_t column) const {
  if (column >= columns.size()) return nullptr;
  for (const std::size_t j : columns[column].positions) {
    if (j >= row.size()) continue;
    const rpjson::Cell& element = row[j];
    if (untyped) return element.kind == rpjson::JsonKind::kNone ? nullptr : &element;
    if (element.present) return &element;
  }
  return nullptr;
}

inline CellForm ShownEnvelope::form(const rpjson::Cell& cell) const {
  if (untyped) {
    switch (cell.kind) {
      case rpjson::JsonKind::kString:
      case rpjson::JsonKind::kArray:
      case rpjson::JsonKind::kObject:
        return CellForm::kString;
      default:
        return CellForm::kJson;
    }
  }
  switch (cell.type) {
    case rpjson::CellType::kInt:
      return CellForm::kInt;
    case rpjson::CellType::kUnsigned:
      return CellForm::kUnsigned;
    case rpjson::CellType::kDouble:
      return CellForm::kDouble;
    case rpjson::CellType::kString:
    case rpjson::CellType::kNone:  // never present: not shown
      break;
  }
  return CellForm::kString;
}

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_SHOWN_ENVELOPE_H_
