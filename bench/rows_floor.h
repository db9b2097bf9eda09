// The floor of the rows: the fastest hand-written decode of a parsed
// response into the library's row type, the baseline of GetValue.
#ifndef RPJSON_BENCH_ROWS_FLOOR_H_
#define RPJSON_BENCH_ROWS_FLOOR_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <boost/make_shared.hpp>

#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace rpjson::bench {

// What a hand-written decode of one message can do at best with the
// mandated types, and what it does here:
//  - no copy of the schema map: the type of each column is looked up in the
//    registry's own map, once per message;
//  - the row map is never hashed or searched per row: each row is a copy of
//    a prototype map holding every decodable column once, and a copy of an
//    unordered_map takes over the prototype's cached hash codes and bucket
//    layout; the values are then assigned by walking the copy's nodes, whose
//    order is the prototype's;
//  - "double" values are rounded with Round's arithmetic inline;
//  - each value is created in place as its boost::any (one holder
//    allocation, the least the type allows), a string from the parsed
//    value's bytes directly;
//  - the row vector keeps its capacity from one message to the next.
// It reads the same elements and checks the same JSON kinds as the library
// (an element of the wrong kind, and the trailing columns of a short row,
// are erased from the row), so that it gives the same rows for any message
// without duplicate field names, which it does not handle; the benchmark
// checks that it gives the library's rows for the order stream.

inline std::size_t length_to_nul(const rapidjson::Value& value) {
  const char* text = value.GetString();
  const void* nul = std::memchr(text, '\0', value.GetStringLength());
  return nul == nullptr ? value.GetStringLength()
                        : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
}

// Round(x, 5) without its two calls of pow: the same arithmetic with the
// constant powers of ten, as a host that decodes many doubles would write it
// (the check below compares the results bit for bit).
inline double round_5(double x) {
  const double nudge = x < 0 ? -1e-7 : 1e-7;
  const volatile double product = (5.0 / 1000000.0 + x) * 100000.0;
  return std::floor(product + nudge) / 100000.0;
}

// Stores `value` as `kind` into *out; false for a value of the wrong kind.
inline bool assign(const rapidjson::Value& value, rpjson::CellType kind, boost::any* out) {
  switch (kind) {
    case CellType::kInt:
      if (value.IsInt64()) {
        *out = static_cast<int>(static_cast<std::uint32_t>(value.GetInt64()));
      } else if (value.IsUint64()) {
        *out = static_cast<int>(static_cast<std::uint32_t>(value.GetUint64()));
      } else {
        return false;
      }
      return true;
    case CellType::kUnsigned:
      if (value.IsInt64()) {
        *out = static_cast<unsigned int>(value.GetInt64());
      } else if (value.IsUint64()) {
        *out = static_cast<unsigned int>(value.GetUint64());
      } else {
        return false;
      }
      return true;
    case CellType::kDouble:
      if (!value.IsNumber()) return false;
      *out = round_5(value.GetDouble());
      return true;
    case CellType::kString:
      if (!value.IsString()) return false;
      *out = std::string(value.GetString(), length_to_nul(value));
      return true;
    case CellType::kNone:
      break;
  }
  return false;
}

// Appends the rows of `body` (an object with "fields" and "data", as the
// order stream has) decoded by `schema`.
inline void floor_decode(const rapidjson::Value& body, const FieldTypeMap& schema,
                         std::vector<boost::shared_ptr<ValueRow>>* out) {
  const rapidjson::Value& fields = body["fields"];
  const rapidjson::Value& data = body["data"];
  const rapidjson::SizeType width = fields.Size();
  ValueRow prototype;
  prototype.reserve(width);
  std::vector<CellType> kinds(width, CellType::kNone);
  for (rapidjson::SizeType j = 0; j < width; ++j) {
    if (!fields[j].IsString()) continue;
    std::string name(fields[j].GetString(), length_to_nul(fields[j]));
    const auto type = schema.find(name);
    if (type == schema.end()) continue;
    kinds[j] = rpjson::CellTypeOf(type->second);
    if (kinds[j] != CellType::kNone) prototype.emplace(std::move(name), boost::any());
  }
  // The column and kind of each node, in the order the copies keep.
  std::vector<std::pair<rapidjson::SizeType, CellType>> nodes;
  nodes.reserve(prototype.size());
  for (const auto& node : prototype) {
    rapidjson::SizeType j = 0;
    while (kinds[j] == CellType::kNone ||
           node.first.compare(0, std::string::npos, fields[j].GetString(),
                              length_to_nul(fields[j])) != 0) {
      ++j;
    }
    nodes.emplace_back(j, kinds[j]);
  }

  out->reserve(out->size() + data.Size());
  for (const rapidjson::Value& element : data.GetArray()) {
    if (!element.IsArray()) continue;
    auto row = boost::make_shared<ValueRow>(prototype);
    const rapidjson::SizeType size = element.Size();
    const rapidjson::Value* values = element.Begin();
    auto node = nodes.begin();
    for (auto it = row->begin(); it != row->end(); ++node) {
      if (node->first < size && assign(values[node->first], node->second, &it->second)) {
        ++it;
      } else {
        it = row->erase(it);
      }
    }
    out->push_back(std::move(row));
  }
}

}  // namespace rpjson::bench

#endif  // RPJSON_BENCH_ROWS_FLOOR_H_
