#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages.txt (root and apt-get needed), or in the
# list given: scripts/install-deps.sh .ci/packages-tools.txt installs what the runtime and the
# tools need, without what only the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
list="${1:-.ci/packages.txt}"
mapfile -t pkgs < <(grep -v '^\s*#' "$list" | grep -v '^\s*$')
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
