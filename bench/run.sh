#!/usr/bin/env bash
# Builds rpjson_bench in Release, runs every benchmark five times (the
# repetitions of all benchmarks shuffled together, so that a change in the
# machine's load hits both sides of a ratio alike) and prints the
# library-to-baseline ratios of the medians, with their targets.
#   bench/run.sh [--allocator NAME] [BUILD_DIR] [extra benchmark flags,
#                e.g. --benchmark_filter=Md5]
# --allocator runs the benchmarks under another malloc, the way a host would
# choose one for its process (the library itself sets no allocator option):
#   glibc          glibc's malloc as it comes (the default)
#   glibc-mxfast0  glibc with fast bins off (GLIBC_TUNABLES=glibc.malloc.mxfast=0,
#                  what mallopt(M_MXFAST, 0) does)
#   jemalloc       Debian's libjemalloc2, through LD_PRELOAD
#   tcmalloc       Debian's libtcmalloc-minimal4, through LD_PRELOAD
#   mimalloc       Debian's libmimalloc2.0, through LD_PRELOAD
# The allocator's package is installed through scripts/install-deps.sh when
# missing. The heap counters read glibc's mallinfo2 and are left out under
# the preloaded allocators.
# The JSON results stay in BUILD_DIR/bench/results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
allocator=glibc
if [ "${1:-}" = "--allocator" ]; then
  allocator="${2:?--allocator needs a name: glibc, glibc-mxfast0, jemalloc, tcmalloc, mimalloc}"
  shift 2
fi
build="${1:-build-bench}"
shift || true

preload_package=""
preload_library=""
tunables="${GLIBC_TUNABLES:-}"
case "$allocator" in
  glibc) ;;
  glibc-mxfast0) tunables="glibc.malloc.mxfast=0${tunables:+:$tunables}" ;;
  jemalloc) preload_package=libjemalloc2 preload_library=libjemalloc.so.2 ;;
  tcmalloc) preload_package=libtcmalloc-minimal4 preload_library=libtcmalloc_minimal.so.4 ;;
  mimalloc) preload_package=libmimalloc2.0 preload_library=libmimalloc.so.2 ;;
  *)
    echo "bench/run.sh: unknown allocator '$allocator'" \
         "(glibc, glibc-mxfast0, jemalloc, tcmalloc, mimalloc)" >&2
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
cmake --build "$build" -j "$(nproc)" --target rpjson_bench >/dev/null

results="$build/bench/results.json"
env ${preload:+LD_PRELOAD="$preload"} ${tunables:+GLIBC_TUNABLES="$tunables"} \
  "$build/bench/rpjson_bench" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
  --benchmark_out="$results" --benchmark_out_format=json "$@"

model="$(lscpu | sed -n 's/^Model name: *//p' | head -n1)"
python3 - "$results" "$model" "$(nproc)" "$allocator" <<'PYTHON'
import json
import sys

results, model, cores, allocator = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
glibc_heap = allocator.startswith("glibc")
with open(results) as f:
    runs = json.load(f)["benchmarks"]

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
median = {}
for run in runs:
    if run.get("aggregate_name") == "median" and not run.get("error_occurred"):
        median[run["run_name"]] = run

def ns(name):
    run = median.get(name)
    return None if run is None else run["real_time"] * SCALE[run["time_unit"]]

def counter(name, key):
    run = median.get(name)
    return None if run is None else run.get(key)

rows = []  # (what, measured, target text, verdict)

def add(what, value, fmt, target=None, ok=None):
    text = "n/a" if value is None else fmt.format(value)
    verdict = "" if ok is None or value is None else ("ok" if ok(value) else "MISSED")
    rows.append((what, text, target or "", verdict))

def time_ratio(what, top, bottom, target=None, ok=None):
    a, b = ns(top), ns(bottom)
    add(what, None if a is None or b is None else a / b, "{:.2f}x", target, ok)

for n in (10, 1000, 100000):
    big = n >= 1000
    time_ratio(f"Decode / RawParse, {n} rows", f"BM_Decode/{n}", f"BM_RawParse/{n}",
               "<= 4.5x" if big else None, (lambda v: v <= 4.5) if big else None)
for n in (10, 1000, 100000):
    time_ratio(f"RowsOnly / RawParse (the rows alone), {n} rows", f"BM_RowsOnly/{n}",
               f"BM_RawParse/{n}")
for n in (1000, 100000):
    time_ratio(f"TableDecodeFresh / RawParse, {n} rows", f"BM_TableDecodeFresh/{n}",
               f"BM_RawParse/{n}", "<= 1.6x", lambda v: v <= 1.6)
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
for n in (1000, 100000):
    time_ratio(f"RowReader / RawParse (every cell read), {n} rows", f"BM_RowReader/{n}",
               f"BM_RawParse/{n}", "<= 1.3x", lambda v: v <= 1.3)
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
    a, b = ns(f"BM_OpenSslMd5/{size}"), ns(f"BM_Md5/{size}")
    add(f"Md5 / OpenSslMd5 throughput, {size} bytes",
        None if a is None or b is None else a / b, "{:.2f}x", target, lambda v, f=floor: v >= f)
time_ratio("Gb2312ToUtf8 / iconv time, 8 MiB ASCII", "BM_Gb2312ToUtf8Ascii", "BM_IconvAscii")
time_ratio("Gb2312ToUtf8 / iconv time, 8 MiB Chinese", "BM_Gb2312ToUtf8Chinese", "BM_IconvChinese",
           "<= 0.50x", lambda v: v <= 0.50)
time_ratio("Utf8ToGb2312 / iconv time, 8 MiB Chinese", "BM_Utf8ToGb2312Chinese",
           "BM_IconvUtf8ToGb2312Chinese")
add("GetOMS time per call", ns("BM_GetOMS"), "{:.1f} ns", "<= 50 ns", lambda v: v <= 50)
add("GetOMS allocations per call", counter("BM_GetOMS", "allocs_per_call"), "{:.3f}", "0",
    lambda v: v == 0)
add("GetClassType time per call", ns("BM_GetClassType"), "{:.1f} ns")
if glibc_heap:
    add("Retained heap per row, rows alone, 100000 rows",
        counter("BM_Decode/100000", "rows_heap_B_per_row"), "{:.0f} B", "<= 4100 B",
        lambda v: v <= 4100)
    add("Retained heap per row, whole ResponseField, 100000 rows",
        counter("BM_Decode/100000", "heap_B_per_row"), "{:.0f} B")
add("Allocations per decoded row, 100000 rows",
    counter("BM_Decode/100000", "allocs_per_row"), "{:.1f}")

header = ("measure", "measured", "target", "")
w = [max(len(header[i]), *(len(r[i]) for r in rows)) for i in range(4)]
print()
print(f"Medians of 5 repetitions, Release build, allocator {allocator}; {model}, {cores} cores.")
print(f"| {header[0]:<{w[0]}} | {header[1]:>{w[1]}} | {header[2]:>{w[2]}} | {header[3]:<{w[3]}} |")
print(f"|{'-' * (w[0] + 2)}|{'-' * (w[1] + 1)}:|{'-' * (w[2] + 1)}:|{'-' * (w[3] + 2)}|")
for r in rows:
    print(f"| {r[0]:<{w[0]}} | {r[1]:>{w[1]}} | {r[2]:>{w[2]}} | {r[3]:<{w[3]}} |")
PYTHON
