#!/usr/bin/env bash
# Builds rpjson with its tests and the tool, and runs the suite with CTest.
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
# BUILD_DIR defaults to build-test; scripts/run.sh keeps build/ for itself,
# so neither command inherits the other's options. The tests and the tool
# are switched on whatever BUILD_DIR's cache says, and a run that finds no
# test fails. Warnings are errors only with -DRPJSON_WARNINGS_AS_ERRORS=ON
# (CI passes it). CXX=clang++ builds with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, else one per processor.
parallel="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
scripts/install-deps.sh
build="${1:-build-test}"
shift || true
cmake -S . -B "$build" -DRPJSON_BUILD_TESTS=ON -DRPJSON_BUILD_TOOLS=ON "$@" >/dev/null
cmake --build "$build" -j "$parallel"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$parallel"
