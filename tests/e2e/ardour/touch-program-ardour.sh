#!/usr/bin/env bash
# Programs chosen on the panel during a Touch pass in Ardour 7.3 (one Ardour start under Xvfb,
# about a minute; needs Xvfb, Ardour and python3): the poly synth example with its Cutoff lane
# in Touch mode (audio time, as panel-gui-ardour.sh keeps it); while the transport rolls its
# Cutoff knob is dragged down, "2:Soft" chosen from the panel's program list, the knob
# dragged up and "3:Pluck" chosen; then Stop and Session > Save.
# Once a drag has ended Ardour plays the lane back: right after each program change it sets
# Cutoff to the lane's value on its audio thread, before the program reaches the audio side.
# The value the host saved for Cutoff must then be the one the saved state plays: the state
# chunk of the session, loaded into tessaloom-host with the saved program chosen, reports the
# same Cutoff (and not the program's stored 3520 Hz while Ardour holds the lane's value).
#   touch-program-ardour.sh TESSALOOM-BUNDLE TESSALOOM.SO TESSALOOM-HOST WORKDIR
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (something it needs is not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 4 ] || { sed -n '12p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; host_tool="$3"; work="$4"

. "$here/ardour-home.sh"
find_ardour_with_x

gui_work_folder
export HOME="$work/home"
plugdir="$work/plugins"
ardour_home "$plugdir"
touch "$HOME/.config/ardour7/.a7"       # no first-run wizard

name="TL Poly Synth"; so="$plugdir/$name.so"
bundle_for_ardour "$here/../../../examples/poly-synth.json" "$name"
TL_OUT="$work" TL_NAME="$name" TL_LANE=0 ardour_lua --final-at-line --done '^tl: session made' tl_touch_session.lua "$work/session.log" "$work/session" || { echo "FAIL: the session"; tail -n 20 "$work/session.log"; exit 1; }
session="$work/session/tl.ardour"
# The Cutoff lane in audio time (Ardour 7.3 crashes converting a gesture's time to beats).
cutoff_lane_in_audio_time "$session"

start_xvfb "$work"
apid=""; hxpid=""
trap '[ -n "$apid" ] && kill $apid 2> /dev/null; [ -n "$hxpid" ] && kill $hxpid 2> /dev/null; kill $xpid 2> /dev/null' EXIT
xs() { DISPLAY=$display python3 "$here/tl_xshot.py" "$@"; }
step() { xs shot "$work/step-$1.png"; }

DISPLAY=$display "$ardour" --no-splash "$session" > "$work/ardour-gui.log" 2>&1 &
apid=$!
# The same way into Ardour as panel-gui-ardour.sh: the engine warning's OK, the dummy back
# end started from the engine dialog, the warning again, then the mixer.
sleep 14; xs click 972 540; sleep 5
xs click 808 358; sleep 1; xs click 790 403; sleep 2; xs click 1020 661; sleep 14
xs click 972 540; sleep 2; xs click 1326 73; sleep 3
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour did not start"; tail -n 20 "$work/ardour-gui.log"; exit 1; }

# The synth's window (its processor in the first strip): the Cutoff knob at 182,194, the
# program list at 242,290, whose open list shows "2:Soft" at 180,253 and "3:Pluck" at 184,271.
xs click 334 214 2; sleep 3
step 1-poly
xs click 157 43; sleep 1
xs drag 182 194 182 254; sleep 1
xs click 242 290; sleep 1; xs click 180 253; sleep 2
step 2-soft
xs drag 182 194 182 150; sleep 1
xs click 242 290; sleep 1; xs click 184 271; sleep 2
step 3-pluck
xs click 181 43; sleep 2

# Session > Save.
xs click 28 11; sleep 1; xs click 41 112; sleep 3
step 4-saved
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour quit"; tail -n 20 "$work/ardour-gui.log"; exit 1; }
kill $apid 2> /dev/null; wait $apid 2> /dev/null; apid=""

# What Ardour saved: the Cutoff it holds, the program it restores, the chunk, the lane.
python3 - "$session" "$work/chunk.bin" > "$work/saved.txt" <<'PY' || { cat "$work/saved.txt"; echo "FAIL: the saved session"; exit 1; }
import base64, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
proc = text[text.find('name="TL Poly Synth"'):]
cutoff = re.search(r'<Controllable name="Cutoff" [^>]*value="([0-9.eE+-]+)"', proc)
chunk = re.search(r'<chunk program="(\d+)">([^<]*)</chunk>', proc)
lane = re.search(r'<AutomationList automation-id="parameter-0"[^>]*>\s*<events>([^<]*)</events>', proc)
points = [l for l in (lane.group(1).split("\n") if lane else []) if l.strip()]
print(f"tl: saved Cutoff {cutoff.group(1) if cutoff else None}, program {chunk.group(1) if chunk else None}, {len(points)} lane points")
if not (cutoff and chunk): sys.exit(1)
open(sys.argv[2], "wb").write(base64.b64decode(chunk.group(2)))
print(cutoff.group(1), chunk.group(1), len(points))
PY
head -n 1 "$work/saved.txt"
read -r cutoff program points < <(tail -n 1 "$work/saved.txt")
# Both drags recorded, and "3:Pluck" chosen: else Ardour dropped a click, which says nothing
# of the plug-in.
[ "$points" -ge 5 ] && [ "$program" = 2 ] ||
  { echo "FAIL: the gestures did not all reach Ardour (see $work/step-*.png)"; exit 1; }

# The saved state played again: the chunk loaded, then the saved program chosen.
Xvfb -displayfd 4 -screen 0 800x600x24 -nolisten tcp 4> "$work/host-display" > "$work/host-xvfb.log" 2>&1 &
hxpid=$!
for _ in $(seq 100); do [ -s "$work/host-display" ] && break; sleep 0.1; done
DISPLAY=":$(tr -d '[:space:]' < "$work/host-display")" timeout 60 "$host_tool" editor "$so" --png "$work/reopened.png" \
  --seconds 2 --chunk-in "$work/chunk.bin" --program "$program" > "$work/host.log" 2>&1
kill $hxpid 2> /dev/null; hxpid=""
played="$(awk '$1 == "automate" && $2 == 0 { v = $3 } END { print v }' "$work/host.log")"
echo "tl: the saved state plays Cutoff ${played:-?}; Ardour holds $cutoff"
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 1e-4 else 1)" "${played:-nan}" "$cutoff"
rc=$?
[ $rc = 0 ] && echo "passed ($work)" || echo "FAIL: the Cutoff Ardour saved is not the one the saved state plays ($work)"
exit $rc
