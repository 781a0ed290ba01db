#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALOOM_FUZZ=ON -DTESSALOOM_BENCH=OFF >/dev/null
targets=$(for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && basename "$f" .cpp; done)
if [ -z "$targets" ]; then
  echo "== fuzz: no targets"
  exit 0
fi
cmake --build build-fuzz -j "$(nproc)" --target $targets
status=0
for t in $targets; do
  corpus=fuzz/corpus/${t%_fuzz}
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "== fuzz $t for ${secs}s"
  # A fixed seed keeps CI repeatable: the same corpus and seed explore the same inputs first.
  # Longer runs with fresh seeds (TL_FUZZ_SEED=0 picks one) belong to releases.
  if ! build-fuzz/$t -seed="${TL_FUZZ_SEED:-1}" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$work" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    status=1
  else
    tail -n 2 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
exit $status
