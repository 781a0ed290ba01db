#!/usr/bin/env bash
# Builds the release and the sanitizer configurations, runs every test in both, then gives
# each fuzz target a short run. Assumes the packages of .ci/packages.txt are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0
failed=()   # what failed, repeated at the very end so a short log tail still shows it
started=$SECONDS
phase() { echo "== [$(( SECONDS - started ))s] $*"; }
# At the end, however the script ends: the CPU time of everything it ran (user and system time
# of its children, the builds and every test process they waited for) and the wall time.
cpu_summary() {
  local rc=$? shell children times_file
  times_file=$(mktemp)
  times >"$times_file"   # in this shell: in a subshell it would see no children
  { read -r shell; read -r children; } <"$times_file"
  rm -f "$times_file"
  awk -v c="$children" -v w=$(( SECONDS - started )) 'BEGIN {
    split(c, t, " "); u = t[1]; s = t[2]
    gsub(/s$/, "", u); gsub(/s$/, "", s); split(u, a, "m"); split(s, b, "m")
    u = a[1] * 60 + a[2]; s = b[1] * 60 + b[2]
    printf "== CPU time: %.1f CPU-minutes (user %.1f, system %.1f); wall time %.1f minutes\n",
      (u + s) / 60, u / 60, s / 60, w / 60 }'
  return $rc
}
trap cpu_summary EXIT
# renice_tree PRIORITY PID: the process and all it has started (a build that was in the
# background and is now what the rest waits for); what they start later inherits it.
renice_tree() {
  renice -n "$1" -p "$2" >/dev/null 2>&1 || true
  local child
  for child in $(ps -o pid= --ppid "$2"); do renice_tree "$1" "$child"; done
}

# The tests run the Debian tools of .ci/packages.txt (python3 among them), not whatever a user's
# version manager puts first on the PATH (its shims cost seconds a call on a busy machine).
export PATH="/usr/bin:/bin:$PATH"

# Both builds keep line tables only (-g1): stack traces and sanitizer reports still name files
# and lines, while the compile and the link get much lighter (full debug info is most of the
# plug-in's size, and every bundled example in the tests is a copy of it). lld links in a
# fraction of the time of the default linker.
ci_flags=()
if command -v ld.lld >/dev/null; then
  ci_flags+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
             -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
fi

phase "layer check (no file includes a header of a higher layer)"
python3 scripts/check-layers.py || { status=1; failed+=(layers); }

phase "release build"
# (TESSALOOM_TESTS=ON: the main job may have configured build/ for the runtime and tools alone.)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALOOM_TESTS=ON "${ci_flags[@]}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
# The runtime and the test programs are compiled several files to a unit (TESSALOOM_UNITY); a
# new file can land in a unit with one whose local names clash with its own. Then the build is
# said to have failed, the clash is shown (again at the very end), and the builds go on with
# each file compiled alone, at about twice the compile time: the tests still run and judge the
# run. The fix is a distinctive name in the new file (see CMakeLists.txt). (The sanitizer build,
# made by another compiler with the DSP files in units as well, falls back the same way.)
unity=ON
build_log=$(mktemp)
if ! cmake --build build -j "$jobs" 2>&1 | tee "$build_log"; then
  if grep -q "Unity/unity_" "$build_log"; then
    echo "== the release build failed in a unit of several files (a clash of names?):"
    grep -E "(In file included from|from) \S+Unity/unity_|error:" "$build_log" | head -n 20
    unity=OFF
    cmake -S . -B build -DTESSALOOM_UNITY=OFF >/dev/null
    cmake --build build -j "$jobs"
  else
    exit 1
  fi
fi
rm -f "$build_log"

# The sanitizer build (clang: AddressSanitizer and UBSan, asserts on, -O1 so that the DSP tests
# do not crawl under the sanitizers) holds the fuzz targets too: one build of the runtime serves
# the sanitizer tests and the fuzzers (its libraries carry libFuzzer's coverage instrumentation,
# the test programs not; see CMakeLists.txt). It and then the thread-sanitizer test programs
# build in the background, at low priority, while the release tests run: much of the test time
# leaves cores idle (the host end-to-end tests, the one-at-a-time benchmark runs). The sanitizer
# build is needed first; each one is put back to normal priority when the script comes to wait
# for it.
fuzz=ON
[ "${TL_SKIP_FUZZ:-0}" = 1 ] && fuzz=OFF
asan_log=$(mktemp)
( renice -n 10 -p $BASHPID >/dev/null
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${ci_flags[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTESSALOOM_SANITIZE=ON \
    -DTESSALOOM_FUZZ=$fuzz -DTESSALOOM_UNITY=$unity >/dev/null &&
  { cmake --build build-asan -j "$jobs" ||
    { grep -q "Unity/unity_" "$asan_log" && touch build-asan/unity-clash &&
      cmake -S . -B build-asan -DTESSALOOM_UNITY=OFF >/dev/null && cmake --build build-asan -j "$jobs"; }; }
) >"$asan_log" 2>&1 &
asan_build=$!
# The thread-sanitizer test programs, lower still.
tsan_log=$(mktemp)
( renice -n 15 -p $BASHPID >/dev/null
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${ci_flags[@]}" \
      -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DTESSALOOM_TSAN=ON -DTESSALOOM_BENCH=OFF \
      -DTESSALOOM_UNITY=$unity &&
  cmake --build build-tsan -j "$jobs" --target test_engine test_registry test_params test_modules test_shell test_hosting test_panel test_platform test_modulepanels test_tools
) >"$tsan_log" 2>&1 &
late_builds=$!

phase "tests (release)"
# The plug-in's stress test runs about 10 s by default; CI runs it briefly.
export TL_STRESS_SECONDS="${TL_STRESS_SECONDS:-2}"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || { status=1; failed+=(build); }

# Each benchmark runs once, briefly: no timing is judged here, but their own checks run (the
# voice benchmark fails when note traffic allocates on the audio thread).
phase "benchmark smoke runs"
for bench in build/bench_*; do
  [ -x "$bench" ] || continue
  if ! out=$("$bench" --benchmark_min_time=0.01 2>&1) || grep -q "ERROR OCCURRED" <<<"$out"; then
    echo "$out" | tail -n 20
    echo "benchmark smoke run failed: $bench"
    status=1; failed+=("$(basename "$bench")")
  fi
done

phase "sanitizer build (finishing)"
renice_tree 0 "$asan_build"
if ! wait "$asan_build"; then
  tail -n 40 "$asan_log"
  echo "sanitizer build failed"
  exit 1
fi
if [ -e build-asan/unity-clash ]; then
  echo "== the sanitizer build failed in a unit of several files (a clash of names?):"
  grep -E "(In file included from|from) \S+Unity/unity_|error:" "$asan_log" | head -n 20
  unity=OFF
fi
rm -f "$asan_log"
phase "tests (address and undefined-behaviour sanitizers)"
# Here a CTest test is a whole GoogleTest suite in one process (a sanitizer process costs about
# half a CPU-second to start); the longest suites are split in shards (tests/suite-shards.txt),
# so that no suite of several minutes runs alone at the end. Two suites run in the release build
# only: every example's panel reopened after a state reload, and the small editors opened one
# by one under X (about 4 CPU-minutes here). Their code runs under the sanitizers in the other
# editor suites (EditorOnX, HostKeysOnX, HostedVstPanelOnX, GalleryKeys, the examples' editors).
# TL_ASAN_SKIP= (empty) runs them too.
asan_skip=${TL_ASAN_SKIP-^test_tools:(Panels/PanelStateReload|SmallEditorsOnX)}
asan_filter=()
[ -n "$asan_skip" ] && asan_filter=(-E "$asan_skip")
# intercept_tls_get_addr=0: clang 14's LeakSanitizer misreads the thread-local block of a library
# loaded with dlopen (a plug-in) when that block lands at 16 modulo 4096 of the heap, and its
# tracer then dies at exit ("Tracer caught signal 11") with no fault of ours. Where the block
# lands follows the heap's earlier allocations, among them the plug-in's path: runs failed or
# passed by the length of the folder they ran in. Leaks are still reported without it.
asan_tls=intercept_tls_get_addr=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:$asan_tls UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 "${asan_filter[@]}" ||
  { status=1; failed+=(build-asan); }

# The fuzzers run while the thread tests do: each fuzzer is one thread for a fixed time, and
# the thread tests leave most cores free. (Their build is the sanitizer build.)
fuzz_log=$(mktemp)
fuzz_run=
if [ "$fuzz" = ON ]; then
  phase "fuzz (${TL_FUZZ_SECONDS:-10}s each, in the background)"
  ASAN_OPTIONS=$asan_tls TL_FUZZ_BUILD=build-asan bash scripts/fuzz.sh run "${TL_FUZZ_SECONDS:-10}" >"$fuzz_log" 2>&1 &
  fuzz_run=$!
fi

# The thread-sanitizer tests were built in the background.
phase "thread-sanitizer build (finishing)"
renice_tree 0 "$late_builds"
if ! wait "$late_builds"; then
  tail -n 40 "$tsan_log"
  echo "thread-sanitizer build failed"
  exit 1
fi
rm -f "$tsan_log"

# ThreadSanitizer over the tests whose point is two threads at once (queues, parameter ring,
# module registry, host threads against the plug-in, hosted plug-ins' callbacks). The
# plug-in's stress test runs briefly here.
phase "thread tests (thread sanitizer)"
tsan_options="halt_on_error=1:suppressions=$PWD/tests/data/tsan.supp"
# Each filter must pick tests: the thread-sanitizer test programs are made of the files
# cmake/parts/tsan.cmake names, and a test moved to another file would drop out silently.
tsan_run() {
  local out rc=0
  out=$(TSAN_OPTIONS="$tsan_options" "$@" --gtest_brief=1 2>&1) || rc=$?
  echo "$out"
  if [ $rc != 0 ]; then status=1; failed+=(tsan); return; fi
  if ! grep -qE '^\[==========\] [1-9][0-9]* tests? from' <<<"$out"; then
    echo "thread tests: no test matched in: $*"
    status=1; failed+=(tsan)
  fi
}
tsan_run build-tsan/test_engine --gtest_filter='*Queue*:OwnPinListThreads*'
tsan_run build-tsan/test_params --gtest_filter='HostValueRecord*'
tsan_run build-tsan/test_registry --gtest_filter='RegistryThreads*'
tsan_run build-tsan/test_modules --gtest_filter='EnvTableSharing*:SoundfontBankSharing*:StepSequencerThreads*:EvaluateFormulaAt.TwoThreads*:WaveShaper2.NewFormulaIsBuiltOffTheAudioThread*:WaveRecorder.OutsideRealTime*:WaveFileLoaderThreads*'
TL_STRESS_SECONDS=1.5 tsan_run build-tsan/test_shell --gtest_filter='TlVstThreads*:*TlVstHostValues*:EditorThreads*:EditorGesture*'
tsan_run build-tsan/test_panel --gtest_filter='PanelThreads*'
tsan_run build-tsan/test_hosting --gtest_filter='HostedVstPluginThreads*:HostedVstPrograms.AReader*'
tsan_run build-tsan/test_platform --gtest_filter='DesktopFileDialog*'
tsan_run build-tsan/test_modulepanels --gtest_filter='EnvEditorThreads*'
tsan_run build-tsan/test_tools --gtest_filter='ParameterConsistency*:*ParameterConsistencyKept*'

if [ -n "$fuzz_run" ]; then
  phase "fuzz (waiting for the last targets)"
  wait "$fuzz_run" || { status=1; failed+=(fuzz); }
  cat "$fuzz_log"
fi
rm -f "$fuzz_log"

phase "done"
if [ "$unity" = OFF ]; then
  echo "== WARNING: files of one unit clash (see the builds above); each file was compiled alone"
fi
if [ $status != 0 ]; then
  echo "== failures: ${failed[*]}"
  for dir in "${failed[@]}"; do
    list="$dir/Testing/Temporary/LastTestsFailed.log"
    [ -f "$list" ] || continue
    echo "-- $dir failed:"; cat "$list"
    echo "-- $dir failed tests run again:"
    # By name: a filtered run numbers its tests apart from the whole list, so the numbers
    # --rerun-failed goes by can name other tests.
    names=$(cut -d: -f2- "$list" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
    ctest --test-dir "$dir" -R "^($names)\$" --output-on-failure --timeout 600 2>&1 | tail -n 60 || true
  done
fi
exit $status
