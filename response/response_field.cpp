// ResponseField: the rows of a response body, decoded by the schema of the
// process-wide registry.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "response/field_log.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"
#include "support/json_rules.h"

namespace {

using rpjson::Value;

// How a column is decoded, worked out from its schema type name once per
// call so that rows are decoded by position without looking names up.
enum class Decoding : std::uint8_t {
  kSkip,      // not in the schema, a type name of none of the six, or a
              // "fields" element that is not a string: never stored
  kInt,       // "int", "long": int, low 32 bits
  kUnsigned,  // "unsigned_int", "unsigned_long": unsigned int, low 32 bits
  kDouble,    // "double": any number, rounded to 5 decimals
  kString,    // "string": the bytes up to the first NUL
};

// The decoding of a type name, as the row reader's (rpjson::CellTypeOf).
Decoding decoding_of(const std::string& type_name) {
  switch (rpjson::CellTypeOf(type_name)) {
    case rpjson::CellType::kInt:
      return Decoding::kInt;
    case rpjson::CellType::kUnsigned:
      return Decoding::kUnsigned;
    case rpjson::CellType::kDouble:
      return Decoding::kDouble;
    case rpjson::CellType::kString:
      return Decoding::kString;
    case rpjson::CellType::kNone:
      break;
  }
  return Decoding::kSkip;
}

using rpjson::detail::find_member;

void log_missing_field(int functionid, const std::string& name) {
  write_log(rpjson::detail::missing_field_message(functionid, name).c_str());
}

// Decodes `element` as `decoding` into *out. Returns false, leaving *out
// alone, when the element is of the wrong JSON kind for it; no getter is
// called on a value of the wrong kind.
inline bool decode(const Value& element, Decoding decoding, boost::any* out) {
  switch (decoding) {
    case Decoding::kSkip:
      return false;
    case Decoding::kInt: {
      std::uint32_t bits = 0;
      if (!rpjson::detail::read_low_32_bits(element, &bits)) return false;
      *out = static_cast<int>(bits);
      return true;
    }
    case Decoding::kUnsigned: {
      std::uint32_t bits = 0;
      if (!rpjson::detail::read_low_32_bits(element, &bits)) return false;
      *out = static_cast<unsigned int>(bits);
      return true;
    }
    case Decoding::kDouble: {
      double number = 0;
      if (!rpjson::detail::read_double_rule(element, &number)) return false;
      *out = number;
      return true;
    }
    case Decoding::kString:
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
  std::vector<Decoding> decodings;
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
      if (columns.decodings[j] == Decoding::kSkip) continue;
      if (!template_.try_emplace(std::string(columns.names[j]), boost::any()).second) return false;
    }
    std::vector<std::pair<const std::string_view*, std::size_t>> by_name;
    by_name.reserve(template_.size());
    for (std::size_t j = 0; j < count; ++j) {
      if (columns.decodings[j] != Decoding::kSkip) by_name.emplace_back(&columns.names[j], j);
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
    Decoding decoding;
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
    const Decoding decoding = columns.decodings[j];
    if (decoding == Decoding::kSkip) continue;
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
  const Value* error_no_value = find_member(body, "error_no");
  if (error_no_value == nullptr) return -1;
  if (!rpjson::detail::read_int32(*error_no_value, &error_no)) error_no = 0;
  const Value* error_info_value = find_member(body, "error_info");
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
      columns.decodings.push_back(Decoding::kSkip);
      continue;
    }
    columns.names.emplace_back(field.GetString(), rpjson::detail::string_rule_length(field));
    name.assign(columns.names.back());
    const FieldTypeMap::const_iterator entry = schema.find(name);
    if (entry == schema.end()) {
      columns.decodings.push_back(Decoding::kSkip);
      log_missing_field(functionid, name);
    } else {
      columns.decodings.push_back(decoding_of(entry->second));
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
