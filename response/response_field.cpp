// ResponseField: the rows of a response body, decoded by the schema of the
// process-wide registry.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include "response/json_rules.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "support/numbers.h"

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

Decoding decoding_of(const std::string& type_name) {
  if (type_name == "int" || type_name == "long") return Decoding::kInt;
  if (type_name == "unsigned_int" || type_name == "unsigned_long") return Decoding::kUnsigned;
  if (type_name == "double") return Decoding::kDouble;
  if (type_name == "string") return Decoding::kString;
  return Decoding::kSkip;
}

// The first member `name` of `object`, or null. REQUIRES: object.IsObject().
const Value* find_member(const Value& object, const char* name) {
  const Value::ConstMemberIterator it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

void log_missing_field(int functionid, const std::string& name) {
  std::string message = "type_now.empty();functionid:";
  message += boost::lexical_cast<std::string>(functionid);
  message += ',';
  message += name;
  message += "-->empty";
  write_log(message.c_str());
}

// Decodes `element` as `decoding` into *out. Returns false, leaving *out
// alone, when the element is of the wrong JSON kind for it; no getter is
// called on a value of the wrong kind.
bool decode(const Value& element, Decoding decoding, boost::any* out) {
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
    case Decoding::kDouble:
      // Integers of either sign become the nearest double first.
      if (!element.IsNumber()) return false;
      *out = rpjson::detail::round_5_decimals(element.GetDouble());
      return true;
    case Decoding::kString:
      if (!element.IsString()) return false;
      *out = std::string(element.GetString(), rpjson::detail::string_rule_length(element));
      return true;
  }
  return false;
}

// The columns of one call, by position: each name and how to decode it.
struct Columns {
  std::vector<std::string> names;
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
      if (!template_.try_emplace(columns.names[j], boost::any()).second) return false;
    }
    std::vector<std::pair<const std::string*, std::size_t>> by_name;
    by_name.reserve(template_.size());
    for (std::size_t j = 0; j < count; ++j) {
      if (columns.decodings[j] != Decoding::kSkip) by_name.emplace_back(&columns.names[j], j);
    }
    std::sort(by_name.begin(), by_name.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    order_.reserve(template_.size());
    for (const ValueRow::value_type& node : template_) {
      const auto found = std::lower_bound(
          by_name.begin(), by_name.end(), node.first,
          [](const auto& entry, const std::string& name) { return *entry.first < name; });
      order_.push_back(found->second);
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
    std::size_t k = 0;
    for (ValueRow::iterator it = row->begin(); it != row->end(); ++k) {
      const std::size_t j = order_[k];
      if (j < width && decode(values[j], columns.decodings[j], &it->second)) {
        ++it;
      } else {
        it = row->erase(it);
      }
    }
    return row;
  }

 private:
  ValueRow template_;
  std::vector<std::size_t> order_;  // the column of each template node, in order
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
    if (decoding == Decoding::kSkip || row->count(columns.names[j]) != 0) continue;
    boost::any value;
    if (decode(values[j], decoding, &value)) row->emplace(columns.names[j], std::move(value));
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

  const Value* error_no_value = find_member(body, "error_no");
  // A member of the wrong kind counts as missing.
  if (error_no_value == nullptr || !rpjson::detail::read_int32(*error_no_value, &error_no)) {
    return -1;
  }
  const Value* error_info_value = find_member(body, "error_info");
  if (error_info_value == nullptr || !rpjson::detail::read_string(*error_info_value, &error_info)) {
    return -1;
  }

  // One copy of the schema per call: a load into the registry while the
  // rows are decoded cannot change the types under them.
  const FieldTypeMap schema = GetCDT()->GetOMS(functionid);

  const Value* fields = find_member(body, "fields");
  if (fields == nullptr || !fields->IsArray()) return -1;

  Columns columns;
  columns.names.reserve(fields->Size());
  columns.decodings.reserve(fields->Size());
  for (const Value& field : fields->GetArray()) {
    if (!field.IsString()) {
      // Keeps its position; there is no name to store or to report.
      columns.names.emplace_back();
      columns.decodings.push_back(Decoding::kSkip);
      continue;
    }
    columns.names.emplace_back(field.GetString(), rpjson::detail::string_rule_length(field));
    const FieldTypeMap::const_iterator type = schema.find(columns.names.back());
    if (type == schema.end()) {
      columns.decodings.push_back(Decoding::kSkip);
      log_missing_field(functionid, columns.names.back());
    } else {
      columns.decodings.push_back(decoding_of(type->second));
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
