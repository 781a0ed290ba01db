#!/usr/bin/env bash
# Builds the release and the sanitizer configurations, runs every test in both, then gives
# each fuzz target a short run. Assumes the packages of .ci/packages.txt are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0
failed=()   # what failed, repeated at the very end so a short log tail still shows it

echo "== layer check (no file includes a header of a higher layer)"
python3 scripts/check-layers.py || { status=1; failed+=(layers); }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

# The fuzz targets build in the background, at low priority, while the tests run: much of the
# test time leaves cores idle (the host end-to-end tests, the one-at-a-time benchmark runs).
fuzz_log=$(mktemp)
fuzz_build=
if [ "${TL_SKIP_FUZZ:-0}" != 1 ]; then
  nice -n 10 bash scripts/fuzz.sh build >"$fuzz_log" 2>&1 &
  fuzz_build=$!
fi
echo "== tests (release)"
# The plug-in's stress test runs about 10 s by default; CI runs it briefly.
export TL_STRESS_SECONDS="${TL_STRESS_SECONDS:-2}"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || { status=1; failed+=(build); }

# Each benchmark runs once, briefly: no timing is judged here, but their own checks run (the
# voice benchmark fails when note traffic allocates on the audio thread).
echo "== benchmark smoke runs"
for bench in build/bench_*; do
  [ -x "$bench" ] || continue
  if ! out=$("$bench" --benchmark_min_time=0.01 2>&1) || grep -q "ERROR OCCURRED" <<<"$out"; then
    echo "$out" | tail -n 20
    echo "benchmark smoke run failed: $bench"
    status=1; failed+=("$(basename "$bench")")
  fi
done

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALOOM_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The thread-sanitizer tests build beside the sanitizer tests, the same way.
tsan_log=$(mktemp)
( cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALOOM_TSAN=ON -DTESSALOOM_BENCH=OFF >/dev/null &&
  nice -n 10 cmake --build build-tsan -j "$jobs" --target test_engine test_registry test_modules test_shell test_hosting ) \
  >"$tsan_log" 2>&1 &
tsan_build=$!
echo "== tests (address and undefined-behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 || { status=1; failed+=(build-asan); }

# ThreadSanitizer over the tests whose point is two threads at once (queues, parameter ring,
# module registry, host threads against the plug-in, hosted plug-ins' callbacks). The
# plug-in's stress test runs briefly here.
if ! wait "$tsan_build"; then
  tail -n 40 "$tsan_log"
  echo "thread-sanitizer build failed"
  exit 1
fi
rm -f "$tsan_log"
echo "== thread tests (thread sanitizer)"
TSAN_OPTIONS=halt_on_error=1 build-tsan/test_engine --gtest_filter='*Queue*:HostParameters*' --gtest_brief=1 || { status=1; failed+=(tsan); }
TSAN_OPTIONS=halt_on_error=1 build-tsan/test_registry --gtest_filter='RegistryThreads*' --gtest_brief=1 || { status=1; failed+=(tsan); }
TSAN_OPTIONS=halt_on_error=1 build-tsan/test_modules --gtest_filter='EnvTableSharing*:SoundfontBankSharing*:StepSequencerThreads*:EvaluateFormulaAt.TwoThreads*' --gtest_brief=1 || { status=1; failed+=(tsan); }
TSAN_OPTIONS=halt_on_error=1 TL_STRESS_SECONDS=1.5 build-tsan/test_shell --gtest_filter='TlVstThreads*' --gtest_brief=1 || { status=1; failed+=(tsan); }
TSAN_OPTIONS=halt_on_error=1 build-tsan/test_hosting --gtest_filter='HostedVstPluginThreads*' --gtest_brief=1 || { status=1; failed+=(tsan); }

if [ -n "$fuzz_build" ]; then
  if wait "$fuzz_build"; then
    bash scripts/fuzz.sh run "${TL_FUZZ_SECONDS:-30}" || { status=1; failed+=(fuzz); }
  else
    tail -n 40 "$fuzz_log"
    echo "fuzz build failed"
    status=1; failed+=(fuzz-build)
  fi
fi
rm -f "$fuzz_log"

if [ $status != 0 ]; then
  echo "== failures: ${failed[*]}"
  for dir in "${failed[@]}"; do
    list="$dir/Testing/Temporary/LastTestsFailed.log"
    [ -f "$list" ] || continue
    echo "-- $dir failed:"; cat "$list"
    echo "-- $dir failed tests run again:"
    ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 600 2>&1 | tail -n 60 || true
  done
fi
exit $status
