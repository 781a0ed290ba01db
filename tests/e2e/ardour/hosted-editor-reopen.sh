#!/usr/bin/env bash
# A session saved with the editor of a plug-in that hosts Debian's amsynth open, reopened in
# Ardour's own window under Xvfb, by hand (a few minutes; needs Xvfb, Ardour, amsynth and
# python3). Ardour reopens the editor with the session; amsynth's editor inside ours must then
# be driven from Ardour's editor threads alone, never from a thread of the plug-in's (its
# toolkit would run beside Ardour's and Ardour would abort). The session (panel-state/
# amsynth-host.json, made by tl_session.lua) is opened in Ardour's window, the plug-in's editor
# opened from the mixer strip and the session saved; then Ardour opens it again RUNS times
# (3 by default) and must still be running, with the editor shown, some twenty seconds later
# (WORKDIR/reopen-N.png for a look).
#   hosted-editor-reopen.sh TESSALOOM-BUNDLE TESSALOOM.SO WORKDIR [RUNS]
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (something it needs is not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 3 ] || { sed -n '11p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; work="$3"; runs="${4:-3}"

. "$here/ardour-home.sh"
find_ardour_with_x
[ -f /usr/lib/vst/amsynth_vst.so ] || { echo "skipped: amsynth is not installed"; exit 77; }

gui_work_folder
export HOME="$work/home"
plugdir="$work/plugins"
ardour_home "$plugdir"
touch "$HOME/.config/ardour7/.a7"       # no first-run wizard
if [ -n "${TL_REOPEN_AMSYNTH_ALONE:-}" ]; then
  # For comparison: amsynth on the track itself, without our plug-in.
  name="amsynth"; file="$plugdir/amsynth_vst.so"
  cp /usr/lib/vst/amsynth_vst.so "$file"
else
  name="TL Amsynth Host"; file="$plugdir/$name.so"
  "$bundle_tool" "$here/panel-state/amsynth-host.json" -o "$file" --runtime "$runtime" > "$work/bundle.log" 2>&1 ||
    { echo "FAIL: tessaloom-bundle"; cat "$work/bundle.log"; exit 1; }
fi
touch -d 2020-01-01 "$file"
LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -f -v "$file" > "$work/scan.log" 2>&1
grep -q "<VST2Info [^>]*name=\"$name\"" "$work/scan.log" || { echo "FAIL: Ardour's scanner"; tail "$work/scan.log"; exit 1; }
export TL_PLUGIN="$name" TL_KIND=instrument TL_OUT="$work/out" TL_SECS=1 TL_PRESET="$float_wav_preset"
mkdir -p "$work/out"
ardour_lua --final-at-line tl_session.lua "$work/session.log" "$work/out" || { echo "FAIL: Ardour's session"; tail -n 20 "$work/session.log"; exit 1; }
session="$work/out/session/tl.ardour"

start_xvfb "$work"
apid=""
trap '[ -n "$apid" ] && kill $apid 2> /dev/null; kill $xpid 2> /dev/null' EXIT
xs() { DISPLAY=$display python3 "$here/tl_xshot.py" "$@"; }
# Ardour's window on the session: the "Engine I/O device has changed" warning's OK (before or
# after the engine dialog), the engine dialog's Audio System menu, "None (Dummy)" and Start,
# then the mixer. The places are those of Ardour 7.3 on a 1600 x 1000 screen.
open_session() {  # open_session LOG [DEBUGGER]
  # TL_ARDOUR_DEBUGGER (say "gdb -batch -x CMDS --args") runs Ardour's reopenings under it.
  DISPLAY=$display DEBUGGER="${2:-}" "$ardour" --no-splash "$session" > "$1" 2>&1 &
  apid=$!
  sleep 14; xs click 972 540; sleep 5
  xs click 808 358; sleep 1; xs click 790 403; sleep 2; xs click 1020 661; sleep 14
  xs click 972 540; sleep 2; xs click 1326 73; sleep 3
}
close_ardour() { kill $apid 2> /dev/null; wait $apid 2> /dev/null; apid=""; }

open_session "$work/ardour-first.log"
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour did not start"; tail -n 20 "$work/ardour-first.log"; exit 1; }
xs click 340 207 2; sleep 6          # the plug-in's window, from its processor in the strip
xs shot "$work/editor-open.png"
xs click 28 11; sleep 1; xs click 41 112; sleep 4     # Session > Save
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour quit before the session was saved"; tail -n 20 "$work/ardour-first.log"; exit 1; }
close_ardour

fail=0
for n in $(seq "$runs"); do
  open_session "$work/ardour-reopen-$n.log" "${TL_ARDOUR_DEBUGGER:-}"
  sleep 8
  xs shot "$work/reopen-$n.png"
  if kill -0 $apid 2> /dev/null; then
    echo "run $n: Ardour runs with the session ($work/reopen-$n.png)"
  else
    wait $apid 2> /dev/null; code=$?
    echo "FAIL: run $n: Ardour ended (exit $code) while opening the session"; tail -n 15 "$work/ardour-reopen-$n.log"; fail=1
  fi
  close_ardour
done
[ $fail = 0 ] && echo "passed ($work)"
exit $fail
