#!/usr/bin/env bash
# Installs the Debian packages that rpjson needs and that are missing.
#   scripts/install-deps.sh            build and test dependencies
#   scripts/install-deps.sh PKG...     those packages too (only if missing)
set -euo pipefail

packages=(cmake g++ make rapidjson-dev libboost-dev libboost-thread-dev libgtest-dev
          libbenchmark-dev nlohmann-json3-dev libssl-dev "$@")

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
