// ResponseField: the rows of a response body, decoded by the schema of the
// process-wide registry.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "response/envelope_rules.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"
#include "support/json_rules.h"

namespace {

using rpjson::Value;

using rpjson::CellType;
using rpjson::detail::find_member;

void log_missing_field(int functionid, const std::string& name) {
  write_log(rpjson::detail::missing_field_message(functionid, name).c_str());
}

// Decodes `element` in a column of `type` into *out, by the cell rules of
// envelope_rules.h. Returns false, leaving *out alone, when the element is
// of the wrong JSON kind for it; no getter is called on a value of the
// wrong kind.
inline bool decode(const Value& element, CellType type, boost::any* out) {
  rpjson::Cell cell;
  switch (type) {
    case CellType::kNone:
      return false;
    case CellType::kInt:
    case CellType::kUnsigned:
      if (!rpjson::detail::is_json_integer(element)) return false;
      rpjson::detail::decode_integer(type, rpjson::detail::integer_bits(element), 0.0, &cell);
      *out = type == CellType::kInt ? boost::any(cell.int_value) : boost::any(cell.unsigned_value);
      return true;
    case CellType::kDouble:
      if (!element.IsNumber()) return false;
      rpjson::detail::decode_double(type, element.GetDouble(), &cell);
      *out = cell.double_value;
      return true;
    case CellType::kString:
      if (!element.IsString()) return false;
      *out = rpjson::detail::string_rule_text(element);
      return true;
  }
  return false;
}

// The columns of one call, by position: each name and how to decode it. The
// names are views into the strings of "fields" (up to their first NUL), which
// the body keeps for the whole call: no name is copied until it becomes a
// key, and the lists stay small enough that building them does not make the
// heap consolidate the free chunks of earlier rows.
struct Columns {
  std::vector<std::string_view> names;
  std::vector<CellType> decodings;
};

// Builds rows by copying a template that holds every decodable column once
// with an empty value. The copy takes its hash codes and bucket layout from
// the template, so no name is hashed or compared per row; the values are
// then filled in by walking the copy in the template's order, and the
// columns a row does not store are erased again.
class TemplateRows {
 public:
  // Returns false when a decodable name occurs twice: which occurrence
  // stores its value then depends on each row's elements.
  bool Prepare(const Columns& columns) {
    const std::size_t count = columns.names.size();
    template_.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
      if (columns.decodings[j] == CellType::kNone) continue;
      if (!template_.try_emplace(std::string(columns.names[j]), boost::any()).second) return false;
    }
    std::vector<std::pair<const std::string_view*, std::size_t>> by_name;
    by_name.reserve(template_.size());
    for (std::size_t j = 0; j < count; ++j) {
      if (columns.decodings[j] != CellType::kNone) by_name.emplace_back(&columns.names[j], j);
    }
    std::sort(by_name.begin(), by_name.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    order_.reserve(template_.size());
    for (const ValueRow::value_type& node : template_) {
      const auto found = std::lower_bound(by_name.begin(), by_name.end(), node.first,
                                          [](const auto& entry, const std::string& name) {
                                            return *entry.first < std::string_view(name);
                                          });
      order_.push_back({found->second, columns.decodings[found->second]});
    }
    return true;
  }

  // A new row for the array `element`, or null when copies of the template
  // do not keep its order (checked on the first row of a call only: copying
  // the same map gives the same order every time).
  boost::shared_ptr<ValueRow> Decode(const Value& element, const Columns& columns) {
    boost::shared_ptr<ValueRow> row = boost::make_shared<ValueRow>(template_);
    if (!checked_) {
      if (!std::equal(row->begin(), row->end(), template_.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first; })) {
        return nullptr;
      }
      checked_ = true;
    }
    const std::size_t width = std::min<std::size_t>(element.Size(), columns.names.size());
    const Value* values = element.Begin();
    const Node* node = order_.data();
    for (ValueRow::iterator it = row->begin(); it != row->end(); ++node) {
      const std::size_t j = node->column;
      if (j < width && decode(values[j], node->decoding, &it->second)) {
        ++it;
      } else {
        it = row->erase(it);
      }
    }
    return row;
  }

 private:
  // The column of a template node and how it is decoded.
  struct Node {
    std::size_t column;
    CellType decoding;
  };

  ValueRow template_;
  std::vector<Node> order_;  // one for each template node, in the nodes' order
  bool checked_ = false;
};

// A new row for the array `element`, element by element: a name already in
// the row keeps the value stored first.
boost::shared_ptr<ValueRow> decode_by_insertion(const Value& element, const Columns& columns) {
  boost::shared_ptr<ValueRow> row = boost::make_shared<ValueRow>();
  row->reserve(columns.names.size());
  const std::size_t width = std::min<std::size_t>(element.Size(), columns.names.size());
  const Value* values = element.Begin();
  for (std::size_t j = 0; j < width; ++j) {
    const CellType decoding = columns.decodings[j];
    if (decoding == CellType::kNone) continue;
    std::string name(columns.names[j]);
    if (row->count(name) != 0) continue;
    boost::any value;
    if (decode(values[j], decoding, &value)) row->emplace(std::move(name), std::move(value));
  }
  return row;
}

}  // namespace

ResponseField::ResponseField() : error_no(-1) {}

ResponseField::ResponseField(const ResponseField& other)
    : RPJsonResponse(other),
      error_no(other.error_no),
      error_info(other.error_info),
      rows(other.rows) {}

ResponseField::~ResponseField() = default;

int ResponseField::GetValue() {
  if (!body.IsObject()) return -1;

  // Only a missing member stops the call; one of another kind stores 0 or
  // the empty string and the rows are decoded as usual.
  using rpjson::detail::member_rule;
  const Value* error_no_value =
      find_member(body, member_rule(rpjson::EnvelopeMember::kErrorNo).name);
  if (error_no_value == nullptr) return -1;
  if (!rpjson::detail::read_int32(*error_no_value, &error_no)) error_no = 0;
  const Value* error_info_value =
      find_member(body, member_rule(rpjson::EnvelopeMember::kErrorInfo).name);
  if (error_info_value == nullptr) return -1;
  if (!rpjson::detail::read_string(*error_info_value, &error_info)) error_info.clear();

  // One copy of the schema per call: a load into the registry while the
  // rows are decoded cannot change the types under them.
  const FieldTypeMap schema = GetCDT()->GetOMS(functionid);

  const Value* fields = find_member(body, "fields");
  if (fields == nullptr || !fields->IsArray()) return -1;

  Columns columns;
  columns.names.reserve(fields->Size());
  columns.decodings.reserve(fields->Size());
  std::string name;  // the field looked up, reused
  for (const Value& field : fields->GetArray()) {
    if (!field.IsString()) {
      // Keeps its position; there is no name to store or to report.
      columns.names.emplace_back();
      columns.decodings.push_back(CellType::kNone);
      continue;
    }
    columns.names.emplace_back(field.GetString(), rpjson::detail::string_rule_length(field));
    name.assign(columns.names.back());
    const FieldTypeMap::const_iterator entry = schema.find(name);
    if (entry == schema.end()) {
      columns.decodings.push_back(CellType::kNone);
      log_missing_field(functionid, name);
    } else {
      columns.decodings.push_back(rpjson::CellTypeOf(entry->second));
    }
  }

  const Value* data = find_member(body, "data");
  if (data == nullptr || !data->IsArray()) return -1;

  rows.reserve(rows.size() + data->Size());
  TemplateRows templates;
  bool use_template = templates.Prepare(columns);
  for (const Value& element : data->GetArray()) {
    if (!element.IsArray()) continue;
    boost::shared_ptr<ValueRow> row;
    if (use_template) {
      row = templates.Decode(element, columns);
      use_template = row != nullptr;
    }
    if (!use_template) row = decode_by_insertion(element, columns);
    rows.push_back(std::move(row));
  }
  return 0;
}
