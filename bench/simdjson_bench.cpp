// simdjson as a yardstick: the peer a host would pick for raw parsing speed,
// on the same order-stream texts as the library's decodes.
// - BM_SimdjsonDom/N: simdjson's DOM parse of a response of N rows, then one
//   pass that reads every cell of "data" with the type the schema gives its
//   column, as BM_TableDecode and BM_RowReader deliver them: ints and
//   unsigneds as the low 32 bits of a JSON integer, doubles through Round's
//   arithmetic (5 decimals), strings up to their first NUL;
// - BM_SimdjsonMessage/N: the same for the one- and five-row messages of
//   message_bench.cpp.
// Both reuse one dom::parser across iterations, as a host would: its buffers
// grow on the first parse and are kept, so a warm parse allocates nothing.
// The column plan (the type of each "fields" name under the schema) is
// resolved once and kept while the function id and the names stay the same,
// as the library's reader keeps its own. The texts are given with
// simdjson's padding after them (the capacity of a std::string copy), as a
// host that receives into a padded buffer would; without it simdjson copies
// every text first.
//
// simdjson validates UTF-8 and refuses the code page 936 bytes that the
// service's responses carry, so it cannot decode them: it is a yardstick
// here only, and the library never links it.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_inputs.h"
#include "paired.h"
#include "rows_floor.h"
#include "rpjson/registry.h"
#include "rpjson/rows.h"

namespace {

using rpjson::CellType;
using rpjson::bench::ensure_builtin_schema;
using rpjson::bench::order_stream_response;
using rpjson::bench::set_text_counters;

// The type of each column of "fields" under the schema of `functionid`.
struct ColumnPlan {
  int functionid = -1;
  std::vector<std::string> names;
  std::vector<CellType> kinds;
};

// Resolves `fields` into *plan unless it holds them already: compares the
// names with the plan's first, and looks them up in the schema only when
// they differ. A name that repeats is left to its first column.
bool update_plan(int functionid, simdjson::dom::array fields, ColumnPlan* plan) {
  bool same = functionid == plan->functionid && fields.size() == plan->names.size();
  if (same) {
    std::size_t j = 0;
    for (simdjson::dom::element field : fields) {
      std::string_view name;
      if (field.get_string().get(name) != simdjson::SUCCESS || name != plan->names[j++]) {
        same = false;
        break;
      }
    }
  }
  if (same) return true;
  const FieldTypeMap& schema = GetCDT()->GetOMS(functionid);
  plan->functionid = functionid;
  plan->names.clear();
  plan->kinds.clear();
  for (simdjson::dom::element field : fields) {
    std::string_view name;
    CellType kind = CellType::kNone;
    if (field.get_string().get(name) == simdjson::SUCCESS) {
      const auto type = schema.find(std::string(name));
      if (type != schema.end()) kind = rpjson::CellTypeOf(type->second);
      for (const std::string& earlier : plan->names) {
        if (earlier == name) kind = CellType::kNone;
      }
    }
    plan->names.emplace_back(name);
    plan->kinds.push_back(kind);
  }
  return true;
}

// The low 32 bits of a JSON integer; false for any other element.
bool low_bits(simdjson::dom::element value, std::uint32_t* out) {
  std::int64_t signed_value;
  if (value.get_int64().get(signed_value) == simdjson::SUCCESS) {
    *out = static_cast<std::uint32_t>(signed_value);
    return true;
  }
  std::uint64_t unsigned_value;
  if (value.get_uint64().get(unsigned_value) == simdjson::SUCCESS) {
    *out = static_cast<std::uint32_t>(unsigned_value);
    return true;
  }
  return false;
}

// One decoded cell as the pass hands it on: `column`, its kind, and its
// value (an integer's low 32 bits, a double's bits, a string's bytes).
struct CellValue {
  std::size_t column;
  CellType kind;
  std::uint64_t bits;
  std::string_view text;
};

// Parses `text` and hands every cell that decodes under the plan to
// `on_cell`, row by row (`on_row` before each row). False when the text is
// not an envelope with "fields" and "data".
template <typename OnRow, typename OnCell>
bool simdjson_decode(simdjson::dom::parser& parser, const std::string& text, ColumnPlan* plan,
                     OnRow&& on_row, OnCell&& on_cell) {
  simdjson::dom::element document;
  if (parser.parse(text).get(document) != simdjson::SUCCESS) return false;
  simdjson::dom::element message, body;
  std::int64_t functionid;
  simdjson::dom::array fields, data;
  if (document["message"].get(message) != simdjson::SUCCESS ||
      message["head"]["functionid"].get_int64().get(functionid) != simdjson::SUCCESS ||
      message["body"].get(body) != simdjson::SUCCESS ||
      body["fields"].get_array().get(fields) != simdjson::SUCCESS ||
      body["data"].get_array().get(data) != simdjson::SUCCESS) {
    return false;
  }
  update_plan(static_cast<int>(functionid), fields, plan);
  const std::size_t width = plan->kinds.size();
  for (simdjson::dom::element element : data) {
    simdjson::dom::array row;
    if (element.get_array().get(row) != simdjson::SUCCESS) continue;
    on_row();
    std::size_t j = 0;
    for (simdjson::dom::element value : row) {
      if (j == width) break;
      const CellType kind = plan->kinds[j];
      CellValue cell{j++, kind, 0, {}};
      switch (kind) {
        case CellType::kInt:
        case CellType::kUnsigned: {
          std::uint32_t bits;
          if (!low_bits(value, &bits)) continue;
          cell.bits = bits;
          break;
        }
        case CellType::kDouble: {
          double number;
          if (value.get_double().get(number) != simdjson::SUCCESS) continue;
          const double rounded = rpjson::bench::round_5(number);
          std::memcpy(&cell.bits, &rounded, sizeof rounded);
          break;
        }
        case CellType::kString: {
          std::string_view string;
          if (value.get_string().get(string) != simdjson::SUCCESS) continue;
          const void* nul = std::memchr(string.data(), '\0', string.size());
          cell.text =
              nul == nullptr
                  ? string
                  : string.substr(
                        0, static_cast<std::size_t>(static_cast<const char*>(nul) - string.data()));
          break;
        }
        case CellType::kNone:
          continue;
      }
      on_cell(cell);
    }
  }
  return true;
}

// The cells of a text, row by row, in one flat list: what the check below
// compares.
struct Decoded {
  std::vector<std::size_t> row_starts;
  std::vector<CellValue> cells;
  std::vector<std::string> strings;  // the bytes of the string cells, in order
};

// Whether simdjson's pass gives the cells the library's reader gives for
// `text`, value for value: both sides of the ratio do the same work.
bool same_cells_as_reader(simdjson::dom::parser& parser, const std::string& text) {
  Decoded expected;
  rpjson::RowReader reader;
  const rpjson::RowsStatus status = reader.Read(text, [&](const rpjson::Row& row) {
    expected.row_starts.push_back(expected.cells.size());
    for (std::size_t j = 0; j < row.size(); ++j) {
      const rpjson::Cell& cell = row[j];
      if (!cell.present) continue;
      CellValue value{j, cell.type, 0, {}};
      switch (cell.type) {
        case CellType::kInt:
          value.bits = static_cast<std::uint32_t>(cell.int_value);
          break;
        case CellType::kUnsigned:
          value.bits = cell.unsigned_value;
          break;
        case CellType::kDouble:
          std::memcpy(&value.bits, &cell.double_value, sizeof cell.double_value);
          break;
        case CellType::kString:
          expected.strings.emplace_back(cell.string_value);
          break;
        case CellType::kNone:
          break;
      }
      expected.cells.push_back(value);
    }
  });
  if (!status.ok()) return false;
  Decoded got;
  ColumnPlan plan;
  if (!simdjson_decode(
          parser, text, &plan, [&] { got.row_starts.push_back(got.cells.size()); },
          [&](const CellValue& cell) {
            got.cells.push_back(CellValue{cell.column, cell.kind, cell.bits, {}});
            if (cell.kind == CellType::kString) got.strings.emplace_back(cell.text);
          })) {
    return false;
  }
  if (got.row_starts != expected.row_starts || got.strings != expected.strings ||
      got.cells.size() != expected.cells.size()) {
    return false;
  }
  for (std::size_t i = 0; i < got.cells.size(); ++i) {
    const CellValue& a = got.cells[i];
    const CellValue& b = expected.cells[i];
    if (a.column != b.column || a.kind != b.kind || a.bits != b.bits) return false;
  }
  return true;
}

// simdjson's parse with one reused parser, every cell read by its type, as
// touch() does for the library's rows.
class SimdjsonOp {
 public:
  explicit SimdjsonOp(std::size_t rows) {
    ensure_builtin_schema();
    // A copy with room for simdjson's padding after the text.
    const std::string& response = order_stream_response(rows);
    text_.reserve(response.size() + simdjson::SIMDJSON_PADDING);
    text_ = response;
  }
  const char* Check() {
    if (!same_cells_as_reader(parser_, text_)) return "simdjson's cells differ from the library's";
    (*this)();  // warm: buffers and plan
    return nullptr;
  }
  void operator()() {
    benchmark::DoNotOptimize(simdjson_decode(parser_, text_, &plan_, OnRow{}, OnCell{&sum_}));
    benchmark::DoNotOptimize(sum_);
  }
  const std::string& text() const { return text_; }

 private:
  struct OnRow {
    void operator()() const {}
  };
  struct OnCell {
    std::uint64_t* sum;
    void operator()(const CellValue& cell) const {
      *sum += cell.kind == CellType::kString ? cell.text.size() : cell.bits;
    }
  };
  std::string text_;
  simdjson::dom::parser parser_;
  ColumnPlan plan_;
  std::uint64_t sum_ = 0;
};

void simdjson_bench(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  SimdjsonOp op(rows);
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  rpjson::bench::time_loop(state, op);
  set_text_counters(state, op.text(), rows);
  state.SetLabel(simdjson::get_active_implementation()->name());
}

void BM_SimdjsonDom(benchmark::State& state) { simdjson_bench(state); }
void BM_SimdjsonMessage(benchmark::State& state) { simdjson_bench(state); }

// The operations of the benchmarks above and the targeted pair with the
// table, for the paired benchmarks (here, as simdjson is optional).
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operations_of<SimdjsonOp>("BM_SimdjsonDom", {1000, 100000}) &&
    rpjson::bench::register_operations_of<SimdjsonOp>("BM_SimdjsonMessage", {1, 5}) &&
    rpjson::bench::register_pair("BM_TableDecode/100000", "BM_SimdjsonDom/100000");

// The JSON results say which simdjson ran, and bench/run.sh that it did.
[[maybe_unused]] const bool context_added = [] {
  const std::string version = std::to_string(simdjson::SIMDJSON_VERSION_MAJOR) + "." +
                              std::to_string(simdjson::SIMDJSON_VERSION_MINOR) + "." +
                              std::to_string(simdjson::SIMDJSON_VERSION_REVISION);
  benchmark::AddCustomContext("simdjson",
                              version + ", " + simdjson::get_active_implementation()->name());
  return true;
}();

}  // namespace

BENCHMARK(BM_SimdjsonDom)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimdjsonMessage)->Arg(1)->Arg(5);
