#!/usr/bin/env bash
# Cross-builds rpjson for 64-bit Windows with MinGW-w64 and runs the test
# suite under Wine, in code page 936.
#   scripts/windows-test.sh [BUILD_DIR] [extra cmake arguments...]
# Warnings are errors only with -DRPJSON_WARNINGS_AS_ERRORS=ON (CI passes it).
# BUILD_DIR defaults to build-win; Wine's prefix is made fresh inside it on
# every run.
set -euo pipefail
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, else one per processor.
parallel="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest \
  locales

# Wine takes its ANSI code page from the Unix locale: zh_CN.UTF-8 gives 936.
if ! locale -a 2>/dev/null | grep -ix 'zh_CN\.utf-\?8' >/dev/null; then
  echo "rpjson: generating the zh_CN.UTF-8 locale" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo localedef -i zh_CN -c -f UTF-8 zh_CN.UTF-8
fi

build="${1:-build-win}"
shift || true
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DRPJSON_BUILD_TESTS=ON -DRPJSON_BUILD_BENCH=OFF -DRPJSON_INSTALL=OFF "$@" >/dev/null
# A fresh prefix each run, and one wine server kept up for the whole run:
# without it every test would start (and wait for) a server of its own. The
# prefix is ready before the build, which runs the Windows struct generator
# from several targets at once.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine runs in the Chinese locale (the emulator sets it for each program as
# well); the host's own commands that the tests call keep theirs.
wine_locale=zh_CN.UTF-8
if [ -d "$WINEPREFIX" ]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true  # a server left by an earlier run
fi
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The server and the services that wineboot starts keep no terminal or pipe
# of ours open, so CTest's pipes close when each test ends.
LC_ALL=$wine_locale wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
echo "rpjson: preparing the Wine prefix $WINEPREFIX" >&2
LC_ALL=$wine_locale wineboot -i </dev/null >/dev/null 2>&1
: >"$WINEPREFIX/.rpjson-prefix-ready"  # the emulator then prepares nothing

cmake --build "$build" -j "$parallel"

# Under a loaded machine Wine now and then fails to start a test program (it
# ends at once with no output at all). Failed tests are therefore run once
# more, one at a time; a test that fails on its own fails the script, and
# the ones that passed only the second time are named.
if ! ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$parallel"; then
  failed_once="$(cat "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)"
  echo "rpjson: running the failed tests again, one at a time" >&2
  ctest --test-dir "$build" --output-on-failure --rerun-failed
  echo "rpjson: these tests failed once under Wine and passed when run alone:" >&2
  echo "$failed_once" >&2
fi
