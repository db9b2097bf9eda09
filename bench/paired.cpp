#include "paired.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rpjson::bench {

namespace {

// How long a batch of one side takes at least: short enough that the
// machine's speed changes little between the two batches of a round, long
// enough that the clock and the batch's untimed first run cost little. When
// one run of either side takes longer, a batch of each side takes about
// that long, so that both sides' batches always span the same time.
constexpr double kBatchNs = 2e6;
// When a measurement stops: after at least kMinRounds rounds and
// kMinSeconds; an operation so slow that kMinRounds rounds would take more
// than kMaxSeconds stops after kMaxSeconds with at least kFewestRounds (an
// odd number of them). Never more than kMaxRounds.
constexpr std::size_t kMinRounds = 31;
constexpr std::size_t kFewestRounds = 15;
constexpr std::size_t kMaxRounds = 4001;
constexpr double kMinSeconds = 2.5;
constexpr double kMaxSeconds = 25;
// A pair whose slower side takes at least this long per run is timed in
// batches of at least two runs of each side, and given the ratio of the
// two sides' fastest batches instead of the mean of the middle half of the
// rounds' ratios. (The operations of the pairs take up to 55 ms or from
// 600 ms on, with the 64 MiB digests at 100 ms: the bound stands well clear
// of each, so that no pair is timed one way in one process and the other
// way in the next.)
// - Two runs: the time of one run of such an operation depends on the run
//   before it. `BM_RowsFloor/100000` took 430 ms per run in batches of one
//   run (each after one untimed run) and 607 ms in batches of two: its runs
//   alternate between a fast and a slow one as the heap that one leaves
//   goes round. Which batch size calibration picked moved from process to
//   process (1 or 2, by a few per cent of the calibrated time), and with it
//   `GetValue / RowsFloor` from 1.07x to 1.63x. A batch of two runs times a
//   fast and a slow one whatever the order.
// - The fastest batches: such a round spans longer than a processor keeps
//   its speed, and its two halves meet different regimes (each side at
//   0.65 s or at 1.0 to 1.1 s per run, changing between the halves of a
//   round), so the rounds' ratios fall in three groups whose shares move
//   from process to process. Each side's fastest batch is one in the fast
//   regime, which every process meets in 15 rounds.
constexpr double kLongRunNs = 3e8;

// The processors a pair's rounds go round, one per round, so that every
// pair meets each processor about as often; empty when the rounds stay
// where the scheduler puts them (RPJSON_BENCH_PAIR_MIGRATE=0, or a single
// processor). On a shared virtual machine the speed of one processor moves
// between regimes (measured: rapidjson's SAX parse of 1,000 rows at 250 us
// on some processors and 420 us on others at the same moment, which ones
// changing within seconds), and the two sides of a ratio do not slow down
// alike (the heap-bound decode by 2.3 times where the parse slows by 1.6).
// A process that stays on one processor gets the ratio of whichever regime
// that processor was in; going round all of them gives every process the
// same mix.
class Processors {
 public:
  Processors() {
    const char* migrate = std::getenv("RPJSON_BENCH_PAIR_MIGRATE");
    if (migrate != nullptr && std::string(migrate) == "0") return;
    if (sched_getaffinity(0, sizeof original_, &original_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &original_)) cpus_.push_back(cpu);
    if (cpus_.size() < 2) cpus_.clear();
  }
  ~Processors() {
    if (!cpus_.empty()) sched_setaffinity(0, sizeof original_, &original_);
  }
  Processors(const Processors&) = delete;
  Processors& operator=(const Processors&) = delete;

  // Moves the thread to the processor of round `round`.
  void MoveTo(std::size_t round) {
    if (cpus_.empty()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus_[round % cpus_.size()], &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  std::size_t count() const { return cpus_.size(); }
  // The processor of round `round`, -1 when the rounds do not move.
  int of_round(std::size_t round) const { return cpus_.empty() ? -1 : cpus_[round % cpus_.size()]; }

 private:
  cpu_set_t original_{};
  std::vector<int> cpus_;
};

std::map<std::string, OperationFactory>& operations() {
  static std::map<std::string, OperationFactory> registry;
  return registry;
}

std::unique_ptr<Operation> make_operation(const std::string& name, std::string* error) {
  const auto it = operations().find(name);
  if (it == operations().end()) {
    *error = "no operation " + name + " is registered";
    return nullptr;
  }
  std::string failed;
  std::unique_ptr<Operation> operation = it->second(&failed);
  if (!operation) *error = name + ": " + failed;
  return operation;
}

// Runs of an operation of `ns` per run for a batch of about `batch_ns`, at
// least one: the nearest number, so that two sides of about the same
// length both run once per batch. (Rounded up, the one that came out a
// little faster in the calibration ran twice, and which one did changed
// from process to process, and with it the history of the heap that both
// sides share: `GetValue / RowsFloor` at 100,000 rows came out 0.93x in one
// process and 1.38x in the next.)
std::size_t batch_size(double ns, double batch_ns) {
  if (!(ns > 0)) return 1;
  const double runs = std::round(batch_ns / ns);
  return runs < 1 ? 1 : runs > 1e7 ? 10000000 : static_cast<std::size_t>(runs);
}

// One batch: untimed runs that meet what the other side left (one, or a
// quarter of the batch for operations so short that one run would not
// bring their data back into the caches), then `n` timed runs; the time
// per run.
double time_per_run(Operation& operation, std::size_t n) {
  operation.TimeBatch(n / 4 > 1 ? n / 4 : 1);
  return operation.TimeBatch(n) / static_cast<double>(n);
}

// The time of one run, from batches grown until one takes 200 us (or one
// run takes longer), after a warm run.
double calibrate(Operation& operation) {
  operation.TimeBatch(1);
  for (std::size_t n = 1;; n *= 4) {
    const double ns = operation.TimeBatch(n);
    if (ns >= 2e5 || n >= (1u << 24)) return ns / static_cast<double>(n);
  }
}

// The mean of the middle half of `values` (the lowest and the highest
// quarter left out) on a log scale: the figure a pair reports. On a machine
// whose processors are in two states, the rounds' ratios fall in two
// groups, and their median jumps from one group to the other as their
// shares cross one half; this mean moves with the shares instead, and like
// the median it ignores the rounds a preemption or a migration spoilt.
double interquartile_mean(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t drop = values.size() / 4;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = drop; i < values.size() - drop; ++i) {
    if (!(values[i] > 0)) continue;
    sum += std::log(values[i]);
    ++n;
  }
  return n == 0 ? 0 : std::exp(sum / static_cast<double>(n));
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const std::size_t low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

// Times the operation `a_name` against `b_name` in rounds (run_pair), or,
// with `b_name` empty, the operation alone: then each round is one batch,
// and "ns" the median time per run over the rounds.
void run_rounds(benchmark::State& state, const std::string& a_name, const std::string& b_name) {
  std::string error;
  std::unique_ptr<Operation> a = make_operation(a_name, &error);
  std::unique_ptr<Operation> b = a && !b_name.empty() ? make_operation(b_name, &error) : nullptr;
  if (!a || (!b && !b_name.empty())) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> ratios, a_times, b_times;
  std::size_t a_batch = 1, b_batch = 1;
  bool long_runs = false;  // see kLongRunNs
  Processors processors;
  for (auto _ : state) {
    const double a_once = calibrate(*a);
    const double b_once = b ? calibrate(*b) : 0;
    long_runs = b && std::max(a_once, b_once) >= kLongRunNs;
    const double batch_ns = std::max({kBatchNs, a_once, b_once});
    a_batch = batch_size(a_once, batch_ns);
    b_batch = batch_size(b_once, batch_ns);
    if (long_runs) {
      // An even number of runs, two or more: as many fast runs as slow.
      a_batch *= 2;
      b_batch *= 2;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (std::size_t round = 0;; ++round) {
      processors.MoveTo(round);
      if (!b) {
        a_times.push_back(time_per_run(*a, a_batch));
      } else if (round % 2 == 0) {
        a_times.push_back(time_per_run(*a, a_batch));
        b_times.push_back(time_per_run(*b, b_batch));
      } else {
        b_times.push_back(time_per_run(*b, b_batch));
        a_times.push_back(time_per_run(*a, a_batch));
      }
      if (b) ratios.push_back(b_times.back() > 0 ? a_times.back() / b_times.back() : 0);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const std::size_t rounds = a_times.size();
      if (rounds >= kMaxRounds) break;
      if (rounds >= kMinRounds && seconds >= kMinSeconds) break;
      if (rounds >= kFewestRounds && rounds % 2 == 1 && seconds >= kMaxSeconds) break;
    }
  }
  if (b) {
    long_runs = long_runs && !a_times.empty() && !b_times.empty();
    state.counters["ratio"] = long_runs ? *std::min_element(a_times.begin(), a_times.end()) /
                                              *std::min_element(b_times.begin(), b_times.end())
                                        : interquartile_mean(ratios);
    state.counters["ratio_of_fastest"] = long_runs ? 1 : 0;
    state.counters["ratio_median"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    state.counters["a_ns"] = quantile(a_times, 0.5);
    state.counters["b_ns"] = quantile(b_times, 0.5);
    state.counters["a_batch"] = static_cast<double>(a_batch);
    state.counters["b_batch"] = static_cast<double>(b_batch);
  } else {
    state.counters["ns"] = interquartile_mean(a_times);
    state.counters["ns_median"] = quantile(a_times, 0.5);
    state.counters["ns_q1"] = quantile(a_times, 0.25);
    state.counters["ns_q3"] = quantile(a_times, 0.75);
    state.counters["batch"] = static_cast<double>(a_batch);
  }
  // RPJSON_BENCH_PAIR_ROUNDS=FILE appends every round to FILE: the name,
  // the round, its processor and the time per run of each side in ns.
  if (const char* path = std::getenv("RPJSON_BENCH_PAIR_ROUNDS")) {
    if (FILE* file = std::fopen(path, "a")) {
      const std::string name = b ? a_name + ":" + b_name : a_name;
      for (std::size_t i = 0; i < a_times.size(); ++i) {
        std::fprintf(file, "%s %zu %d %.1f %.1f\n", name.c_str(), i, processors.of_round(i),
                     a_times[i], b ? b_times[i] : 0.0);
      }
      std::fclose(file);
    }
  }
  state.counters["rounds"] = static_cast<double>(a_times.size());
  state.counters["processors"] = static_cast<double>(processors.count());
}

}  // namespace

bool register_operation(const std::string& name, OperationFactory factory) {
  operations()[name] = std::move(factory);
  return true;
}

bool register_pair(const std::string& a, const std::string& b) {
  benchmark::RegisterBenchmark(("BM_Paired/" + a + ":" + b).c_str(),
                               [a, b](benchmark::State& state) { run_rounds(state, a, b); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}

bool register_rounds(const std::string& a) {
  benchmark::RegisterBenchmark(("BM_Rounds/" + a).c_str(),
                               [a](benchmark::State& state) { run_rounds(state, a, ""); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}

}  // namespace rpjson::bench
