#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR
# of cmake/toolchain-mingw64.cmake):  wine-emulator.sh PROGRAM.exe [ARGS...]
#
# Headless and quiet: no window is needed for console programs, no debug
# channel prints, and no Mono or Gecko install is offered. The Unix locale
# zh_CN.UTF-8 makes Wine's ANSI code page 936, the page rpjson is made for;
# RPJSON_WINE_LOCALE picks another. Without WINEPREFIX the prefix is
# "wineprefix" in the build folder that holds the program (the first folder
# above it with a CMakeCache.txt), so the suite never touches ~/.wine.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
  done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "$0: no build folder above $1; set WINEPREFIX" >&2
    exit 2
  fi
  export WINEPREFIX="$dir/wineprefix"
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LC_ALL="${RPJSON_WINE_LOCALE:-zh_CN.UTF-8}"
unset DISPLAY WAYLAND_DISPLAY

wine=${RPJSON_WINE:-wine}

# A parallel build runs several programs at once (the struct generator for
# each target that uses it). Wine programs started together on a prefix that
# is not ready yet each try to create it and race on the server's socket, so
# the first one prepares the prefix under a lock and the others wait. The
# prefix is ready once the marker file is there (the registry files are
# written by the server only later). The lock's descriptor is closed for
# wineboot, whose services and server outlive it and would hold the lock.
ready="$WINEPREFIX/.rpjson-prefix-ready"
if [ ! -f "$ready" ] && command -v flock >/dev/null 2>&1; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      : >"$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Console programs end their lines with CR LF. gtest_discover_tests reads
# the test list line by line, so the list goes out with plain line feeds.
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    set -o pipefail
    "$wine" "$@" | tr -d '\r'
    exit $?
  fi
done
exec "$wine" "$@"
