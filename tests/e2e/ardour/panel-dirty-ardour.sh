#!/usr/bin/env bash
# An edit on the panel marks Ardour's session modified, by hand (about two minutes; needs Xvfb,
# Ardour and python3): a session with the keyboard synth example (made by tl_session.lua) is
# opened in Ardour's window under Xvfb, the plug-in's window opened from the mixer strip and a
# point of its envelope dragged (the envelope is in the plug-in's state chunk, not a host
# parameter). Then Session > Quit: Ardour must ask whether to save the modified session (it
# is still running a few seconds later, WORKDIR/quit.png shows its question) rather than quit
# at once. With --no-edit the same steps without the drag show the contrast (Ardour quits).
#   panel-dirty-ardour.sh TESSALOOM-BUNDLE TESSALOOM.SO WORKDIR [--no-edit]
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (something it needs is not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 3 ] || { sed -n '9p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; work="$3"; edit=1
[ "${4:-}" = --no-edit ] && edit=0

. "$here/ardour-home.sh"
find_ardour_with_x

gui_work_folder
export HOME="$work/home"
plugdir="$work/plugins"
ardour_home "$plugdir"
touch "$HOME/.config/ardour7/.a7"       # no first-run wizard
name="TL Keyboard Synth"
"$bundle_tool" "$here/../../../examples/keyboard-synth.json" -o "$plugdir/$name.so" --runtime "$runtime" > "$work/bundle.log" 2>&1 ||
  { echo "FAIL: tessaloom-bundle"; cat "$work/bundle.log"; exit 1; }
touch -d 2020-01-01 "$plugdir/$name.so"
LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -f -v "$plugdir/$name.so" > "$work/scan.log" 2>&1
grep -q "<VST2Info [^>]*name=\"$name\"" "$work/scan.log" || { echo "FAIL: Ardour's scanner"; tail "$work/scan.log"; exit 1; }
export TL_PLUGIN="$name" TL_KIND=instrument TL_OUT="$work/out" TL_SECS=1 TL_PRESET="$float_wav_preset"
mkdir -p "$work/out"
ardour_lua --final-at-line tl_session.lua "$work/session.log" "$work/out" || { echo "FAIL: Ardour's session"; tail -n 20 "$work/session.log"; exit 1; }
session="$work/out/session/tl.ardour"

start_xvfb "$work"
apid=""
trap '[ -n "$apid" ] && kill $apid 2> /dev/null; kill $xpid 2> /dev/null' EXIT
xs() { DISPLAY=$display python3 "$here/tl_xshot.py" "$@"; }
# The engine dialogs as in panel-gui-ardour.sh (Ardour 7.3 on a 1600 x 1000 screen), the mixer,
# and the plug-in's window from its processor in the strip (it opens centred on the pointer:
# our 420 x 278 editor's origin lands at 130,81).
DISPLAY=$display "$ardour" --no-splash "$session" > "$work/ardour-gui.log" 2>&1 &
apid=$!
sleep 14; xs click 972 540; sleep 5
xs click 808 358; sleep 1; xs click 790 403; sleep 2; xs click 1020 661; sleep 14
xs click 972 540; sleep 2; xs click 1326 73; sleep 3
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour did not start"; tail -n 20 "$work/ardour-gui.log"; exit 1; }
xs click 340 207 2; sleep 4
xs shot "$work/editor.png"
ox=${TL_EDITOR_X:-130}; oy=${TL_EDITOR_Y:-81}
if [ $edit = 1 ]; then
  xs drag $((ox + 34)) $((oy + 132)) $((ox + 60)) $((oy + 153)); sleep 2
fi
xs shot "$work/edited.png"
# The keys go to the window under the pointer (no window manager): Ardour's mixer first.
xs click 800 650; sleep 1
xs key Control_L+q; sleep 4
xs shot "$work/quit.png"
if kill -0 $apid 2> /dev/null; then
  state="asks to save (the session is modified)"
  asked=1
else
  state="quit at once (the session was not modified)"
  asked=0
fi
echo "Session > Quit: Ardour $state; $work/quit.png"
if [ $edit = 1 ] && [ $asked = 1 ]; then echo "passed ($work)"; exit 0; fi
if [ $edit = 0 ] && [ $asked = 0 ]; then echo "passed: without an edit nothing is modified ($work)"; exit 0; fi
echo "FAIL"
exit 1
