// The decoding rules of a response envelope (see envelope_rules.h).
#include "response/envelope_rules.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>

namespace rpjson {

// Maps the type names of columns to cell types, turns decoded cells into boost::any, and settles
// what an envelope keeps after a decoding error. The member functions lean on one table,
// kMemberRules, indexed by the EnvelopeMember value, so the order of the enum and that of the
// table must agree. Columns that repeat a name are found by sorting indices, which leaves the
// columns themselves in place. Type names match exactly, case included; any other name gives
// kNone, which later yields an empty any and keeps a column out of the groups.
CellType CellTypeOf(std::string_view type_name) {
  if (type_name == "int" || type_name == "long") return CellType::kInt;
  if (type_name == "unsigned_int" || type_name == "unsigned_long") return CellType::kUnsigned;
  if (type_name == "double") return CellType::kDouble;
  if (type_name == "string") return CellType::kString;
  return CellType::kNone;
}

// A value past the end of the table gives an empty string, never null.
const char* EnvelopeMemberName(EnvelopeMember member) {
  const std::size_t i = static_cast<std::size_t>(member);
  return i < kEnvelopeMemberCount ? detail::kMemberRules[i].name : "";
}

// An absent cell and a present one of type kNone both come out as an empty any.
boost::any Cell::ToAny() const {
  if (!present) return boost::any();
  return detail::value_as_any(type, int_value, unsigned_value, double_value, string_value);
}

namespace detail {

// Null means that the member is not an integer one. reset_members dereferences the result
// unchecked, so a new integer member needs a case here as well as its table entry.
int* integer_member(Envelope* envelope, EnvelopeMember member) {
  switch (member) {
    case EnvelopeMember::kType:
      return &envelope->type;
    case EnvelopeMember::kFunctionid:
      return &envelope->functionid;
    case EnvelopeMember::kCount:
      return &envelope->count;
    case EnvelopeMember::kIndex:
      return &envelope->index;
    case EnvelopeMember::kErrorNo:
      return &envelope->error_no;
    default:
      return nullptr;
  }
}

std::string* text_member(Envelope* envelope, EnvelopeMember member) {
  switch (member) {
    case EnvelopeMember::kUser:
      return &envelope->user;
    case EnvelopeMember::kTimestamp:
      return &envelope->timestamp;
    case EnvelopeMember::kGuid:
      return &envelope->guid;
    case EnvelopeMember::kErrorInfo:
      return &envelope->error_info;
    default:
      return nullptr;
  }
}

// Members before `from` keep their values: 0 resets the whole table, and kEnvelopeMemberCount or
// more resets nothing.
void reset_members(Envelope* envelope, std::size_t from) {
  for (std::size_t m = from; m < kEnvelopeMemberCount; ++m) {
    const MemberRule& rule = kMemberRules[m];
    if (rule.is_text) {
      text_member(envelope, rule.member)->clear();
    } else {
      *integer_member(envelope, rule.member) = rule.initial;
    }
  }
}

// `kept` counts leading members in enum order, so a member's own value used as the count keeps
// those before it and drops the member itself. `missing` is read for kHeadMember alone.
KeptMembers kept_members(RowsError error, EnvelopeMember missing) {
  KeptMembers kept;
  switch (error) {
    case RowsError::kNone:
    case RowsError::kNoData:  // "fields" was paired: its records are written
    case RowsError::kStopped:
      break;
    case RowsError::kNoFields:
      kept.columns = false;
      break;
    case RowsError::kNoErrorInfo:
      kept.kept = static_cast<std::size_t>(EnvelopeMember::kErrorInfo);
      kept.columns = false;
      break;
    case RowsError::kNoErrorNo:
    case RowsError::kBodyNotObject:
    case RowsError::kNoBody:
      kept.kept = static_cast<std::size_t>(EnvelopeMember::kErrorNo);
      kept.columns = false;
      break;
    case RowsError::kHeadMember:
      kept.kept = static_cast<std::size_t>(missing);
      kept.columns = false;
      break;
    default:  // not JSON within the bounds, not an envelope, no head: nothing
      kept.kept = 0;
      kept.columns = false;
      break;
  }
  return kept;
}

boost::any value_as_any(CellType type, int int_value, unsigned int unsigned_value,
                        double double_value, std::string_view string_value) {
  switch (type) {
    case CellType::kInt:
      return int_value;
    case CellType::kUnsigned:
      return unsigned_value;
    case CellType::kDouble:
      return double_value;
    case CellType::kString:
      // The any gets a string of its own, since a view would dangle once the cell's text is gone.
      return std::string(string_value);
    case CellType::kNone:
      break;
  }
  return boost::any();
}

// For the columns a:int, b:string, a:double, a:kNone the sorted order is 0, 2, 3, 1. Columns 2 and
// 3 become duplicates, columns 0 and 2 share group 0, and the result is 1; column 3 has no type
// and b only one typed column, so both stay at kNoGroup.
std::size_t group_repeated_names(const std::vector<ColumnKey>& columns,
                                 std::vector<std::size_t>* group, std::vector<bool>* duplicate) {
  const std::vector<ColumnKey>& c = columns;
  group->assign(c.size(), kNoGroup);
  duplicate->assign(c.size(), false);
  std::vector<std::size_t> order;
  order.reserve(c.size());
  for (std::size_t j = 0; j < c.size(); ++j) {
    // Columns whose name is not a string are neither grouped nor marked as duplicates.
    if (c[j].name_is_string) order.push_back(j);
  }
  // Stable: within a run of one name the columns stay in their order.
  std::stable_sort(order.begin(), order.end(),
                   [&c](std::size_t a, std::size_t b) { return c[a].name < c[b].name; });
  std::size_t groups = 0;
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && c[order[end]].name == c[order[begin]].name) {
      (*duplicate)[order[end]] = true;
      ++end;
    }
    const std::size_t typed = static_cast<std::size_t>(
        std::count_if(order.begin() + static_cast<std::ptrdiff_t>(begin),
                      order.begin() + static_cast<std::ptrdiff_t>(end),
                      [&c](std::size_t j) { return c[j].type != CellType::kNone; }));
    if (typed >= 2) {
      for (std::size_t k = begin; k < end; ++k) {
        if (c[order[k]].type != CellType::kNone) (*group)[order[k]] = groups;
      }
      // Numbers are taken only by names that form a group, so they run without gaps, in name order
      // rather than column order.
      ++groups;
    }
    begin = end;
  }
  return groups;
}

std::size_t link_repeated_names(std::vector<Column>* columns, std::vector<std::size_t>* group) {
  std::vector<ColumnKey> keys;
  keys.reserve(columns->size());
  for (const Column& column : *columns) {
    keys.push_back({column.name, column.name_is_string, column.type});
  }
  std::vector<bool> duplicate;
  const std::size_t groups = group_repeated_names(keys, group, &duplicate);
  for (std::size_t j = 0; j < columns->size(); ++j) (*columns)[j].duplicate = duplicate[j];
  return groups;
}

// For functionid 7 and the name price the text is "type_now.empty();functionid:7,price-->empty".
std::string missing_field_message(int functionid, const std::string& name) {
  std::string message = "type_now.empty();functionid:";
  message += boost::lexical_cast<std::string>(functionid);
  message += ',';
  message += name;
  message += "-->empty";
  return message;
}

}  // namespace detail
}  // namespace rpjson
