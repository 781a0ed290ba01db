#!/usr/bin/env bash
# The main job: install the build's packages, build the runtime and tools.
# Rendering a bundled example through the plug-in is added once the plug-in plays projects.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
echo "built: build/ (runtime library, tools and tests)"
