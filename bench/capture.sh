#!/usr/bin/env bash
# Runs the tool's commands on generated captures and prints, for each, its
# time, its time as a multiple of `check --lines` on the same capture, and
# its peak memory (maximum resident set, from GNU time), beside the targets.
#   bench/capture.sh [--size MB] [--jobs N] [--rounds N] [BUILD_DIR]
# --size sets the size of each capture in MiB (1024 when not given: a
# 1 GiB JSON Lines capture, and one envelope of that size a row a line and
# on one line); --jobs the job count compared with one job, when the tool
# decodes in parallel (8 when not given); --rounds how many times the
# commands of the JSON Lines capture are run (3 when not given). The speed
# of this machine's processors moves by tens of per cent from one second to
# the next, so each command there is timed between two runs of the command
# it is compared with, and its ratio is its time over the mean of theirs;
# the table gives the median of the rounds' ratios and their range. The
# captures are generated in
# BUILD_DIR/capture/ (build-bench when not given) and removed at the end;
# every command's output goes to /dev/null. With a small --size this is the
# CI's smoke test of the commands on such input, not a measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
size=1024
jobs=8
rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="${2:?--size needs a number of MiB}" && shift 2 ;;
    --size=*) size="${1#--size=}" && shift ;;
    --jobs) jobs="${2:?--jobs needs a number of jobs}" && shift 2 ;;
    --jobs=*) jobs="${1#--jobs=}" && shift ;;
    --rounds) rounds="${2:?--rounds needs a number of rounds}" && shift 2 ;;
    --rounds=*) rounds="${1#--rounds=}" && shift ;;
    *) break ;;
  esac
done
for value in "$size" "$jobs" "$rounds"; do
  case "$value" in
    '' | *[!0-9]* | 0 | 0*)
      echo "bench/capture.sh: --size, --jobs and --rounds take a positive whole number, not '$value'" >&2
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
  if [ -z "${peak[$name]:-}" ] || [ "${figures#* }" -gt "${peak[$name]}" ]; then
    peak[$name]="${figures#* }"
  fi
}
# between NAME BASE CAPTURE ARGS...: runs the command NAME between two runs
# of the command BASE (which ran just before, its time in seconds[BASE]) and
# appends NAME's time over the mean of BASE's two to ratios[NAME], and
# NAME's own time to times[NAME].
declare -A ratios times
between() {
  local name="$1" base="$2" capture="$3" before
  shift 3
  before="${seconds[$base]}"
  run "$name" "$capture" "$@"
  rerun_base "$base"
  ratios[$name]+="$(awk -v a="${seconds[$name]}" -v b="$before" -v c="${seconds[$base]}" \
    'BEGIN { m = (b + c) / 2; if (m > 0) printf "%.4f ", a / m; else printf "- " }')"
  times[$name]+="${seconds[$name]} "
}

# The commands that each base command is run as, for rerun_base.
declare -A base_args
rerun_base() {
  local base="$1"
  # shellcheck disable=SC2086
  run "$base" "$dir/lines.jsonl" ${base_args[$base]}
  times[$base]+="${seconds[$base]} "
}
base_args[check_lines]="check --lines ${serial[*]}"
base_args[decode_rows_j]="decode --format rows -j $jobs"
base_args[check_lines_j]="check --lines -j $jobs"
for ((round = 1; round <= rounds; round++)); do
  rerun_base check_lines
  for format in rows json csv table; do
    between "decode_$format" check_lines "$dir/lines.jsonl" decode --format "$format" "${serial[@]}"
  done
  if [ "$parallel" = yes ]; then
    # The speed-ups: -j 1 between two runs with -j N, as their ratio's
    # inverse is what the table shows.
    rerun_base decode_rows_j
    between decode_rows_j1 decode_rows_j "$dir/lines.jsonl" decode --format rows -j 1
    rerun_base check_lines_j
    between check_lines_j1 check_lines_j "$dir/lines.jsonl" check --lines -j 1
  fi
done
run check_envelope "$dir/envelope.json" check
for format in rows json csv table; do
  run "envelope_$format" "$dir/envelope.json" decode --format "$format" "${serial[@]}"
done
run check_line "$dir/line.json" check
run line_json "$dir/line.json" decode --format json "${serial[@]}"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
# median LIST: the median of the numbers of a list ("1.2 3.4 ...").
median() {
  tr ' ' '\n' <<<"$1" | grep . | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# spread LIST: the median ratio and its range over the rounds, "2.31x (2.20-2.45)".
spread() {
  local sorted
  sorted="$(tr ' ' '\n' <<<"$1" | grep . | sort -g)"
  awk -v m="$(median "$1")" -v lo="$(head -n 1 <<<"$sorted")" -v hi="$(tail -n 1 <<<"$sorted")" \
    'BEGIN { if (lo == hi) printf "%.2fx", m; else printf "%.2fx (%.2f-%.2f)", m, lo, hi }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MiB", k / 1024 }'; }

echo
echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %9s %19s %9s  %s\n' "command" "seconds" "ratio" "peak" "target"
line() {
  local name="$1" label="$2" ratio_text="$3" target="$4"
  printf '%-44s %9s %19s %9s  %s\n' "$label" "${seconds[$name]}" "$ratio_text" \
    "$(mib "${peak[$name]}")" "$target"
}
# The JSON Lines capture's commands: median seconds over the rounds, and
# the median and range of the rounds' ratios.
lines_line() {
  local name="$1" label="$2" ratio_text="$3" target="$4"
  printf '%-44s %9.2f %19s %9s  %s\n' "$label" "$(median "${times[$name]}")" "$ratio_text" \
    "$(mib "${peak[$name]}")" "$target"
}
echo "(JSON Lines: $rounds rounds; each ratio from a command and the runs of its base just before and after)"
lines_line check_lines "lines: check --lines" "1.00x" ""
for format in rows json csv; do
  lines_line "decode_$format" "lines: decode --format $format" \
    "$(spread "${ratios[decode_$format]}")" "<= 2.5x check --lines"
done
lines_line decode_table "lines: decode (table)" "$(spread "${ratios[decode_table]}")" \
  "<= 4x check --lines"
if [ "$parallel" = yes ]; then
  lines_line decode_rows_j "lines: decode --format rows -j $jobs" \
    "$(spread "${ratios[decode_rows_j1]}")" \
    "speed-up over -j 1 >= 4x (8+ cores); peak < 100 MiB"
  lines_line check_lines_j "lines: check --lines -j $jobs" \
    "$(spread "${ratios[check_lines_j1]}")" "speed-up over -j 1 >= 4x"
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
