// Paired measurement: the two sides of a ratio timed in the same process,
// alternating in short batches, so that both meet the same heap, the same
// processor and the same moment of a machine whose speed moves.
//
// On a shared virtual machine the speed of the same code moves by tens of
// per cent from one second to the next and from one processor to another,
// as other work competes for the caches, the memory bandwidth and the
// cores under the processors. Two benchmarks that run seconds apart (or in
// different processes) meet different speeds, and their ratio moves with
// that, not with the code. A paired benchmark, "BM_Paired/A:B", instead
// builds the operations of benchmarks A and B (the same classes their own
// benchmarks time, with their checks), then times them in rounds: a batch
// of A and a batch of B of the same duration (at least 2 ms, or one run of
// the slower side), A first in even rounds and B first in odd ones, so
// that a steady drift of speed favours neither. Each round runs on the
// next processor of the process's affinity mask, so that every pair meets
// the machine's processors in the same mix. Each round gives one ratio, A's
// time per run over B's, and the benchmark reports the mean of the middle
// half of the rounds' ratios on a log scale ("ratio"), their median and
// quartiles ("ratio_median", "ratio_q1", "ratio_q3"), and the median time
// per run of each side ("a_ns", "b_ns").
//
// Each batch starts with untimed runs of its own operation (one, or a
// quarter of the batch for short operations), which meet whatever the
// other side left (fast-bin chunks to consolidate, caches holding the
// other side's data, a processor just moved to), so that the timed runs
// meet the state their own operation leaves, as in their own benchmark's
// loop. An operation that pays for fresh pages releases the
// heap's free pages before each run, outside the timing, as its benchmark
// does.
#ifndef RPJSON_BENCH_PAIRED_H_
#define RPJSON_BENCH_PAIRED_H_

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_inputs.h"

namespace rpjson::bench {

// One prepared operation: what one iteration of a benchmark's loop does.
class Operation {
 public:
  virtual ~Operation() = default;
  // Runs the operation `n` times and returns the nanoseconds those runs
  // took, only the operation timed.
  virtual double TimeBatch(std::size_t n) = 0;
};

// Whether the operation class Op pays for fresh pages (Op::kFreshPages):
// the heap's free pages are released before each run, outside the timing.
template <typename Op, typename = void>
struct TakesFreshPages : std::false_type {};
template <typename Op>
struct TakesFreshPages<Op, std::void_t<decltype(Op::kFreshPages)>>
    : std::bool_constant<Op::kFreshPages> {};

// The timed loop of a benchmark over the operation `op`, with the
// "allocations" and "page_faults" counters of IterationCounters.
template <typename Op>
void time_loop(benchmark::State& state, Op& op) {
  IterationCounters counters(state);
  for (auto _ : state) {
    if constexpr (TakesFreshPages<Op>::value) take_fresh_pages(state);
    op();
  }
  counters.Stop();
}

// An operation class as an Operation. Op is constructed from the
// arguments, prepares its inputs, and has `const char* Check()` (an error
// text when it does not do what its benchmark claims, else nullptr; it may
// run the operation, and warms it) and `void operator()()` (one run).
template <typename Op>
class OperationOf final : public Operation {
 public:
  template <typename... Args>
  explicit OperationOf(Args&&... args) : op_(std::forward<Args>(args)...) {}

  Op& op() { return op_; }

  double TimeBatch(std::size_t n) override {
    using Clock = std::chrono::steady_clock;
    if constexpr (TakesFreshPages<Op>::value) {
      Clock::duration total{};
      for (std::size_t i = 0; i < n; ++i) {
        release_free_memory();
        const Clock::time_point start = Clock::now();
        op_();
        total += Clock::now() - start;
      }
      return std::chrono::duration<double, std::nano>(total).count();
    } else {
      const Clock::time_point start = Clock::now();
      for (std::size_t i = 0; i < n; ++i) op_();
      return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
  }

 private:
  Op op_;
};

// Builds a prepared, checked operation; nullptr with *error set when the
// check fails.
using OperationFactory = std::function<std::unique_ptr<Operation>(std::string* error)>;

// Makes the operation of the benchmark `name` ("BM_Decode/1000", as Google
// Benchmark names its runs) available to paired benchmarks. Returns true,
// for use in a namespace-scope initializer.
bool register_operation(const std::string& name, OperationFactory factory);

// register_operation for the operation class Op, built from `args`.
template <typename Op, typename... Args>
bool register_operation_of(const std::string& name, Args... args) {
  return register_operation(name, [=](std::string* error) -> std::unique_ptr<Operation> {
    auto operation = std::make_unique<OperationOf<Op>>(args...);
    if (const char* failed = operation->op().Check()) {
      *error = failed;
      return nullptr;
    }
    return operation;
  });
}

// register_operation_of<Op>(base + "/" + arg, arg) for each of `args`: the
// operations of a benchmark registered with ->Arg(arg) for each.
template <typename Op>
bool register_operations_of(const std::string& base, const std::vector<long long>& args) {
  for (const long long arg : args)
    register_operation_of<Op>(base + "/" + std::to_string(arg), static_cast<std::size_t>(arg));
  return true;
}

// Registers the paired benchmark "BM_Paired/<a>:<b>" of two registered
// operations (looked up when it runs): "ratio" is a's time over b's, the
// mean of the middle half of the rounds' ratios, or, for operations of
// 300 ms or more per run, timed in batches of at least two runs, the ratio
// of the two sides' fastest batches ("ratio_of_fastest" 1).
bool register_pair(const std::string& a, const std::string& b);

// Registers "BM_Rounds/<a>", the registered operation `a` timed alone in
// the same rounds, batches of at least 2 ms going round the processors:
// "ns" is the mean of the middle half of the rounds' times per run (on a
// log scale, as a pair's ratio), for a target that is a time rather than a
// ratio.
bool register_rounds(const std::string& a);

}  // namespace rpjson::bench

#endif  // RPJSON_BENCH_PAIRED_H_
