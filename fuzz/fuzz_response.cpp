// Entry point: a response text through ResponseField::ParseJson and
// GetValue, with the built-in schema loaded into the process-wide registry.
//
// Each input is given to an object that already holds a decoded response,
// so that what must stay unchanged can be seen to stay. The expected outcome
// is computed here from the oracle's parse of the text (fuzz_support.h), by
// the rules of the envelope and of the row decoding:
// - ParseJson: -1 with nothing changed (`document` included) when the text
//   does not parse; 0 with nothing changed when it is not an envelope; -1
//   with the head members before the first missing one stored and the rest
//   and `body` unchanged; 0 with all seven stored (0 or "" for a member of
//   another kind) and `body` equal to message "body".
// - GetValue: the result, error_no, error_info and the rows appended, row
//   by row and value by value (held type and value), by the decoding table
//   and the schema of the response's function id.
// - A copy shares the rows and holds a body equal to an object body, null
//   otherwise.
//
// Every field the schema lacks makes GetValue write a log record. So that a
// fuzzing run does not fill the disk, the entry point puts a plain file
// named Log beside its executable when there is no Log directory: the log
// directory cannot be created and records are dropped, which is the
// library's silent-failure path.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "fuzz/fuzz_support.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"

namespace {

using rpjson::fuzz::is_json_integer;
using rpjson::fuzz::low_bits;
using rpjson::fuzz::same_value;

const char kBaseText[] =
    "{\"message\":{\"head\":{\"type\":9,\"functionid\":50001,\"user\":\"base-user\","
    "\"timestamp\":\"base-time\",\"count\":3,\"index\":2,\"guid\":\"base-guid\"},"
    "\"body\":{\"error_no\":-5,\"error_info\":\"base-info\",\"fields\":[\"investunit_id\","
    "\"enable_balance_t0\",\"currency_code\"],\"data\":[[7,1.234567,\"CNY\"]]}}}";

struct Head {
  std::string user, timestamp, guid;
  int index, count, functionid, type;
  explicit Head(const RPJsonResponse& r)
      : user(r.user),
        timestamp(r.timestamp),
        guid(r.guid),
        index(r.index),
        count(r.count),
        functionid(r.functionid),
        type(r.type) {}
  bool operator==(const Head& o) const {
    return user == o.user && timestamp == o.timestamp && guid == o.guid && index == o.index &&
           count == o.count && functionid == o.functionid && type == o.type;
  }
};

const rapidjson::Value* find(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string cut(const rapidjson::Value& s) { return std::string(s.GetString()); }

// The head and result that ParseJson must give, from what the object held.
struct ParseOutcome {
  int result = -1;
  bool document_replaced = false;
  bool body_replaced = false;
  Head head;
  const rapidjson::Value* body = nullptr;
};

ParseOutcome expected_parse(bool parsed_ok, const rapidjson::Document& doc, const Head& before) {
  ParseOutcome e{-1, false, false, before, nullptr};
  if (!parsed_ok) return e;
  e.document_replaced = true;
  e.result = 0;
  if (!doc.IsObject()) return e;
  const rapidjson::Value* message = find(doc, "message");
  if (message == nullptr || !message->IsObject()) return e;
  e.result = -1;
  const rapidjson::Value* head = find(*message, "head");
  if (head == nullptr || !head->IsObject()) return e;
  auto integer = [&](const char* name, int* out) {
    const rapidjson::Value* v = find(*head, name);
    if (v == nullptr) return false;
    *out = is_json_integer(*v) ? static_cast<int>(low_bits(*v)) : 0;
    return true;
  };
  auto text = [&](const char* name, std::string* out) {
    const rapidjson::Value* v = find(*head, name);
    if (v == nullptr) return false;
    *out = v->IsString() ? cut(*v) : std::string();
    return true;
  };
  if (!integer("type", &e.head.type) || !integer("functionid", &e.head.functionid) ||
      !text("user", &e.head.user) || !text("timestamp", &e.head.timestamp) ||
      !integer("count", &e.head.count) || !integer("index", &e.head.index) ||
      !text("guid", &e.head.guid)) {
    return e;
  }
  e.body = find(*message, "body");
  if (e.body == nullptr) return e;
  e.body_replaced = true;
  e.result = 0;
  return e;
}

bool same_any(const boost::any& a, const boost::any& b) {
  if (a.type() != b.type()) return false;
  if (a.type() == typeid(int)) return boost::any_cast<int>(a) == boost::any_cast<int>(b);
  if (a.type() == typeid(unsigned int)) {
    return boost::any_cast<unsigned int>(a) == boost::any_cast<unsigned int>(b);
  }
  if (a.type() == typeid(double)) {
    const double x = boost::any_cast<double>(a), y = boost::any_cast<double>(b);
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (a.type() == typeid(std::string)) {
    return boost::any_cast<std::string>(a) == boost::any_cast<std::string>(b);
  }
  return false;  // no other held type may occur
}

bool same_row(const ValueRow& a, const ValueRow& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const auto it = b.find(name);
    if (it == b.end() || !same_any(value, it->second)) return false;
  }
  return true;
}

// What GetValue must give, from the body it decodes.
struct DecodeOutcome {
  int result = -1;
  int error_no;
  std::string error_info;
  std::vector<ValueRow> rows;  // appended rows
};

DecodeOutcome expected_decode(const rapidjson::Value& body, int functionid, int error_no,
                              const std::string& error_info) {
  DecodeOutcome e{-1, error_no, error_info, {}};
  if (!body.IsObject()) return e;
  const rapidjson::Value* number = find(body, "error_no");
  if (number == nullptr) return e;
  e.error_no = is_json_integer(*number) ? static_cast<int>(low_bits(*number)) : 0;
  const rapidjson::Value* info = find(body, "error_info");
  if (info == nullptr) return e;
  e.error_info = info->IsString() ? cut(*info) : std::string();
  const rapidjson::Value* fields = find(body, "fields");
  if (fields == nullptr || !fields->IsArray()) return e;
  const rapidjson::Value* data = find(body, "data");
  if (data == nullptr || !data->IsArray()) return e;
  e.result = 0;

  const FieldTypeMap schema = GetCDT()->GetOMS(functionid);
  for (const rapidjson::Value& element : data->GetArray()) {
    if (!element.IsArray()) continue;
    ValueRow row;
    for (rapidjson::SizeType j = 0; j < element.Size() && j < fields->Size(); ++j) {
      const rapidjson::Value& field = (*fields)[j];
      if (!field.IsString()) continue;
      const std::string name = cut(field);
      const auto type = schema.find(name);
      if (type == schema.end() || row.count(name) != 0) continue;
      const rapidjson::Value& v = element[j];
      const std::string& t = type->second;
      if ((t == "int" || t == "long") && is_json_integer(v)) {
        row[name] = static_cast<int>(low_bits(v));
      } else if ((t == "unsigned_int" || t == "unsigned_long") && is_json_integer(v)) {
        row[name] = static_cast<unsigned int>(low_bits(v));
      } else if (t == "double" && v.IsNumber()) {
        const double x = v.GetDouble();
        const double rounded = Round(x, 5);
        // Rounding never makes a finite number infinite, and leaves one
        // without a fraction at 5 decimals as it is.
        RPJSON_FUZZ_CHECK(!std::isfinite(x) || std::isfinite(rounded));
        RPJSON_FUZZ_CHECK(!std::isfinite(x) || std::fabs(x) * 1e5 < 4503599627370496.0 ||
                          rounded == x);
        row[name] = rounded;
      } else if (t == "string" && v.IsString()) {
        row[name] = cut(v);
      }
    }
    e.rows.push_back(row);
  }
  return e;
}

void keep_log_out_of_the_way() {
  const std::string module = MyGetModuleFileName();
  const std::size_t slash = module.find_last_of("/\\");
  if (slash == std::string::npos) return;
  const std::filesystem::path log = module.substr(0, slash + 1) + "Log";
  std::error_code error;
  if (!std::filesystem::exists(log, error)) std::ofstream(log.string()).put('\n');
}

void load_schema_once() {
  static const bool loaded = [] {
    keep_log_out_of_the_way();
    return GetCDT()->GetFromString(GetJsonDataFile().c_str()) == 0;
  }();
  RPJSON_FUZZ_CHECK(loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  load_schema_once();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  rapidjson::Document parsed;
  const bool parsed_ok =
      rpjson::fuzz::oracle_parse(rpjson::fuzz::up_to_nul(bytes).c_str(), &parsed);

  ResponseField response;
  std::string base = kBaseText;
  RPJSON_FUZZ_CHECK(response.ParseJson(base) == 0);
  RPJSON_FUZZ_CHECK(response.GetValue() == 0 && response.rows.size() == 1);

  const Head head_before(response);
  rapidjson::Document body_before;
  body_before.CopyFrom(response.body, body_before.GetAllocator());
  rapidjson::Document document_before;
  document_before.CopyFrom(response.document, document_before.GetAllocator());
  const ParseOutcome expected = expected_parse(parsed_ok, parsed, head_before);

  const std::string bytes_before = bytes;
  const int result = response.ParseJson(bytes);
  RPJSON_FUZZ_CHECK(bytes == bytes_before);
  RPJSON_FUZZ_CHECK(result == expected.result);
  RPJSON_FUZZ_CHECK(Head(response) == expected.head);
  RPJSON_FUZZ_CHECK(
      same_value(response.document, expected.document_replaced ? parsed : document_before));
  RPJSON_FUZZ_CHECK(
      same_value(response.body, expected.body_replaced ? *expected.body : body_before));

  // Decoding appends to the row kept from the base text.
  const std::vector<boost::shared_ptr<ValueRow>> rows_before = response.rows;
  const DecodeOutcome decoded =
      expected_decode(response.body, response.functionid, response.error_no, response.error_info);
  RPJSON_FUZZ_CHECK(response.GetValue() == decoded.result);
  RPJSON_FUZZ_CHECK(response.error_no == decoded.error_no);
  RPJSON_FUZZ_CHECK(response.error_info == decoded.error_info);
  RPJSON_FUZZ_CHECK(response.rows.size() == rows_before.size() + decoded.rows.size());
  for (std::size_t i = 0; i < rows_before.size(); ++i) {
    RPJSON_FUZZ_CHECK(response.rows[i] == rows_before[i]);
  }
  for (std::size_t i = 0; i < decoded.rows.size(); ++i) {
    RPJSON_FUZZ_CHECK(response.rows[rows_before.size() + i] != nullptr);
    RPJSON_FUZZ_CHECK(same_row(*response.rows[rows_before.size() + i], decoded.rows[i]));
  }

  // A copy shares the rows and owns a body of its own.
  ResponseField copy(response);
  RPJSON_FUZZ_CHECK(copy.rows == response.rows);
  RPJSON_FUZZ_CHECK(Head(copy) == Head(response));
  RPJSON_FUZZ_CHECK(copy.error_no == response.error_no && copy.error_info == response.error_info);
  if (response.body.IsObject()) {
    RPJSON_FUZZ_CHECK(same_value(copy.body, response.body));
  } else {
    RPJSON_FUZZ_CHECK(copy.body.IsNull());
  }
  return 0;
}

std::vector<std::string> rpjson::fuzz::synthetic_inputs() {
  std::vector<std::string> inputs = hostile_json_texts();
  const std::string zero(1, '\0');
  const std::string every_field =
      "[\"investunit_id\",\"enable_balance_t0\",\"enable_balance_t1\",\"currency_code\"]";
  // Deep nesting inside an envelope, in the rows and in the body.
  inputs.push_back(response_text(50001, every_field, "[" + std::string(1000000, '[')));
  inputs.push_back(
      response_text(50001, every_field, std::string(511, '[') + std::string(511, ']')));
  // Numbers at and beyond every limit, in every integer and double
  // position: head, error_no, and row values of each type name.
  std::vector<std::string> numbers = {"0",
                                      "-1",
                                      "2147483647",
                                      "2147483648",
                                      "-2147483649",
                                      "4294967295",
                                      "4294967297",
                                      "9223372036854775807",
                                      "9223372036854775808",
                                      "-9223372036854775808",
                                      "-9223372036854775809",
                                      "18446744073709551615",
                                      "18446744073709551616",
                                      "1e308",
                                      "-1e308",
                                      "1.7976931348623157e308",
                                      "4.9e-324",
                                      "1e-400",
                                      "1.5",
                                      "-0.0"};
  // And those at and beyond the parse guard's bounds.
  for (const rpjson_test::HostileText& c : rpjson_test::hostile_number_texts()) {
    numbers.push_back(c.text);
  }
  for (const std::string& n : numbers) {
    inputs.push_back(rpjson_test::number_everywhere_envelope(n));
  }
  // Strings holding every byte value, raw and escaped, with and without a NUL.
  std::string raw, escaped;
  for (int c = 0x20; c < 256; ++c) {
    if (c == '"' || c == '\\') raw += '\\';
    raw += static_cast<char>(c);
  }
  for (int c = 1; c < 0x20; ++c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
    escaped += buffer;
  }
  inputs.push_back(response_text(50001, "[\"currency_code\",\"" + raw + "\"]",
                                 "[[\"" + raw + escaped + "\",\"" + raw + "\"]]"));
  inputs.push_back(response_text(50001, "[\"currency_code\"]", "[[\"a\\u0000b\"]]"));
  inputs.push_back(std::string(kBaseText) + zero + "not json");
  // 100,000 fields under a known and an unknown function id.
  std::string fields = "[";
  std::string row = "[";
  for (int i = 0; i < 100000; ++i) {
    fields += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    row += i ? ",1" : "1";
  }
  inputs.push_back(response_text(50001, fields + "]", "[" + row + "]]"));
  inputs.push_back(response_text(123456789, fields + "]", "[" + row + "]]"));
  return inputs;
}
