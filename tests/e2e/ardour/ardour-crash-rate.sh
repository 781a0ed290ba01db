#!/usr/bin/env bash
# By hand, not in CI (minutes): how often a headless Ardour session export dies with a
# given set of plug-ins. Each run creates a session with one MIDI track per plug-in (the Lua
# note generator playing it; an effect after the source synth), saves and exports 4 s, then
# closes the session and quits.
#
#   ardour-crash-rate.sh WORKDIR RUNS [instrument=PLUGIN.so | effect=PLUGIN.so]...
#
# No plug-in: one track with the note generator alone. Environment: TL_SOURCE_SO (an effect's
# source synth, default Debian's Kars), TL_ENV ("VAR=VALUE ..." put before each Ardour run,
# e.g. MALLOC_CHECK_=3), TL_GDB=1 (each run under gdb, whose backtraces of every thread at the
# crash end the run's log: which library freed what). Prints one line per run (ok, or how it
# died and glibc's last words) and a closing count; each run's log stays in WORKDIR/logs.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { sed -n '7p' "$0" >&2; exit 2; }
workdir="$1"; runs="$2"; shift 2
scanner=""
for s in /usr/lib/ardour*/ardour-vst-scanner; do [ -x "$s" ] && scanner="$s"; done
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
[ -n "$scanner" ] && [ -n "$lua" ] || { echo "skipped: Ardour is not installed"; exit 77; }
ardour_lib="$(dirname "$scanner")"
source_so="${TL_SOURCE_SO:-/usr/lib/vst/Kars-vst.so}"

rm -rf "$workdir"; mkdir -p "$workdir/logs"
workdir="$(cd "$workdir" && pwd)"
export HOME="$workdir/home"
plugdir="$workdir/plugins"
. "$here/ardour-home.sh"
ardour_home "$plugdir"

scan_name() {  # scan_name PLUGIN.so: copies it into the plug-in folder, scans, prints its name
  local dest="$plugdir/$(basename "$1")"
  cp "$1" "$dest"; touch -d 2020-01-01 "$dest"
  LD_LIBRARY_PATH="$ardour_lib" timeout 120 "$scanner" -f -v "$dest" > "$workdir/scan.log" 2>&1
  grep -o '<VST2Info [^>]*>' "$workdir/scan.log" | head -n1 | sed -n 's/.* name="\([^"]*\)".*/\1/p'
}
tracks=""; need_source=0
for arg in "$@"; do
  kind="${arg%%=*}"; so="${arg#*=}"
  case "$kind" in instrument|effect) ;; *) echo "bad argument $arg" >&2; exit 2 ;; esac
  name="$(scan_name "$so")"
  [ -n "$name" ] || { echo "FAIL: Ardour's scanner did not accept $so"; exit 1; }
  tracks="$tracks${tracks:+|}$kind=$name"
  [ "$kind" = effect ] && need_source=1
done
if [ $need_source = 1 ]; then
  TL_SOURCE="$(scan_name "$source_so")"
  [ -n "$TL_SOURCE" ] || { echo "FAIL: the source synth did not scan"; exit 1; }
  export TL_SOURCE
fi
export TL_TRACKS="$tracks" TL_SECS=4 TL_PRESET=75969a1c-3133-4694-864b-a1fa50e43348
echo "tracks: ${tracks:-(note generator alone)}"

ok=0; died=0; died_after=0; other=0
for i in $(seq "$runs"); do
  out="$workdir/out"; rm -rf "$out"; mkdir -p "$out"
  log="$workdir/logs/run$i.log"
  if [ "${TL_GDB:-0}" = 1 ]; then
    # ardour7-lua is a script that sets Ardour's paths and runs luasession; gdb runs that.
    # shellcheck disable=SC2086
    TL_OUT="$out" timeout 600 env LD_LIBRARY_PATH="$ardour_lib" ARDOUR_DATA_PATH=/usr/share/ardour7 \
      ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH="$ardour_lib" ${TL_ENV:-} \
      gdb -q -batch -ex 'set pagination off' -ex run -ex 'thread apply all bt 30' \
      --args "$ardour_lib/luasession" "$here/tl_tracks.lua" > "$log" 2>&1
    rc=0
    grep -q 'received signal SIG' "$log" && rc=$((128 + 6))
  else
    # shellcheck disable=SC2086
    # (in a subshell whose standard error is dropped: bash's own "Aborted" notice)
    ( TL_OUT="$out" timeout 300 env ${TL_ENV:-} "$lua" "$here/tl_tracks.lua" > "$log" 2>&1; exit $? ) 2> /dev/null
    rc=$?
  fi
  exported=0; grep -q '^tl: export ok:[[:space:]]*true' "$log" && exported=1
  closed=0; grep -q '^tl: closed' "$log" && closed=1
  glibc="$(grep -E 'corrupt|free\(\)|malloc|munmap_chunk|realloc|double free|Segmentation|Aborted' "$log" | tail -n1)"
  if [ $rc = 0 ] && [ $exported = 1 ]; then
    ok=$((ok + 1)); what=ok
  elif [ $rc -ge 128 ]; then
    if [ $exported = 1 ]; then died_after=$((died_after + 1)); what="died after the export (rc $rc, closed $closed)"
    else died=$((died + 1)); what="died before the export finished (rc $rc)"; fi
  else
    other=$((other + 1)); what="failed (rc $rc$([ $rc = 124 ] && echo ': hung until the timeout'), exported $exported)"
  fi
  echo "run $i: $what${glibc:+: $glibc}"
done
echo "summary: $runs runs, $ok ok, $died died before the export finished, $died_after died after it, $other failed otherwise"
