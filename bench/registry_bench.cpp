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

void BM_GetOMS(benchmark::State& state) {
  rpjson::bench::ensure_builtin_schema();
  ClassDataType* registry = GetCDT();
  const std::vector<int>& ids = random_function_ids();
  std::size_t i = 0;
  const std::uint64_t allocations = rpjson::bench::allocation_count();
  for (auto _ : state) {
    const FieldTypeMap& map = registry->GetOMS(ids[i++ & (kLookups - 1)]);
    benchmark::DoNotOptimize(&map);
  }
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(rpjson::bench::allocation_count() - allocations),
                         benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_GetClassType(benchmark::State& state) {
  rpjson::bench::ensure_builtin_schema();
  ClassDataType* registry = GetCDT();
  const auto& fields = random_fields();
  std::size_t i = 0;
  const std::uint64_t allocations = rpjson::bench::allocation_count();
  for (auto _ : state) {
    const auto& [id, field] = fields[i++ & (kLookups - 1)];
    std::string type = registry->GetClassType(id, field.c_str());
    benchmark::DoNotOptimize(type.data());
  }
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(rpjson::bench::allocation_count() - allocations),
                         benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_GetOMS);
BENCHMARK(BM_GetClassType);
