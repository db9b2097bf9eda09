// Response decoding: ResponseField against a bare rapidjson parse of the
// same text (the floor) and against the same decoding written with
// nlohmann/json (what a host would otherwise write).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include "bench_inputs.h"
#include "paired.h"
#include "rpjson/functions.h"
#include "rpjson/registry.h"
#include "rpjson/response.h"
#include "rpjson/rows.h"

namespace {

// The interface's classes have virtual functions but no virtual destructor,
// so one is never deleted through a pointer to its own type (clang's
// -Wdelete-non-abstract-non-virtual-dtor): the heap holds this final class.
struct OwnedResponseField final : ResponseField {
  OwnedResponseField() = default;
  explicit OwnedResponseField(const ResponseField& other) : ResponseField(other) {}
};

using rpjson::CellType;
using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::same_row;
using rpjson::bench::set_text_counters;

// What one decode of `rows` rows leaves on the heap, measured once per row
// count with mallinfo2 before and after: with the ResponseField alive (its
// document, kept body and rows), and the rows alone once the object is gone
// and only the host's copy of the row pointers holds them.
struct HeapCost {
  double allocations_per_row = 0;
  double object_bytes_per_row = 0;
  double row_bytes_per_row = 0;
};

HeapCost measure_heap_cost(std::size_t rows) {
  std::string text = order_stream_response(rows);
  HeapCost cost;
  const std::size_t before = rpjson::bench::heap_in_use();
  const std::uint64_t allocations_before = rpjson::bench::allocation_count();
  auto response = std::make_unique<OwnedResponseField>();
  response->ParseJson(text);
  response->GetValue();
  const double n = static_cast<double>(rows);
  cost.allocations_per_row =
      static_cast<double>(rpjson::bench::allocation_count() - allocations_before) / n;
  cost.object_bytes_per_row = static_cast<double>(rpjson::bench::heap_in_use() - before) / n;
  std::vector<boost::shared_ptr<ValueRow>> kept;
  kept.swap(response->rows);
  response.reset();
  cost.row_bytes_per_row = static_cast<double>(rpjson::bench::heap_in_use() - before) / n;
  return cost;
}

const HeapCost& heap_cost(std::size_t rows) {
  // Measured on the first run of each row count only; later runs (the
  // repetitions) report the same numbers.
  static std::vector<std::pair<std::size_t, HeapCost>> cache;
  for (const auto& entry : cache)
    if (entry.first == rows) return entry.second;
  cache.emplace_back(rows, measure_heap_cost(rows));
  return cache.back().second;
}

// ParseJson + GetValue on a new ResponseField, and its destruction with the
// rows: what a host does per response.
class DecodeOp {
 public:
  explicit DecodeOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    ResponseField check;
    if (check.ParseJson(text_) != 0 || check.GetValue() != 0 || check.rows.size() != rows_ ||
        check.rows.front()->size() != 33) {
      return "the order stream did not decode";
    }
    return nullptr;
  }
  void operator()() {
    ResponseField response;
    response.ParseJson(text_);
    response.GetValue();
    benchmark::DoNotOptimize(response.rows.data());
  }
  const std::string& text() const { return text_; }

 private:
  std::size_t rows_;
  std::string text_;
};

void BM_Decode(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  DecodeOp op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  const HeapCost& cost = heap_cost(rows);
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, op.text(), rows);
  state.counters["allocs_per_row"] = cost.allocations_per_row;
  state.counters["heap_B_per_row"] = cost.object_bytes_per_row;
  state.counters["rows_heap_B_per_row"] = cost.row_bytes_per_row;
}

// The data model's own cost, the floor under BM_Decode: the same rows (a
// copy of a row holding the 33 names, filled with the values of the
// already parsed text, held by make_shared, appended to a reserved vector)
// built and released again, with no parsing, guard, body copy or schema
// lookup. Values are taken by column type, as the schema gives them.
void BM_RowsOnly(benchmark::State& state) {
  ensure_builtin_schema();
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string& text = order_stream_response(rows);
  rapidjson::Document document;
  document.Parse(text.c_str());
  const rapidjson::Value& data = document["message"]["body"]["data"];
  const FieldTypeMap& schema = GetCDT()->GetOMS(rpjson::bench::kOrderStreamFunctionId);
  ValueRow prototype;
  prototype.reserve(33);
  for (const std::string& name : rpjson::bench::order_stream_fields())
    prototype.emplace(name, boost::any());
  // The column of each node of the prototype, in the order a copy keeps.
  std::vector<std::size_t> column_of_node;
  std::vector<char> kind_of_node;  // 'i' int, 'd' double, 's' string
  for (const auto& node : prototype) {
    const auto& fields = rpjson::bench::order_stream_fields();
    std::size_t j = 0;
    while (fields[j] != node.first) ++j;
    column_of_node.push_back(j);
    const std::string& type = schema.at(node.first);
    kind_of_node.push_back(type == "double" ? 'd' : type == "string" ? 's' : 'i');
  }
  const auto build_rows = [&] {
    std::vector<boost::shared_ptr<ValueRow>> decoded;
    decoded.reserve(rows);
    for (const rapidjson::Value& element : data.GetArray()) {
      auto row = boost::make_shared<ValueRow>(prototype);
      std::size_t k = 0;
      for (auto& node : *row) {
        const rapidjson::Value& value =
            element[static_cast<rapidjson::SizeType>(column_of_node[k])];
        switch (kind_of_node[k++]) {
          case 'd':
            node.second = Round(value.GetDouble(), 5);
            break;
          case 's':
            node.second = std::string(value.GetString(), value.GetStringLength());
            break;
          default:
            node.second = value.GetInt();
            break;
        }
      }
      decoded.push_back(std::move(row));
    }
    benchmark::DoNotOptimize(decoded.data());
  };
  build_rows();  // once before the loop, which then meets warm memory
  rpjson::bench::IterationCounters counters(state);
  for (auto _ : state) build_rows();
  counters.Stop();
  set_text_counters(state, text, rows);
}

// rapidjson's Document::Parse into a new document each time, as
// ResponseField parses; the pool and the parse stack that the document takes
// and frees again come from warm memory (the check, before the loop,
// faults them in).
class RawParseOp {
 public:
  explicit RawParseOp(std::size_t rows) : text_(order_stream_response(rows)) {}
  const char* Check() {
    rapidjson::Document document;
    return document.Parse(text_.c_str()).HasParseError() ? "the order stream did not parse"
                                                         : nullptr;
  }
  void operator()() {
    rapidjson::Document document;
    document.Parse(text_.c_str());
    benchmark::DoNotOptimize(document.IsObject());
  }

 private:
  const std::string& text_;
};

// The same with fresh pages each time (the heap's free pages given back
// before each parse), the baseline of BM_TableDecodeFresh.
struct RawParseFreshOp : RawParseOp {
  static constexpr bool kFreshPages = true;
  using RawParseOp::RawParseOp;
};

// The benchmark of an operation on the order stream of state.range(0) rows.
template <typename Op>
void text_bench(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  Op op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, order_stream_response(rows), rows);
}

void BM_RawParse(benchmark::State& state) { text_bench<RawParseOp>(state); }
void BM_RawParseFresh(benchmark::State& state) { text_bench<RawParseFreshOp>(state); }

// rapidjson's SAX reader with a handler that does nothing: the parse's own
// floor, which no decode of the text can beat. It allocates only its small
// stack and touches no fresh page.
class SaxNullOp {
 public:
  explicit SaxNullOp(std::size_t rows) : text_(order_stream_response(rows)) {}
  const char* Check() {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(text_.c_str());
    return reader.Parse(stream, handler).IsError() ? "the order stream did not parse" : nullptr;
  }
  void operator()() {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(text_.c_str());
    benchmark::DoNotOptimize(reader.Parse(stream, handler).IsError());
  }

 private:
  const std::string& text_;
};

void BM_SaxNull(benchmark::State& state) { text_bench<SaxNullOp>(state); }

// ---- The same decoding with nlohmann/json -----------------------------------

// The low 32 bits of a JSON integer.
std::uint32_t low_bits(const nlohmann::json& value) {
  return value.is_number_unsigned() ? static_cast<std::uint32_t>(value.get<std::uint64_t>())
                                    : static_cast<std::uint32_t>(value.get<std::int64_t>());
}

// A JSON string up to its first NUL byte.
std::string text_of(const nlohmann::json& value) {
  return std::string(value.get_ref<const std::string&>().c_str());
}

struct NlohmannResponse {
  nlohmann::json document;
  std::string user, timestamp, guid;
  int index = -1, count = 0, functionid = -1, type = 0;
  int error_no = -1;
  std::string error_info;
  std::vector<boost::shared_ptr<ValueRow>> rows;
};

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

int nlohmann_decode(const std::string& text, NlohmannResponse* out) {
  out->document = nlohmann::json::parse(text.data(), text.data() + text.size(), nullptr, false);
  if (out->document.is_discarded()) return -1;
  const nlohmann::json* message = member(out->document, "message");
  if (message == nullptr || !message->is_object()) return 0;
  const nlohmann::json* head = member(*message, "head");
  const nlohmann::json* body = member(*message, "body");
  if (head == nullptr || body == nullptr) return -1;
  const nlohmann::json *type = member(*head, "type"), *functionid = member(*head, "functionid"),
                       *user = member(*head, "user"), *timestamp = member(*head, "timestamp"),
                       *count = member(*head, "count"), *index = member(*head, "index"),
                       *guid = member(*head, "guid");
  if (!type || !functionid || !user || !timestamp || !count || !index || !guid) return -1;
  out->type = static_cast<std::int32_t>(low_bits(*type));
  out->functionid = static_cast<std::int32_t>(low_bits(*functionid));
  out->user = text_of(*user);
  out->timestamp = text_of(*timestamp);
  out->count = static_cast<std::int32_t>(low_bits(*count));
  out->index = static_cast<std::int32_t>(low_bits(*index));
  out->guid = text_of(*guid);

  const nlohmann::json *error_no = member(*body, "error_no"),
                       *error_info = member(*body, "error_info"), *fields = member(*body, "fields"),
                       *data = member(*body, "data");
  if (!error_no || !error_info) return -1;
  out->error_no = static_cast<std::int32_t>(low_bits(*error_no));
  out->error_info = text_of(*error_info);
  if (!fields || !fields->is_array() || !data || !data->is_array()) return -1;

  const FieldTypeMap& schema = GetCDT()->GetOMS(out->functionid);
  std::vector<std::string> names;
  std::vector<CellType> columns;
  names.reserve(fields->size());
  columns.reserve(fields->size());
  for (const nlohmann::json& field : *fields) {
    names.push_back(field.is_string() ? text_of(field) : std::string());
    const auto it = schema.find(names.back());
    columns.push_back(it == schema.end() ? CellType::kNone : rpjson::CellTypeOf(it->second));
  }

  out->rows.reserve(out->rows.size() + data->size());
  for (const nlohmann::json& element : *data) {
    if (!element.is_array()) continue;
    auto row = boost::make_shared<ValueRow>();
    row->reserve(names.size());
    const std::size_t n = element.size() < names.size() ? element.size() : names.size();
    for (std::size_t j = 0; j < n; ++j) {
      const nlohmann::json& value = element[j];
      switch (columns[j]) {
        case CellType::kInt:
          if (value.is_number_integer())
            row->emplace(names[j], static_cast<int>(static_cast<std::int32_t>(low_bits(value))));
          break;
        case CellType::kUnsigned:
          if (value.is_number_integer())
            row->emplace(names[j], static_cast<unsigned int>(low_bits(value)));
          break;
        case CellType::kDouble:
          if (value.is_number()) row->emplace(names[j], Round(value.get<double>(), 5));
          break;
        case CellType::kString:
          if (value.is_string()) row->emplace(names[j], text_of(value));
          break;
        case CellType::kNone:
          break;
      }
    }
    out->rows.push_back(std::move(row));
  }
  return 0;
}

// nlohmann/json's parse and the same rows, and their destruction.
class NlohmannDecodeOp {
 public:
  explicit NlohmannDecodeOp(std::size_t rows) : rows_(rows), text_(order_stream_response(rows)) {
    ensure_builtin_schema();
  }
  const char* Check() {
    // The baseline must do the same work: the same rows, value for value,
    // as the library gives (checked on the first thousand).
    NlohmannResponse check;
    ResponseField reference;
    std::string copy = text_;
    if (nlohmann_decode(text_, &check) != 0 || reference.ParseJson(copy) != 0 ||
        reference.GetValue() != 0 || check.rows.size() != rows_ || reference.rows.size() != rows_) {
      return "the order stream did not decode";
    }
    for (std::size_t i = 0; i < rows_ && i < 1000; ++i) {
      if (check.rows[i]->size() != 33 || !same_row(*check.rows[i], *reference.rows[i]))
        return "the nlohmann rows differ from the library's";
    }
    return nullptr;
  }
  void operator()() {
    NlohmannResponse response;
    nlohmann_decode(text_, &response);
    benchmark::DoNotOptimize(response.rows.data());
  }

 private:
  std::size_t rows_;
  const std::string& text_;
};

void BM_NlohmannDecode(benchmark::State& state) { text_bench<NlohmannDecodeOp>(state); }

// The operations of the benchmarks above, for their paired benchmarks.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<DecodeOp>("BM_Decode", {10, 1000, 100000}) &&
    rpjson::bench::register_operations_of<RawParseOp>("BM_RawParse", {10, 1000, 100000}) &&
    rpjson::bench::register_operations_of<RawParseFreshOp>("BM_RawParseFresh", {1000, 100000}) &&
    rpjson::bench::register_operations_of<SaxNullOp>("BM_SaxNull", {1000, 100000}) &&
    rpjson::bench::register_operations_of<NlohmannDecodeOp>("BM_NlohmannDecode",
                                                            {10, 1000, 100000});

}  // namespace

BENCHMARK(BM_Decode)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsOnly)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawParse)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawParseFresh)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaxNull)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannDecode)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
