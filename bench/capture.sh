#!/usr/bin/env bash
# Runs the tool's commands on generated captures and prints, for each, its
# time, its time as a multiple of `check --lines` on the same capture, and
# its peak memory (maximum resident set, from GNU time), beside the targets.
#   bench/capture.sh [--size MB] [--jobs N] [BUILD_DIR]
# --size sets the size of each capture in MiB (1024 when not given: a
# 1 GiB JSON Lines capture, and one envelope of that size a row a line and
# on one line); --jobs the job count compared with one job, when the tool
# decodes in parallel (8 when not given). The captures are generated in
# BUILD_DIR/capture/ (build-bench when not given) and removed at the end;
# every command's output goes to /dev/null. With a small --size this is the
# CI's smoke test of the commands on such input, not a measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
size=1024
jobs=8
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="${2:?--size needs a number of MiB}" && shift 2 ;;
    --size=*) size="${1#--size=}" && shift ;;
    --jobs) jobs="${2:?--jobs needs a number of jobs}" && shift 2 ;;
    --jobs=*) jobs="${1#--jobs=}" && shift ;;
    *) break ;;
  esac
done
for value in "$size" "$jobs"; do
  case "$value" in
    '' | *[!0-9]* | 0 | 0*)
      echo "bench/capture.sh: --size and --jobs take a positive whole number, not '$value'" >&2
      exit 2
      ;;
  esac
done
build="${1:-build-bench}"

scripts/install-deps.sh time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRPJSON_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target rpjson_tool rpjson_make_capture >/dev/null
tool="$build/tools/rpjson"
make_capture="$build/bench/rpjson_make_capture"
dir="$build/capture"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

echo "generating captures of $size MiB in $dir ..."
"$make_capture" lines "$size" >"$dir/lines.jsonl"
"$make_capture" envelope "$size" >"$dir/envelope.json"
"$make_capture" line "$size" >"$dir/line.json"

parallel=no
if "$tool" help decode | grep -q -- '-j N'; then parallel=yes; fi
# The figures of one thread are taken with -j 1, as the default may be more.
serial=()
if [ "$parallel" = yes ]; then serial=(-j 1); fi

# run NAME CAPTURE ARGS...: runs the tool, records seconds and peak KiB.
# Exit status 1 is expected (the mixed capture has bad envelopes on
# purpose); anything else (a usage error, a crash) stops the script.
# stderr (the warnings) goes to a file.
declare -A seconds peak
run() {
  local name="$1" capture="$2"
  shift 2
  local figures status=0
  /usr/bin/time -f '%e %M' -o "$dir/time" "$tool" "$@" "$capture" >/dev/null 2>"$dir/stderr" ||
    status=$?
  if [ "$status" -gt 1 ] || grep -q 'terminated by signal' "$dir/time"; then
    echo "bench/capture.sh: rpjson $* $capture failed (exit status $status):" >&2
    tail -n 5 "$dir/stderr" "$dir/time" >&2
    exit 1
  fi
  figures="$(tail -n 1 "$dir/time")"
  seconds[$name]="${figures% *}"
  peak[$name]="${figures#* }"
}

run check_lines "$dir/lines.jsonl" check --lines "${serial[@]}"
for format in rows json csv table; do
  run "decode_$format" "$dir/lines.jsonl" decode --format "$format" "${serial[@]}"
done
if [ "$parallel" = yes ]; then
  run check_lines_j "$dir/lines.jsonl" check --lines -j "$jobs"
  run decode_rows_j "$dir/lines.jsonl" decode --format rows -j "$jobs"
  run decode_rows_j1 "$dir/lines.jsonl" decode --format rows -j 1
  run check_lines_j1 "$dir/lines.jsonl" check --lines -j 1
fi
run check_envelope "$dir/envelope.json" check
for format in rows json csv table; do
  run "envelope_$format" "$dir/envelope.json" decode --format "$format" "${serial[@]}"
done
run check_line "$dir/line.json" check
run line_json "$dir/line.json" decode --format json "${serial[@]}"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MiB", k / 1024 }'; }

echo
echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %9s %11s %9s  %s\n' "command" "seconds" "ratio" "peak" "target"
line() {
  local name="$1" label="$2" ratio_text="$3" target="$4"
  printf '%-44s %9s %11s %9s  %s\n' "$label" "${seconds[$name]}" "$ratio_text" \
    "$(mib "${peak[$name]}")" "$target"
}
base="${seconds[check_lines]}"
line check_lines "lines: check --lines" "1.00x" ""
for format in rows json csv; do
  line "decode_$format" "lines: decode --format $format" \
    "$(ratio "${seconds[decode_$format]}" "$base")" "<= 2.5x check --lines"
done
line decode_table "lines: decode (table)" "$(ratio "${seconds[decode_table]}" "$base")" \
  "<= 4x check --lines"
if [ "$parallel" = yes ]; then
  line decode_rows_j "lines: decode --format rows -j $jobs" \
    "$(ratio "${seconds[decode_rows_j1]}" "${seconds[decode_rows_j]}")" \
    "speed-up over -j 1 >= 4x (8+ cores); peak < 100 MiB"
  line check_lines_j "lines: check --lines -j $jobs" \
    "$(ratio "${seconds[check_lines_j1]}" "${seconds[check_lines_j]}")" "speed-up over -j 1 >= 4x"
else
  echo "(the tool has no -j: no parallel figures)"
fi
line check_envelope "envelope, a row a line: check" "" "peak < 100 MiB"
for format in rows json csv table; do
  line "envelope_$format" "envelope, a row a line: decode --format $format" \
    "$(ratio "${seconds[envelope_$format]}" "${seconds[check_envelope]}")" "peak < 100 MiB"
done
line check_line "envelope on one line: check" "" "peak < 100 MiB"
line line_json "envelope on one line: decode --format json" \
  "$(ratio "${seconds[line_json]}" "${seconds[check_line]}")" "peak < 100 MiB"
