#!/usr/bin/env bash
# Builds rpjson_bench in Release, runs the benchmark set several times, each
# time as a separate process that runs every benchmark five times (the
# repetitions of all benchmarks shuffled together), then runs each paired
# benchmark (bench/paired.h) in a process of its own, and prints the
# library-to-baseline ratios with their targets.
#   bench/run.sh [--runs N] [--allocator NAME] [--no-pairs] [BUILD_DIR]
#                [extra benchmark flags, e.g. --benchmark_filter=Md5]
# --runs sets how many runs go one after the other (3 when not given): as
# many processes of the set, then as many processes of each paired
# benchmark, the processes of one pair one after the other. Each ratio is
# taken within a process, and the table gives the median of the runs'
# ratios and their range (lowest-highest), and marks a ratio "unstable"
# when that range is wider than 15% of its median.
# A ratio with a target is taken from its paired benchmark, "BM_Paired/A:B",
# which times A and B alternately in short batches in one process, going
# round the processors, and reports the mean of the middle half of the
# rounds' ratios (on a log scale; bench/paired.h says why): both
# sides meet the same heap, the same processor and the same moment of a
# shared machine whose speed moves. The table gives beside it the ratio of
# the two benchmarks' medians in the set, from the same runs, for
# comparison. The registry's times per call come the same way from
# "BM_Rounds/NAME", the operation alone in rounds over the processors.
# Other ratios, and the counters (allocations, heap, page faults), come
# from the set's medians. A benchmark filter among the extra
# flags picks the paired benchmarks too (a pair's name holds both sides'
# names); --no-pairs runs the set alone, and every ratio then comes from the
# set's medians.
# Each pair runs in a fresh process, so that nothing run before it shapes
# its heap; the set's runs are separate processes because all the
# repetitions inside one process share its heap layout. Verdicts are on the
# median of the runs.
# --allocator runs the benchmarks under another malloc, the way a host would
# choose one for its process (the library itself sets no allocator option):
#   glibc          glibc's malloc with its mmap and trim thresholds fixed by
#                  the benchmark process at its start, so that every
#                  benchmark starts from warm memory whatever ran before it,
#                  and its fast bins off, whose consolidation moved the
#                  decodes' times from process to process (the default; see
#                  bench/bench_inputs.h)
#   glibc-fastbins the same thresholds with glibc's fast bins on, as a host
#                  with glibc's default has them (RPJSON_BENCH_GLIBC_FASTBINS)
#   glibc-dynamic  glibc's malloc as it comes, its thresholds moving with
#                  what the process freed before, fast bins on
#                  (RPJSON_BENCH_GLIBC_DYNAMIC)
#   glibc-mxfast0  the default, also through GLIBC_TUNABLES=glibc.malloc.mxfast=0
#   jemalloc       Debian's libjemalloc2, through LD_PRELOAD
#   tcmalloc       Debian's libtcmalloc-minimal4, through LD_PRELOAD
#   mimalloc       Debian's libmimalloc2.0, through LD_PRELOAD
# The allocator's package is installed through scripts/install-deps.sh when
# missing. The heap counters read glibc's mallinfo2 and are left out under
# the preloaded allocators.
# The JSON results stay in BUILD_DIR/bench/results-K.json (the set of run K)
# and BUILD_DIR/bench/paired-K-I.json (its pairs), K = 1 to N.
set -euo pipefail
cd "$(dirname "$0")/.."
allocator=glibc
runs=3
pairs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-pairs) pairs="" && shift ;;
    --allocator)
      allocator="${2:?--allocator needs a name: glibc, glibc-fastbins, glibc-dynamic, glibc-mxfast0, jemalloc, tcmalloc, mimalloc}"
      shift 2
      ;;
    --allocator=*) allocator="${1#--allocator=}" && shift ;;
    --runs) runs="${2:?--runs needs a number of runs}" && shift 2 ;;
    --runs=*) runs="${1#--runs=}" && shift ;;
    *) break ;;
  esac
done
case "$runs" in
  '' | *[!0-9]* | 0 | 0*)
    echo "bench/run.sh: --runs needs a positive whole number, not '$runs'" >&2
    exit 2
    ;;
esac
build="${1:-build-bench}"
shift || true

preload_package=""
preload_library=""
dynamic=""
fastbins=""
tunables="${GLIBC_TUNABLES:-}"
case "$allocator" in
  glibc) ;;
  glibc-fastbins) fastbins=1 ;;
  glibc-dynamic) dynamic=1 ;;
  glibc-mxfast0) tunables="glibc.malloc.mxfast=0${tunables:+:$tunables}" ;;
  jemalloc) preload_package=libjemalloc2 preload_library=libjemalloc.so.2 ;;
  tcmalloc) preload_package=libtcmalloc-minimal4 preload_library=libtcmalloc_minimal.so.4 ;;
  mimalloc) preload_package=libmimalloc2.0 preload_library=libmimalloc.so.2 ;;
  *)
    echo "bench/run.sh: unknown allocator '$allocator'" \
         "(glibc, glibc-fastbins, glibc-dynamic, glibc-mxfast0, jemalloc, tcmalloc, mimalloc)" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh $preload_package
preload=""
if [ -n "$preload_package" ]; then
  preload="$(dpkg -L "$preload_package" | grep -m1 "/$preload_library\$" || true)"
  if [ -z "$preload" ] || [ ! -e "$preload" ]; then
    echo "bench/run.sh: $preload_package has no $preload_library" >&2
    exit 1
  fi
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRPJSON_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target rpjson_bench >/dev/null

# Results of an earlier, longer series would otherwise sit beside this one's.
rm -f "$build"/bench/results-*.json "$build"/bench/paired-*.json
bench="$build/bench/rpjson_bench"
run_bench() {
  env ${preload:+LD_PRELOAD="$preload"} ${tunables:+GLIBC_TUNABLES="$tunables"} \
    ${dynamic:+RPJSON_BENCH_GLIBC_DYNAMIC=1} ${fastbins:+RPJSON_BENCH_GLIBC_FASTBINS=1} "$bench" "$@"
}
# The benchmarks that the extra flags (a filter) pick, the set apart from
# the pairs; each named by an anchored regular expression of its own.
set_names=()
pair_names=()
while IFS= read -r name; do
  case "$name" in
    BM_Paired/* | BM_Rounds/*) pair_names+=("$name") ;;
    ?*) set_names+=("$name") ;;
  esac
done < <(run_bench "$@" --benchmark_list_tests=true)
[ -n "$pairs" ] || pair_names=()
if [ ${#set_names[@]} -eq 0 ] && [ ${#pair_names[@]} -eq 0 ]; then
  echo "bench/run.sh: the filter picks no benchmark" >&2
  exit 2
fi
exact() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g')"; }
set_filter=""
for name in "${set_names[@]}"; do
  set_filter+="${set_filter:+|}$(exact "$name")"
done
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
load_start="$(loadavg)"
set_loads=""
pair_loads=""
result_files=()
for ((k = 1; k <= runs; k++)); do
  results="$build/bench/results-$k.json"
  echo "== the set, run $k of $runs (load average $(loadavg)) =="
  set_loads+="$(cut -d' ' -f1 /proc/loadavg) "
  if [ ${#set_names[@]} -gt 0 ]; then
    run_bench "$@" --benchmark_filter="$set_filter" \
      --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
      --benchmark_out="$results" --benchmark_out_format=json
  else
    echo '{"context": {}, "benchmarks": []}' >"$results"
  fi
  result_files+=("$results")
done
# The runs of one pair follow each other, each a process of its own, so
# that its range across the runs is that from one process to the next and
# not the drift of a shared machine over the whole series.
if [ ${#pair_names[@]} -gt 0 ]; then
  echo "== ${#pair_names[@]} paired benchmarks, $runs processes each (load average $(loadavg)) =="
fi
i=0
for name in "${pair_names[@]}"; do
  i=$((i + 1))
  for ((k = 1; k <= runs; k++)); do
    pair_loads+="$(cut -d' ' -f1 /proc/loadavg) "
    run_bench "$@" --benchmark_filter="$(exact "$name")" \
      --benchmark_out="$build/bench/paired-$k-$i.json" --benchmark_out_format=json \
      --benchmark_format=console 2>/dev/null | grep '^BM_\(Paired\|Rounds\)/' || true
  done
done
load_end="$(loadavg)"

model="$(lscpu | sed -n 's/^Model name: *//p' | head -n1)"
python3 - "$model" "$(nproc)" "$allocator" "$load_start" "$load_end" "${set_loads% }" \
  "${pair_loads% }" \
  "${result_files[@]}" <<'PYTHON'
import glob
import json
import statistics
import sys

model, cores, allocator, load_start, load_end, set_loads, pair_loads = sys.argv[1:8]
result_files = sys.argv[8:]
glibc_heap = allocator.startswith("glibc")
UNSTABLE = 0.15  # a range over the runs wider than this share of the median

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
medians = []  # per run: the median aggregates by benchmark
repetitions = set()
for path in result_files:
    with open(path) as f:
        median = {}
        for run in json.load(f)["benchmarks"]:
            if run.get("aggregate_name") == "median" and not run.get("error_occurred"):
                median[run["run_name"]] = run
                repetitions.add(run.get("repetitions"))
    medians.append(median)

# Per run: the paired benchmarks' results by (A, B) and those of the
# operations timed alone in rounds by name, from paired-K-*.json beside
# results-K.json.
paired = []
for path in result_files:
    pairs = {}
    for pair_path in glob.glob(path.replace("results-", "paired-")[:-len(".json")] + "-*.json"):
        with open(pair_path) as f:
            for run in json.load(f)["benchmarks"]:
                name = run.get("run_name", run["name"])
                if run.get("error_occurred"):
                    continue
                if name.endswith("/iterations:1"):
                    name = name[:-len("/iterations:1")]
                if name.startswith("BM_Paired/"):
                    a, _, b = name[len("BM_Paired/"):].partition(":")
                    pairs[(a, b)] = run
                elif name.startswith("BM_Rounds/"):
                    pairs[name[len("BM_Rounds/"):]] = run
    paired.append(pairs)

def _apply(op, a, b):
    if a is None or b is None:
        return None
    try:
        return op(a, b)
    except ZeroDivisionError:
        return None

class PerRun:
    """One value per run (None where a run lacks it). Arithmetic goes run by
    run, so a ratio pairs the two sides of the same process; add() then sums
    the runs up. `x == c` holds when it holds in every run: a guard against
    dividing by zero then leaves the other runs their ratio, and a division
    by zero gives None in the run where it happens."""

    def __init__(self, values):
        self.values = list(values)

    def _zip(self, other, op):
        if isinstance(other, PerRun):
            return PerRun(_apply(op, a, b) for a, b in zip(self.values, other.values))
        return PerRun(_apply(op, a, other) for a in self.values)

    def __add__(self, other): return self._zip(other, lambda a, b: a + b)
    def __radd__(self, other): return self._zip(other, lambda a, b: b + a)
    def __sub__(self, other): return self._zip(other, lambda a, b: a - b)
    def __rsub__(self, other): return self._zip(other, lambda a, b: b - a)
    def __mul__(self, other): return self._zip(other, lambda a, b: a * b)
    def __rmul__(self, other): return self._zip(other, lambda a, b: b * a)
    def __truediv__(self, other): return self._zip(other, lambda a, b: a / b)
    def __rtruediv__(self, other): return self._zip(other, lambda a, b: b / a)

    def __eq__(self, other):
        if isinstance(other, PerRun):
            return self.values == other.values
        return all(v == other for v in self.values if v is not None)

    def __ne__(self, other):
        return not self == other

    __hash__ = None

def per_run(value_of):
    values = [value_of(median) for median in medians]
    return None if all(v is None for v in values) else PerRun(values)

def ns(name):
    return per_run(lambda median: None if name not in median else
                   median[name]["real_time"] * SCALE[median[name]["time_unit"]])

def counter(name, key):
    return per_run(lambda median: None if name not in median else median[name].get(key))

rows = []  # (what, median, range, spread, target text, verdict, how, the set's medians)

def summary(value, fmt):
    """median, range, spread and whether unstable, of a PerRun or a value;
    None when no run has it."""
    values = value.values if isinstance(value, PerRun) else [value]
    values = [v for v in values if v is not None]
    if not values:
        return None
    mid, low, high = statistics.median(values), min(values), max(values)
    span = f"{fmt.format(low)}-{fmt.format(high)}"
    if len(values) < len(medians):
        span += f" ({len(values)} of {len(medians)} runs)"
    if high == low:
        spread = "0%"
    elif mid == 0:
        spread = "-"
    else:
        spread = f"{(high - low) / abs(mid):.0%}"
    return mid, span, spread, high - low > UNSTABLE * abs(mid)

def add(what, value, fmt, target=None, ok=None, how="", compare=""):
    s = summary(value, fmt)
    if s is None:
        rows.append((what, "n/a", "", "", target or "", "", how, compare))
        return
    mid, span, spread, unstable = s
    verdict = [] if ok is None else ["ok" if ok(mid) else "MISSED"]
    if unstable:
        verdict.append("unstable")
    rows.append((what, fmt.format(mid), span, spread, target or "", ", ".join(verdict), how,
                 compare))

def paired_ratio(top, bottom):
    values = [None if (top, bottom) not in pairs else pairs[(top, bottom)].get("ratio")
              for pairs in paired]
    return None if all(v is None for v in values) else PerRun(values)

def time_per_call(what, name, target=None, ok=None):
    """The time of one run of `name`: from its rounds over the processors
    where they ran (the set's median beside it), else from the set."""
    values = [None if name not in pairs else pairs[name].get("ns") for pairs in paired]
    of_set = ns(name)
    if all(v is None for v in values):
        add(what, of_set, "{:.1f} ns", target, ok)
        return
    compare = ""
    s = None if of_set is None else summary(of_set, "{:.1f} ns")
    if s is not None:
        compare = f"{s[0]:.1f} ns ({s[1]}, {s[2]})"
    add(what, PerRun(values), "{:.1f} ns", target, ok, "rounds", compare)

def time_ratio(what, top, bottom, target=None, ok=None):
    """A's time over B's: from their paired benchmark where it ran (the
    ratio of the medians in the set beside it), else from the set."""
    a, b = ns(top), ns(bottom)
    of_medians = None if a is None or b is None else a / b
    pair = paired_ratio(top, bottom)
    if pair is None:
        add(what, of_medians, "{:.2f}x", target, ok)
        return
    compare = ""
    s = None if of_medians is None else summary(of_medians, "{:.2f}x")
    if s is not None:
        compare = f"{s[0]:.2f}x ({s[1]}, {s[2]})"
    add(what, pair, "{:.2f}x", target, ok, "paired", compare)

for n in (10, 1000, 100000):
    big = n >= 1000
    time_ratio(f"Decode / RawParse, {n} rows", f"BM_Decode/{n}", f"BM_RawParse/{n}",
               "<= 4.5x" if big else None, (lambda v: v <= 4.5) if big else None)
for n in (10, 1000, 100000):
    time_ratio(f"RowsOnly / RawParse (the rows alone), {n} rows", f"BM_RowsOnly/{n}",
               f"BM_RawParse/{n}")
# Both sides of these on fresh pages: a new table, a new document, the
# heap's free pages given back before each decode.
for n in (1000, 100000):
    time_ratio(f"TableDecodeFresh / RawParseFresh, {n} rows", f"BM_TableDecodeFresh/{n}",
               f"BM_RawParseFresh/{n}", "<= 1.6x", lambda v: v <= 1.6)
    time_ratio(f"RawParseFresh / RawParse (what fresh pages cost), {n} rows",
               f"BM_RawParseFresh/{n}", f"BM_RawParse/{n}")
for n in (1000, 100000):
    time_ratio(f"RowReader / SaxNull, {n} rows", f"BM_RowReader/{n}", f"BM_SaxNull/{n}",
               "<= 1.3x", lambda v: v <= 1.3)
    time_ratio(f"TableDecode (reused) / SaxNull, {n} rows", f"BM_TableDecode/{n}",
               f"BM_SaxNull/{n}", "<= 1.6x", lambda v: v <= 1.6)
    time_ratio(f"TableDecodeFresh / SaxNull, {n} rows", f"BM_TableDecodeFresh/{n}",
               f"BM_SaxNull/{n}", "<= 2.0x", lambda v: v <= 2.0)
for n in (1, 5):
    time_ratio(f"RowReaderMessage / RawParseMessage, {n} rows", f"BM_RowReaderMessage/{n}",
               f"BM_RawParseMessage/{n}", "<= 1.0x", lambda v: v <= 1.0)
    time_ratio(f"TableMessage (reused) / RawParseMessage, {n} rows", f"BM_TableMessage/{n}",
               f"BM_RawParseMessage/{n}", "<= 1.2x", lambda v: v <= 1.2)
    time_ratio(f"DecodeMessage / RowsFloorMessage, {n} rows", f"BM_DecodeMessage/{n}",
               f"BM_RowsFloorMessage/{n}", "<= 1.10x", lambda v: v <= 1.10)
    for name, target, ok in (("RowReaderMessage", "0", lambda v: v == 0),
                             ("TableMessage", "0", lambda v: v == 0),
                             ("DecodeMessage", None, None),
                             ("RowsFloorMessage", None, None),
                             ("RawParseMessage", None, None)):
        add(f"{name} allocations per message, {n} rows",
            counter(f"BM_{name}/{n}", "allocations"), "{:.0f}", target, ok)
# Rows decoded into the structs generated from the schema, beside the table.
for n in (1000, 100000):
    time_ratio(f"TypedDecode / TableDecode (both reused), {n} rows", f"BM_TypedDecode/{n}",
               f"BM_TableDecode/{n}", "<= 1.10x", lambda v: v <= 1.10)
for n in (1, 5):
    time_ratio(f"TypedMessage / TableMessage (both reused), {n} rows", f"BM_TypedMessage/{n}",
               f"BM_TableMessage/{n}", "<= 1.20x", lambda v: v <= 1.20)
    add(f"TypedMessage allocations per message, {n} rows",
        counter(f"BM_TypedMessage/{n}", "allocations"), "{:.0f}", "0", lambda v: v == 0)
for n in (1000, 100000):
    time_ratio(f"RowReader / RawParse (every cell read), {n} rows", f"BM_RowReader/{n}",
               f"BM_RawParse/{n}", "<= 1.3x", lambda v: v <= 1.3)
# simdjson, the yardstick of raw parsing speed, is built only where
# libsimdjson-dev is installed; the executable says so in its context.
context_files = result_files + sorted(
    pair_path for path in result_files
    for pair_path in glob.glob(path.replace("results-", "paired-")[:-len(".json")] + "-*.json"))
simdjson = None
for path in context_files:
    with open(path) as f:
        simdjson = simdjson or json.load(f).get("context", {}).get("simdjson")
simdjson_missing = None if simdjson else "n/a: simdjson not built (Debian: libsimdjson-dev)"

def simdjson_ratio(what, top, bottom, target=None, ok=None):
    if simdjson_missing:
        rows.append((what, "n/a", "", "", target or "", simdjson_missing, "", ""))
    else:
        time_ratio(what, top, bottom, target, ok)

simdjson_ratio("TableDecode (reused) / SimdjsonDom, 100000 rows", "BM_TableDecode/100000",
               "BM_SimdjsonDom/100000", "<= 2.0x", lambda v: v <= 2.0)
simdjson_ratio("TableDecode (reused) / SimdjsonDom, 1000 rows", "BM_TableDecode/1000",
               "BM_SimdjsonDom/1000")
for n in (1000, 100000):
    simdjson_ratio(f"RowReader / SimdjsonDom, {n} rows", f"BM_RowReader/{n}",
                   f"BM_SimdjsonDom/{n}")
for n in (1, 5):
    simdjson_ratio(f"TableMessage (reused) / SimdjsonMessage, {n} rows", f"BM_TableMessage/{n}",
                   f"BM_SimdjsonMessage/{n}")
    simdjson_ratio(f"RowReaderMessage / SimdjsonMessage, {n} rows", f"BM_RowReaderMessage/{n}",
                   f"BM_SimdjsonMessage/{n}")
    simdjson_ratio(f"RawParseMessage / SimdjsonMessage, {n} rows", f"BM_RawParseMessage/{n}",
                   f"BM_SimdjsonMessage/{n}")
for name in ("RawParse", "RawParseFresh", "SaxNull", "TableDecode", "TableDecodeFresh",
             "RowReader", "Decode", "PackJson", "RawWriter"):
    add(f"{name} page faults per iteration, 100000 rows",
        counter(f"BM_{name}/100000", "page_faults"), "{:.0f}")
time_ratio("Decode / TableDecode, 100000 rows", "BM_Decode/100000", "BM_TableDecode/100000",
           ">= 8x", lambda v: v >= 8)
time_ratio("NlohmannDecode / TableDecode, 100000 rows", "BM_NlohmannDecode/100000",
           "BM_TableDecode/100000", ">= 10x", lambda v: v >= 10)
add("Table's retained heap / text size, 100000 rows",
    counter("BM_TableDecode/100000", "heap_per_text_byte"), "{:.2f}x", "<= 1.5x",
    lambda v: v <= 1.5)
small = counter("BM_RowReaderPeakHeap/1000/iterations:1", "peak_heap_B")
large = counter("BM_RowReaderPeakHeap/1000000/iterations:1", "peak_heap_B")
add("Reader's peak heap, 1000 rows", small, "{:.0f} B")
add("Reader's peak heap, 1000000 rows / 1000 rows",
    None if small is None or large is None or small == 0 else large / small, "{:.2f}x",
    "<= 1.10x", lambda v: v <= 1.10)
add("Reader's allocations per row, 100000 rows", counter("BM_RowReader/100000", "allocs_per_row"),
    "{:.5f}", "0 (per envelope only)")
for n in (1000, 100000):
    time_ratio(f"ParseJson / RawParse, {n} rows", f"BM_ParseJson/{n}", f"BM_RawParse/{n}")
for n in (1000, 100000):
    time_ratio(f"GetValue / RowsFloor, {n} rows", f"BM_GetValue/{n}", f"BM_RowsFloor/{n}",
               "<= 1.10x", lambda v: v <= 1.10)
for n in (10, 1000, 100000):
    time_ratio(f"NlohmannDecode / Decode, {n} rows", f"BM_NlohmannDecode/{n}", f"BM_Decode/{n}",
               ">= 2.5x", lambda v: v >= 2.5)
for n in (1000, 100000):
    time_ratio(f"PackJson / RawWriter (ASCII), {n} rows", f"BM_PackJson/{n}",
               f"BM_RawWriter/{n}", "<= 1.10x", lambda v: v <= 1.10)
time_ratio("PackJsonMessage / RawWriterMessage, 1 row", "BM_PackJsonMessage/1",
           "BM_RawWriterMessage/1", "<= 1.10x", lambda v: v <= 1.10)
for n in (1000, 100000):
    time_ratio(f"PackJsonChinese / RawWriterIconv, {n} rows", f"BM_PackJsonChinese/{n}",
               f"BM_RawWriterIconv/{n}", "<= 1.00x", lambda v: v <= 1.00)
for size, floor, target in ((64, 0.90, ">= 0.90x"), (67108864, 0.95, ">= 0.95x")):
    # Throughput: OpenSSL's time over the library's.
    time_ratio(f"Md5 / OpenSslMd5 throughput, {size} bytes", f"BM_OpenSslMd5/{size}",
               f"BM_Md5/{size}", target, lambda v, f=floor: v >= f)
time_ratio("Gb2312ToUtf8 / iconv time, 8 MiB ASCII", "BM_Gb2312ToUtf8Ascii", "BM_IconvAscii")
time_ratio("Gb2312ToUtf8 / iconv time, 8 MiB Chinese", "BM_Gb2312ToUtf8Chinese", "BM_IconvChinese",
           "<= 0.50x", lambda v: v <= 0.50)
time_ratio("Utf8ToGb2312 / iconv time, 8 MiB Chinese", "BM_Utf8ToGb2312Chinese",
           "BM_IconvUtf8ToGb2312Chinese")
time_per_call("GetOMS time per call", "BM_GetOMS", "<= 50 ns", lambda v: v <= 50)
add("GetOMS allocations per call", counter("BM_GetOMS", "allocs_per_call"), "{:.3f}", "0",
    lambda v: v == 0)
time_per_call("GetClassType time per call", "BM_GetClassType")
if glibc_heap:
    add("Retained heap per row, rows alone, 100000 rows",
        counter("BM_Decode/100000", "rows_heap_B_per_row"), "{:.0f} B", "<= 4100 B",
        lambda v: v <= 4100)
    add("Retained heap per row, whole ResponseField, 100000 rows",
        counter("BM_Decode/100000", "heap_B_per_row"), "{:.0f} B")
add("Allocations per decoded row, 100000 rows",
    counter("BM_Decode/100000", "allocs_per_row"), "{:.1f}")

header = ("measure", "median", "range", "spread", "target", "", "how", "the set's medians")
right = (False, True, True, True, True, False, False, True)
w = [max(len(header[i]), *(len(r[i]) for r in rows)) for i in range(len(header))]

def line(cells):
    return "| " + " | ".join(f"{c:>{w[i]}}" if right[i] else f"{c:<{w[i]}}"
                             for i, c in enumerate(cells)) + " |"

reps = "/".join(str(r) for r in sorted(repetitions, key=str)) or "no"
print()
pair_runs = sum(1 for pairs in paired if pairs)
print(f"{len(medians)} run{'s' if len(medians) != 1 else ''} (separate processes) of {reps} repetitions each, shuffled;"
      f" per measure the median of the runs' values and their range; spread = range / median,"
      f" `unstable` above {UNSTABLE:.0%}; verdicts on the median. how `paired`: the ratio of a"
      f" paired benchmark ({pair_runs} process{'es' if pair_runs != 1 else ''} each, one after the other),"
      f" with the ratio of the set's medians beside it; `rounds`: the time per run of batches"
      f" going round the processors, the set's median beside it; otherwise from the set's medians.")
malloc_policy = None
for path in context_files:
    with open(path) as f:
        malloc_policy = malloc_policy or json.load(f).get("context", {}).get("malloc")
print(f"simdjson: {simdjson or 'not built'}; malloc: {malloc_policy or 'not reported'}.")
print(f"Release build, allocator {allocator}; {model}, {cores} cores;"
      f" load average (1, 5, 15 min) {load_start} at the start, {load_end} at the end;"
      f" 1-min load average as each run of the set began: {set_loads or '-'}", end="")
if pair_loads:
    pair_load_values = [float(v) for v in pair_loads.split()]
    print(f"; as each pair's process began: {min(pair_load_values):.2f} to"
          f" {max(pair_load_values):.2f}, median {statistics.median(pair_load_values):.2f}", end="")
print(".")
print(line(header))
print("|" + "|".join("-" * (w[i] + 1) + (":" if right[i] else "-") for i in range(len(header))) + "|")
for r in rows:
    print(line(r))
PYTHON
