/*
 * Turns what a user names and what the decoder delivers into the text and numbers to display. A
 * single table of head members drives parsing a column name, listing the valid names and telling
 * numbers from strings; that last answer tells a caller whether to ask for member_number or
 * member_text. Cell text takes a separate path that copies a string only when it must be
 * converted, and otherwise returns a view of existing storage.
 */
#include "shown_envelope.h"

#include <cmath>

#include "decode_diagnosis.h"
#include "text.h"

namespace rpjson::tool {

namespace {

// Names stand without their '@', and the row order is the order in which members are listed. A new
// member needs a row here and a case in member_number or member_text, matching its number flag;
// without the case it would show as 0 or as empty text.
constexpr struct {
  const char* name;
  HeadMember member;
  bool number;
} kHeadMembers[] = {
    {"source", HeadMember::kSource, false},
    {"functionid", HeadMember::kFunctionid, true},
    {"struct", HeadMember::kStruct, false},
    {"type", HeadMember::kType, true},
    {"user", HeadMember::kUser, false},
    {"timestamp", HeadMember::kTimestamp, false},
    {"count", HeadMember::kCount, true},
    {"index", HeadMember::kIndex, true},
    {"guid", HeadMember::kGuid, false},
    {"error_no", HeadMember::kErrorNo, true},
    {"error_info", HeadMember::kErrorInfo, false},
    {"row", HeadMember::kRow, true},
};

}  // namespace

// The column is reset first, so one that was used before keeps nothing. "price" gives the field
// "price", "@@x" the field "@x" and "@row" the member kRow. An empty name is accepted as a field.
bool parse_chosen_column(const std::string& given, ChosenColumn* column, std::string* error) {
  column->given = given;
  column->member = HeadMember::kNone;
  column->field.clear();
  if (given.empty() || given[0] != '@') {
    column->field = given;
    return true;
  }
  if (given.size() > 1 && given[1] == '@') {
    column->field = given.substr(1);
    return true;
  }
  for (const auto& known : kHeadMembers) {
    // Compares all that follows the '@', so neither a prefix nor a different case matches, and a
    // lone "@" matches nothing.
    if (given.compare(1, std::string::npos, known.name) == 0) {
      column->member = known.member;
      return true;
    }
  }
  *error = "--fields names " + escape_controls(given) + ", which is no head member (" +
           head_member_names() + "); a field whose name starts with @ is named with @@";
  return false;
}

std::string head_member_names() {
  std::string names;
  for (const auto& known : kHeadMembers) {
    if (!names.empty()) names += ", ";
    names += "@";
    names += known.name;
  }
  return names;
}

std::vector<HeadMember> head_members() {
  std::vector<HeadMember> members;
  for (const auto& known : kHeadMembers) members.push_back(known.member);
  return members;
}

// Returns a string literal, valid for the whole run; kNone has no row and gives "".
const char* head_member_name(HeadMember member) {
  for (const auto& known : kHeadMembers) {
    if (known.member == member) return known.name;
  }
  return "";
}

bool head_member_is_number(HeadMember member) {
  for (const auto& known : kHeadMembers) {
    if (known.member == member) return known.number;
  }
  return false;
}

long long ShownEnvelope::member_number(const rpjson::Row& row, HeadMember member) const {
  switch (member) {
    case HeadMember::kFunctionid:
      return envelope->functionid;
    case HeadMember::kType:
      return envelope->type;
    case HeadMember::kCount:
      return envelope->count;
    case HeadMember::kIndex:
      return envelope->index;
    case HeadMember::kErrorNo:
      return envelope->error_no;
    case HeadMember::kRow:
      // data_index counts from 0 and the shown row number from 1. Widening before the addition
      // keeps it from wrapping in a narrower type.
      return static_cast<long long>(row.data_index) + 1;
    default:
      return 0;
  }
}

std::string_view ShownEnvelope::member_text(HeadMember member, std::string* converted) const {
  switch (member) {
    case HeadMember::kSource:
      return source;
    case HeadMember::kStruct:
      return struct_name;
    case HeadMember::kUser:
      // The conversion is stored in `*converted` first and the view is taken from there; a view of
      // the temporary itself would dangle on return.
      return *converted = text(envelope->user);
    case HeadMember::kTimestamp:
      return *converted = text(envelope->timestamp);
    case HeadMember::kGuid:
      return *converted = text(envelope->guid);
    case HeadMember::kErrorInfo:
      return *converted = text(envelope->error_info);
    default:
      return std::string_view();
  }
}

std::string ShownEnvelope::text(std::string_view received) const {
  return received_text(std::string(received), raw);
}

std::string_view ShownEnvelope::converted_string_of(const rpjson::Cell& cell,
                                                    std::string* converted) const {
  std::string_view received = cell.string_value;
  // Untyped cells carry their string in json_string, typed ones in string_value.
  if (untyped) {
    // The reader keeps no contents of a nested value.
    if (cell.kind == rpjson::JsonKind::kArray) return "[...]";
    if (cell.kind == rpjson::JsonKind::kObject) return "{...}";
    received = cell.json_string;
  }
  // Without a copy for the usual valid UTF-8.
  if (raw || is_valid_utf8(received)) return received;
  *converted = received_text(std::string(received), raw);
  return *converted;
}

std::string ShownEnvelope::json_of(const rpjson::Row& row, const rpjson::Cell& cell) const {
  const bool number = cell.kind == rpjson::JsonKind::kInt64 ||
                      cell.kind == rpjson::JsonKind::kUint64 ||
                      cell.kind == rpjson::JsonKind::kDouble;
  // The cell's position is found by pointer distance, so `cell` must be an element of `row` itself
  // and not a copy.
  const auto column = static_cast<std::size_t>(&cell - row.begin());
  if (number && column < element_texts.size()) return std::string(element_texts[column]);
  // Without the row's text: through the value.
  if (cell.kind == rpjson::JsonKind::kDouble) {
    // JSON cannot write infinity or NaN, so such a value becomes null.
    return std::isfinite(cell.json_double) ? json_double(cell.json_double) : std::string("null");
  }
  return quote_element(cell);
}

}  // namespace rpjson::tool
