#!/usr/bin/env bash
# Builds rpjson and runs its main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DRPJSON_BUILD_TESTS=OFF -DRPJSON_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target rpjson_example_host >/dev/null
build/examples/rpjson_example_host
