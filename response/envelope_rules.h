// The decoding rules of a response envelope, in one place, for both ways
// of reading one: ResponseField (ParseJson + GetValue on a document) and
// the streaming RowReader with its RowTable.
//
// - the envelope's members: their names, where they stand, whether each is
//   read by the integer or the string rule, their initial values and their
//   order, and which of them keep their values when a text breaks off;
// - the type-name rule (CellTypeOf, in rows.h) and the decoding of one JSON
//   scalar into a typed cell;
// - the names "fields" repeats: a row stores such a name once, from the
//   first of its columns that decodes;
// - a typed value as the boost::any that ValueRow holds;
// - the text of the diagnostic record for a field the schema lacks.
//
// The value rules underneath (the low 32 bits of an integer, a string up to
// its first NUL, Round(x, 5)) are support/json_rules.h's.
#ifndef RPJSON_RESPONSE_ENVELOPE_RULES_H_
#define RPJSON_RESPONSE_ENVELOPE_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/any.hpp>

#include "rpjson/rows.h"
#include "support/json_rules.h"

namespace rpjson::detail {

// ---- Members -------------------------------------------------------------------

// One member whose value an envelope stores.
struct MemberRule {
  EnvelopeMember member;
  const char* name;
  bool in_head;  // false: a member of "body"
  bool is_text;  // read by the string rule (else by the integer rule)
  int initial;   // the initial value of an integer member ("" for text)
};

// Every stored member, in the order they are read: the head's seven (a
// missing one ends ParseJson with -1, and those after it are not read),
// then "error_no" and "error_info" of the body (read by GetValue, in that
// order). A member of another JSON kind stores 0 or "".
constexpr MemberRule kMemberRules[kEnvelopeMemberCount] = {
    {EnvelopeMember::kType, "type", true, false, 0},
    {EnvelopeMember::kFunctionid, "functionid", true, false, -1},
    {EnvelopeMember::kUser, "user", true, true, 0},
    {EnvelopeMember::kTimestamp, "timestamp", true, true, 0},
    {EnvelopeMember::kCount, "count", true, false, 0},
    {EnvelopeMember::kIndex, "index", true, false, -1},
    {EnvelopeMember::kGuid, "guid", true, true, 0},
    {EnvelopeMember::kErrorNo, "error_no", false, false, -1},
    {EnvelopeMember::kErrorInfo, "error_info", false, true, 0},
};
constexpr std::size_t kHeadMemberCount = 7;

inline const MemberRule& member_rule(EnvelopeMember member) {
  return kMemberRules[static_cast<std::size_t>(member)];
}

// The integer member of an envelope, or null for a text member.
int* integer_member(Envelope* envelope, EnvelopeMember member);
// The text member of an envelope, or null for an integer member.
std::string* text_member(Envelope* envelope, EnvelopeMember member);

// Gives members `from` and later (in kMemberRules' order) their initial
// values.
void reset_members(Envelope* envelope, std::size_t from = 0);

// What a new ResponseField holds after ParseJson and GetValue of a text
// that ended as `error`: the members before `kept` hold what the text gave
// them, those from `kept` on their initial values; `columns` says whether
// GetValue got as far as pairing "fields" with the schema.
struct KeptMembers {
  std::size_t kept = kEnvelopeMemberCount;
  bool columns = true;
};
// `missing` is the head member that was missing, for kHeadMember.
KeptMembers kept_members(RowsError error, EnvelopeMember missing);

// ---- Cells ---------------------------------------------------------------------

// The decoding of a JSON integer (its 64 bits, and the nearest double) in a
// column of `type`: the low 32 bits for kInt and kUnsigned, Round(x, 5) of
// the double for kDouble. False, leaving the cell alone, for kString and
// kNone.
inline bool decode_integer(CellType type, std::uint64_t bits, double as_double, Cell* cell) {
  switch (type) {
    case CellType::kInt:
      cell->int_value = int32_of_low_bits(bits);
      return true;
    case CellType::kUnsigned:
      cell->unsigned_value = static_cast<std::uint32_t>(bits);
      return true;
    case CellType::kDouble:
      cell->double_value = double_rule(as_double);
      return true;
    default:
      return false;
  }
}

// The decoding of a JSON number that is not an integer of 64 bits: only a
// kDouble column takes it.
inline bool decode_double(CellType type, double number, Cell* cell) {
  if (type != CellType::kDouble) return false;
  cell->double_value = double_rule(number);
  return true;
}

// A typed value as ValueRow holds it: int, unsigned int, double or
// std::string, by `type`; empty for kNone.
boost::any value_as_any(CellType type, int int_value, unsigned int unsigned_value,
                        double double_value, std::string_view string_value);

// ---- Repeated names --------------------------------------------------------------

// What the repeated-name rule looks at in one column of "fields".
struct ColumnKey {
  std::string_view name;  // by the string rule; "" when not a string
  bool name_is_string;
  CellType type;
};

// For each column, the group of the columns that share its name, or
// kNoGroup: a group holds two or more typed columns (type not kNone) of
// one name, and a row stores that name once, from the first column of the
// group whose element decodes. Sets (*duplicate)[j] for every string-named
// column whose name an earlier one has. One sort of the names: O(n log n)
// however many repeat. Returns the number of groups.
constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
std::size_t group_repeated_names(const std::vector<ColumnKey>& columns,
                                 std::vector<std::size_t>* group, std::vector<bool>* duplicate);
// The same for the reader's columns, marking Column::duplicate.
std::size_t link_repeated_names(std::vector<Column>* columns, std::vector<std::size_t>* group);

// ---- The diagnostic record ---------------------------------------------------

// "type_now.empty();functionid:<id>,<name>-->empty", the id as
// boost::lexical_cast renders an int.
std::string missing_field_message(int functionid, const std::string& name);

}  // namespace rpjson::detail

#endif  // RPJSON_RESPONSE_ENVELOPE_RULES_H_
