// ResponseField: the rows of a response body, decoded by the schema of the
// process-wide registry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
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

// Inserts the element decoded as `decoding` under `name`, unless the row
// holds that name already or the element is of the wrong JSON kind for it;
// no getter is called on a value of the wrong kind.
void insert_decoded(const Value& element, Decoding decoding, const std::string& name,
                    ValueRow* row) {
  switch (decoding) {
    case Decoding::kSkip:
      return;
    case Decoding::kInt: {
      std::uint32_t bits = 0;
      if (rpjson::detail::read_low_32_bits(element, &bits)) {
        row->try_emplace(name, static_cast<int>(bits));
      }
      return;
    }
    case Decoding::kUnsigned: {
      std::uint32_t bits = 0;
      if (rpjson::detail::read_low_32_bits(element, &bits)) {
        row->try_emplace(name, static_cast<unsigned int>(bits));
      }
      return;
    }
    case Decoding::kDouble:
      // Integers of either sign become the nearest double first.
      if (element.IsNumber()) {
        row->try_emplace(name, rpjson::detail::round_5_decimals(element.GetDouble()));
      }
      return;
    case Decoding::kString:
      if (element.IsString()) {
        row->try_emplace(
            name, std::string(element.GetString(), rpjson::detail::string_rule_length(element)));
      }
      return;
  }
}

}  // namespace

ResponseField::ResponseField() : error_no(-1) {}

ResponseField::ResponseField(const ResponseField& other)
    : RPJsonResponse(other), error_no(other.error_no), error_info(other.error_info),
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

  // The columns, by position: each name and how to decode it.
  const std::size_t column_count = fields->Size();
  std::vector<std::string> names;
  std::vector<Decoding> decodings;
  names.reserve(column_count);
  decodings.reserve(column_count);
  for (const Value& field : fields->GetArray()) {
    if (!field.IsString()) {
      // Keeps its position; there is no name to store or to report.
      names.emplace_back();
      decodings.push_back(Decoding::kSkip);
      continue;
    }
    names.emplace_back(field.GetString(), rpjson::detail::string_rule_length(field));
    const FieldTypeMap::const_iterator type = schema.find(names.back());
    if (type == schema.end()) {
      decodings.push_back(Decoding::kSkip);
      log_missing_field(functionid, names.back());
    } else {
      decodings.push_back(decoding_of(type->second));
    }
  }

  const Value* data = find_member(body, "data");
  if (data == nullptr || !data->IsArray()) return -1;

  rows.reserve(rows.size() + data->Size());
  for (const Value& element : data->GetArray()) {
    if (!element.IsArray()) continue;
    // Elements past the last column have no name and are left out.
    const std::size_t width = std::min<std::size_t>(element.Size(), column_count);
    boost::shared_ptr<ValueRow> row = boost::make_shared<ValueRow>();
    row->reserve(column_count);
    const Value* values = element.Begin();
    for (std::size_t j = 0; j < width; ++j) {
      insert_decoded(values[j], decodings[j], names[j], row.get());
    }
    rows.push_back(std::move(row));
  }
  return 0;
}
