// Schema lookups on the process-wide registry loaded with the built-in
// schema: the map of a function id (done once per decoded message) and the
// type of one field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_inputs.h"
#include "paired.h"
#include "rpjson/registry.h"

namespace {

constexpr std::size_t kLookups = 4096;  // a power of two

// Function ids of the built-in schema in a random order, many times over.
const std::vector<int>& random_function_ids() {
  static const std::vector<int> ids = [] {
    std::vector<int> known;
    for (const auto& entry : GetCDT()->functionStructNames) known.push_back(entry.first);
    std::mt19937 rng(42u);
    std::vector<int> out(kLookups);
    for (int& id : out) id = known[rng() % known.size()];
    return out;
  }();
  return ids;
}

// (function id, field name) pairs of fields that the schema defines.
const std::vector<std::pair<int, std::string>>& random_fields() {
  static const std::vector<std::pair<int, std::string>> pairs = [] {
    ClassDataType* registry = GetCDT();
    std::vector<std::pair<int, std::string>> known;
    for (const auto& entry : registry->functionStructNames)
      for (const auto& field : registry->GetOMS(entry.first))
        known.emplace_back(entry.first, field.first);
    std::mt19937 rng(43u);
    std::vector<std::pair<int, std::string>> out(kLookups);
    for (auto& pair : out) pair = known[rng() % known.size()];
    return out;
  }();
  return pairs;
}

// The process-wide registry with the built-in schema loaded.
ClassDataType* loaded_registry() {
  rpjson::bench::ensure_builtin_schema();
  return GetCDT();
}

// One lookup of the map of a function id, the ids in a random order.
class GetOMSOp {
 public:
  const char* Check() {
    return registry_->GetOMS(rpjson::bench::kOrderStreamFunctionId).size() == 33
               ? nullptr
               : "the registry has no order stream";
  }
  void operator()() {
    const FieldTypeMap& map = registry_->GetOMS(ids_[i_++ & (kLookups - 1)]);
    benchmark::DoNotOptimize(&map);
  }

 private:
  ClassDataType* registry_ = loaded_registry();  // before the lookups' inputs
  const std::vector<int>& ids_ = random_function_ids();
  std::size_t i_ = 0;
};

// One lookup of the type of a field, the fields in a random order.
class GetClassTypeOp {
 public:
  const char* Check() {
    const auto& [id, field] = fields_[0];
    return registry_->GetClassType(id, field.c_str()).empty() ? "the registry lacks a field"
                                                              : nullptr;
  }
  void operator()() {
    const auto& [id, field] = fields_[i_++ & (kLookups - 1)];
    std::string type = registry_->GetClassType(id, field.c_str());
    benchmark::DoNotOptimize(type.data());
  }

 private:
  ClassDataType* registry_ = loaded_registry();  // before the lookups' inputs
  const std::vector<std::pair<int, std::string>>& fields_ = random_fields();
  std::size_t i_ = 0;
};

template <typename Op>
void lookup_bench(benchmark::State& state) {
  Op op;
  if (const char* error = op.Check()) {
    state.SkipWithError(error);
    return;
  }
  const std::uint64_t allocations = rpjson::bench::allocation_count();
  for (auto _ : state) op();
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(rpjson::bench::allocation_count() - allocations),
                         benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_GetOMS(benchmark::State& state) { lookup_bench<GetOMSOp>(state); }
void BM_GetClassType(benchmark::State& state) { lookup_bench<GetClassTypeOp>(state); }

// The operations of the benchmarks above, timed alone in rounds over the
// processors (paired.h) for the time per call.
[[maybe_unused]] const bool operations_registered =
    rpjson::bench::register_operation_of<GetOMSOp>("BM_GetOMS") &&
    rpjson::bench::register_operation_of<GetClassTypeOp>("BM_GetClassType") &&
    rpjson::bench::register_rounds("BM_GetOMS") &&
    rpjson::bench::register_rounds("BM_GetClassType");

}  // namespace

BENCHMARK(BM_GetOMS);
BENCHMARK(BM_GetClassType);
