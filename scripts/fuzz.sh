#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds over its seed corpus,
# several at once. `fuzz.sh build` only builds them; `fuzz.sh run [secs]` only runs what is
# built; `fuzz.sh [secs]` does both. TL_FUZZ_BUILD names the build folder (build-fuzz by
# default). CI builds no folder of its own for them: its sanitizer build (clang, configured
# with TESSALOOM_FUZZ as well) holds them, and it runs `TL_FUZZ_BUILD=build-asan fuzz.sh run`.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TL_FUZZ_BUILD:-build-fuzz}
mode=all
case "${1:-}" in build|run) mode=$1; shift ;; esac
secs=${1:-30}
targets=$(for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && basename "$f" .cpp; done)
if [ -z "$targets" ]; then
  echo "== fuzz: no targets"
  exit 0
fi
if [ "$mode" != run ]; then
  # Line tables (-g1) are all a crash report needs. TL_FUZZ_CMAKE_ARGS: more CMake arguments.
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DTESSALOOM_FUZZ=ON -DTESSALOOM_BENCH=OFF ${TL_FUZZ_CMAKE_ARGS:-} >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target $targets
fi
[ "$mode" = build ] && exit 0
# Each target is single-threaded: one per core, as many at once as the memory takes at the
# limit each one has (2 GB, far less in practice), with room to spare.
cores=$(nproc)
mem_gb=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
by_mem=$(( mem_gb * 2 / 5 ))
[ "$by_mem" -ge 1 ] || by_mem=1
parallel=${TL_FUZZ_PARALLEL:-$(( cores < by_mem ? cores : by_mem ))}
logs=$(mktemp -d)
run_one() {
  local t=$1 corpus=fuzz/corpus/${1%_fuzz} work
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  # A fixed seed keeps CI repeatable: the same corpus and seed explore the same inputs first.
  # Longer runs with fresh seeds (TL_FUZZ_SEED=0 picks one) belong to releases.
  if "$dir/$t" -seed="${TL_FUZZ_SEED:-1}" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$work" \
      >"$logs/$t.log" 2>&1; then
    touch "$logs/$t.ok"
  fi
  rm -rf "$work"
}
running=0
for t in $targets; do
  echo "== fuzz $t for ${secs}s"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
status=0
for t in $targets; do
  if [ -e "$logs/$t.ok" ]; then
    echo "-- $t: $(tail -n 1 "$logs/$t.log")"
  else
    echo "-- $t FAILED:"
    tail -n 60 "$logs/$t.log"
    status=1
  fi
done
rm -rf "$logs"
exit $status
