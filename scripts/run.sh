#!/usr/bin/env bash
# Builds rpjson and its command-line tool in build/, then runs the main job:
# decode the bundled order stream response with the built-in schema.
# (scripts/test.sh builds in a directory of its own.)
set -euo pipefail
cd "$(dirname "$0")/.."
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, else one per processor.
parallel="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
scripts/install-deps.sh
cmake -S . -B build -DRPJSON_BUILD_TESTS=OFF -DRPJSON_BUILD_BENCH=OFF -DRPJSON_BUILD_TOOLS=ON >/dev/null
cmake --build build -j "$parallel" --target rpjson_tool >/dev/null
build/tools/rpjson decode examples/order_stream.json
