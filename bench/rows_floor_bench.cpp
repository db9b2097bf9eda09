// The two halves of the library's decode, each beside its floor in the same
// process:
//  - BM_ParseJson (guard, parse, head members, body copy) against
//    BM_RawParse (a bare rapidjson parse of the same text);
//  - BM_GetValue (the rows of an already parsed ResponseField) against
//    BM_RowsFloor, the fastest decode into the same rows (ValueRow maps of
//    boost::any, held by boost::shared_ptr) that a host can write by hand
//    from an already parsed document.
// Every timing includes freeing what was built.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <boost/make_shared.hpp>

#include "bench_inputs.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace {

using rpjson::CellType;
using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::same_row;
using rpjson::bench::set_text_counters;

void BM_ParseJson(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  std::string text = order_stream_response(rows);
  for (auto _ : state) {
    ResponseField response;
    benchmark::DoNotOptimize(response.ParseJson(text));
  }
  set_text_counters(state, text, rows);
}

// ---- The floor of the rows -----------------------------------------------
//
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

std::size_t length_to_nul(const rapidjson::Value& value) {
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
inline bool assign(const rapidjson::Value& value, CellType kind, boost::any* out) {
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
void floor_decode(const rapidjson::Value& body, const FieldTypeMap& schema,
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

// Whether two row lists hold the same names with the same held types and
// values, row for row.
bool same_rows(const std::vector<boost::shared_ptr<ValueRow>>& a,
               const std::vector<boost::shared_ptr<ValueRow>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_row(*a[i], *b[i])) return false;
  }
  return true;
}

// Both benchmarks below start from the same state: a ResponseField that has
// parsed the text and decoded it once, its rows freed again. The floor
// decodes that object's `body`, so that both walk the same memory and the
// heap holds the same blocks when the timing starts: under glibc's malloc
// the cost of freeing rows depends much on what else the heap holds.
bool prepare(benchmark::State& state, ResponseField* response, std::size_t rows) {
  ensure_builtin_schema();
  std::string text = order_stream_response(rows);
  if (response->ParseJson(text) != 0 || response->GetValue() != 0 ||
      response->rows.size() != rows) {
    state.SkipWithError("the order stream did not decode");
    return false;
  }
  return true;
}

void BM_RowsFloor(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  ResponseField response;
  if (!prepare(state, &response, rows)) return;
  const FieldTypeMap& schema = GetCDT()->GetOMS(response.functionid);
  std::vector<boost::shared_ptr<ValueRow>> decoded;
  floor_decode(response.body, schema, &decoded);
  if (!same_rows(decoded, response.rows)) {
    state.SkipWithError("the floor's rows differ from the library's");
    return;
  }
  decoded.clear();
  response.rows.clear();
  decoded.swap(response.rows);  // the vector whose capacity GetValue keeps
  for (auto _ : state) {
    floor_decode(response.body, schema, &decoded);
    benchmark::DoNotOptimize(decoded.data());
    decoded.clear();
  }
  set_text_counters(state, order_stream_response(rows), rows);
}

// GetValue on the parsed response, its rows freed again after each call (the
// row vector keeps its capacity, as the floor's does).
void BM_GetValue(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  ResponseField response;
  if (!prepare(state, &response, rows)) return;
  response.rows.clear();
  for (auto _ : state) {
    benchmark::DoNotOptimize(response.GetValue());
    response.rows.clear();
  }
  set_text_counters(state, order_stream_response(rows), rows);
}

}  // namespace

BENCHMARK(BM_ParseJson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsFloor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetValue)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
