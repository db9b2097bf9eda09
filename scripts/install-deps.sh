#!/usr/bin/env bash
# Installs the Debian packages that rpjson needs and that are missing.
#   scripts/install-deps.sh            build, test and benchmark dependencies
#   scripts/install-deps.sh PKG...     those packages too (only if missing)
# The library alone needs cmake, a C++17 compiler, rapidjson-dev,
# libboost-dev and libboost-thread-dev; the tests add GoogleTest and the
# package tests' tools (pkg-config, git, dpkg-dev and file for CPack, lintian);
# the benchmarks add Google Benchmark, nlohmann-json, OpenSSL and simdjson
# (simdjson is a yardstick of the benchmarks only: the library never links
# it, and the benchmarks build without it).
# The tool reads gzip and zstd input with zlib1g-dev and libzstd-dev (it
# builds without them, and then says how to decompress such input).
# bench/run.sh --allocator passes the allocator it runs under: libjemalloc2,
# libtcmalloc-minimal4 or libmimalloc2.0.
set -euo pipefail

packages=(cmake g++ make rapidjson-dev libboost-dev libboost-thread-dev
          zlib1g-dev libzstd-dev
          libgtest-dev pkg-config git dpkg-dev file lintian
          libbenchmark-dev nlohmann-json3-dev libssl-dev libsimdjson-dev "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "rpjson: installing missing Debian packages: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  echo "rpjson: not root, using sudo" >&2
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}" >&2
