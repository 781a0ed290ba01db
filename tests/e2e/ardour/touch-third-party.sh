#!/usr/bin/env bash
# Another maker's plug-in in Ardour 7.3 with every parameter lane in Touch mode and in beat time
# (Ardour's default), by hand (about two minutes; needs Xvfb, Ardour and python3): the plug-in's
# window is opened from the mixer strip, the transport started and a knob of its own editor
# dragged at KNOB-X,KNOB-Y (screen), then the transport stopped. Prints whether Ardour is alive
# (WORKDIR/editor.png shows where the knob is). Seen: ZamComp-vst.so (ZamComp, from 120,190)
# ends Ardour with a segmentation fault, as our plug-in's gestures do; amsynth_vst.so (amsynth,
# volume knob 587,78) does not (it sends no begin or end of a gesture).
#   touch-third-party.sh PLUGIN.so NAME WORKDIR KNOB-X KNOB-Y
set -u
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 5 ] || { sed -n '9p' "$0" >&2; exit 2; }
so="$1"; name="$2"; work="$3"; kx="$4"; ky="$5"
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
ardour="$(command -v ardour7 || command -v ardour || true)"
[ -n "$lua" ] && [ -n "$ardour" ] || { echo "skipped: Ardour is not installed"; exit 77; }
. "$here/ardour-home.sh"; gui_work_folder
export HOME="$work/home"; plugdir="$work/plugins"
. "$here/ardour-home.sh"; ardour_home "$plugdir"; touch "$HOME/.config/ardour7/.a7"
cp "$so" "$plugdir/"; touch -d 2020-01-01 "$plugdir/$(basename "$so")"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst-scanner -f -v "$plugdir/$(basename "$so")" > "$work/scan.log" 2>&1
TL_OUT="$work" TL_NAME="$name" ardour_lua --final-at-line --done '^tl: session made' tl_touch_session.lua "$work/session.log" "$work/session" || { echo "FAIL: the session"; tail "$work/session.log"; exit 1; }
start_xvfb "$work"
xs() { DISPLAY=$display python3 "$here/tl_xshot.py" "$@"; }
DISPLAY=$display "$ardour" --no-splash "$work/session/tl.ardour" > "$work/ardour-gui.log" 2>&1 &
apid=$!
sleep 14; xs click 972 540; sleep 5
xs click 808 358; sleep 1; xs click 790 403; sleep 2; xs click 1020 661; sleep 14
xs click 972 540; sleep 2; xs click 1326 73; sleep 3
xs click 334 214 2; sleep 4
xs shot "$work/editor.png"
xs click 157 43; sleep 1
xs drag "$kx" "$ky" "$kx" $((ky + 60)); sleep 0.5; xs drag "$kx" $((ky + 60)) "$kx" $((ky - 20)); sleep 1
xs click 181 43; sleep 2
if kill -0 $apid 2> /dev/null; then echo "$name: Ardour runs on"; else wait $apid; echo "$name: Ardour ended (exit $?)"; fi
kill $apid 2> /dev/null; wait $apid 2> /dev/null; kill $xpid 2> /dev/null
