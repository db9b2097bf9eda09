#!/usr/bin/env bash
# Runs every test executable of a build, and every fuzz entry point on its
# seed corpus, under valgrind's memcheck: each executable once with all its
# tests, several at a time. Any memory error or definite/indirect leak fails.
#   scripts/memcheck.sh BUILD_DIR
# BUILD_DIR is a build without sanitizers (valgrind and ASan do not mix).
set -euo pipefail
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, else one per processor.
parallel="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/memcheck.sh BUILD_DIR}"
command -v valgrind >/dev/null || scripts/install-deps.sh valgrind
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

run() {
  local name="$1"; shift
  local start=$SECONDS
  if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --show-leak-kinds=definite,indirect --num-callers=30 -q "$@" >"$logs/$name.log" 2>&1; then
    echo "memcheck: $name clean ($((SECONDS - start)) s)"
  else
    echo "memcheck: $name FAILED"; cat "$logs/$name.log"; return 1
  fi
}
export -f run
export logs

jobs=()
for exe in "$build"/tests/test_*; do
  [[ -x "$exe" && ! -d "$exe" && "$exe" != *.cmake ]] || continue
  jobs+=("$(basename "$exe") $exe --gtest_brief=1")
done
for exe in "$build"/fuzz/fuzz_*; do
  [[ -x "$exe" && ! -d "$exe" ]] || continue
  name="$(basename "$exe")"
  jobs+=("$name $exe --no-synthetic fuzz/corpus/${name#fuzz_}")
done
[ ${#jobs[@]} -gt 0 ] || { echo "memcheck: no executables under $build" >&2; exit 1; }

printf '%s\n' "${jobs[@]}" | xargs -P "$parallel" -L 1 bash -c 'run "$@"' _
echo "memcheck: ${#jobs[@]} passed, 0 failed"
