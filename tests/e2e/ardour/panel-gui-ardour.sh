#!/usr/bin/env bash
# The panel played in Ardour's own window under Xvfb, driven through the X test extension as a
# musician would (one Ardour start; about a minute; needs Xvfb, Ardour and python3):
#   - the poly synth example on a track whose Cutoff is automated in Touch mode: while the
#     transport rolls its Cutoff knob is dragged down and up on the panel, and the automation
#     lane must hold the points of the drag; then, with Ardour's keyboard-focus button given to
#     the plug-in and the transport still rolling, 50000 Hz is typed into the Cutoff readout
#     (100 to 10000 Hz): the lane records the top of the range (1.0) as well, and the saved
#     session holds it;
#   - the keyboard synth example on a MIDI track feeding an armed audio track: with the
#     plug-in's keyboard focus on and the transport recording, three keys of the computer
#     keyboard are played: the take must hold sound (the synth has no other input: it is
#     silent unless the keys reach it).
# The clicks are at the places Ardour 7.3 puts its windows on a 1600 x 1000 screen without a
# window manager (a plug-in's window opens centred on the pointer); the screen is saved at each
# step (WORKDIR/step-*.png) for a look when a step fails.
#   panel-gui-ardour.sh TESSALOOM-BUNDLE TESSALOOM.SO WORKDIR
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (something it needs is not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 3 ] || { sed -n '16p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; work="$3"

. "$here/ardour-home.sh"
find_ardour_with_x

gui_work_folder
export HOME="$work/home"
plugdir="$work/plugins"
ardour_home "$plugdir"
touch "$HOME/.config/ardour7/.a7"       # no first-run wizard

for example in poly-synth keyboard-synth; do
  case $example in poly-synth) name="TL Poly Synth" ;; keyboard-synth) name="TL Keyboard Synth" ;; esac
  bundle_for_ardour "$here/../../../examples/$example.json" "$name"
done
TL_OUT="$work" TL_POLY="TL Poly Synth" TL_KEYS="TL Keyboard Synth" \
  ardour_lua --final-at-line --done '^tl: session made' tl_gui_session.lua "$work/session.log" "$work/session" || { echo "FAIL: the session"; tail -n 20 "$work/session.log"; exit 1; }
session="$work/session/tl.ardour"
# The Cutoff lane in audio time (Ardour 7.3 crashes converting a gesture's time to beats).
cutoff_lane_in_audio_time "$session"

start_xvfb "$work"
apid=""
trap '[ -n "$apid" ] && kill $apid 2> /dev/null; kill $xpid 2> /dev/null' EXIT
xs() { DISPLAY=$display python3 "$here/tl_xshot.py" "$@"; }
step() { xs shot "$work/step-$1.png"; }

DISPLAY=$display "$ardour" --no-splash "$session" > "$work/ardour-gui.log" 2>&1 &
apid=$!
# The "Engine I/O device has changed" warning's OK (before or after the engine dialog), the
# engine dialog's Audio System menu, "None (Dummy)" and Start, then the mixer.
sleep 14; xs click 972 540; sleep 5
xs click 808 358; sleep 1; xs click 790 403; sleep 2; xs click 1020 661; sleep 14
xs click 972 540; sleep 2; xs click 1326 73; sleep 3
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour did not start"; tail -n 20 "$work/ardour-gui.log"; exit 1; }
# The take's record button (second strip). Ardour, still busy after its start on a loaded
# machine, may drop the click: it is clicked again until the button shows red (armed), after
# waiting a few seconds each time for the click to show.
armed() { local r g b; read -r r g b < <(xs pixel 414 332); [ "${r:-0}" -gt 170 ] && [ "${g:-255}" -lt 140 ]; }
for _ in 1 2 3 4; do
  xs click 414 332
  for _ in 1 2 3 4 5 6; do sleep 0.5; armed && break; done
  armed && break
done
step 1-mixer

# The poly synth's window (its processor in the first strip); Play; the Cutoff knob dragged
# down and back up; Stop.
xs click 334 214 2; sleep 3
step 2-poly
xs click 157 43; sleep 1
xs drag 182 194 182 254; sleep 0.5; xs drag 182 254 182 178; sleep 1
# Ardour's keyboard focus to the plug-in; 50000 (Hz) typed into the Cutoff readout while the
# transport still rolls (the Touch pass records the typed value too); Stop.
xs click 507 124; sleep 0.5; xs click 181 238; sleep 0.5
for k in End BackSpace BackSpace BackSpace BackSpace 5 0 0 0 0 Return; do xs key $k; sleep 0.15; done
sleep 1
step 3-typed
xs click 181 43; sleep 1

# Record and Play; the keyboard synth's window (third strip) with the keyboard focus given to
# it; Z, X and C played; Stop.
# (While the poly synth's window holds Ardour's keyboard focus, the keyboard synth's button
# does not take it: the poly synth's is turned off first.)
xs click 507 124; sleep 0.5
xs click 208 43; sleep 0.5; xs click 157 43; sleep 1
xs click 551 187 2; sleep 3
xs click 737 44; sleep 1
step 4-keys
for k in z x c; do xs key $k; sleep 0.5; done
sleep 1; xs click 181 43; sleep 2

# Session > Save.
xs click 28 11; sleep 1; xs click 41 112; sleep 3
step 5-saved
kill -0 $apid 2> /dev/null || { echo "FAIL: Ardour quit"; tail -n 20 "$work/ardour-gui.log"; exit 1; }
kill $apid 2> /dev/null; wait $apid 2> /dev/null; apid=""

python3 - "$session" "$work/session/interchange" <<'PY'
import glob, os, re, struct, sys
session, audio = sys.argv[1:3]
text = open(session, encoding="utf-8").read()
ok = True
proc = text[text.find('name="TL Poly Synth"'):]
m = re.search(r'<Controllable name="Cutoff" [^>]*value="([^"]+)"', proc)
cutoff = float(m.group(1)) if m else None
print(f"tl: the saved Cutoff: {cutoff} (50000 Hz typed: the top of the range, 1.0)")
ok &= cutoff is not None and abs(cutoff - 1.0) < 1e-6
m = re.search(r'<AutomationList automation-id="parameter-0"[^>]*>\s*<events>([^<]*)</events>', proc)
points = [tuple(float(v) for v in line.lstrip("ab").split()) for line in (m.group(1).split("\n") if m else []) if line.strip()]
values = sorted({round(p[1], 4) for p in points})
print(f"tl: the Cutoff lane: {len(points)} points, {len(values)} values from {values[:1]} to {values[-1:]}")
ok &= len(points) >= 5 and values[0] < 0.75 and len(values) >= 4   # the drag went below 9 (0.83)
print(f"tl: the typed value in the lane: {values[-1:]} (the top of the range, 1.0)")
ok &= bool(values) and values[-1] > 0.999

def peak(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE": return None
    pos, fmt, best = 12, None, 0.0
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            # WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format's first two bytes.
            kind = struct.unpack("<H", body[24:26])[0] if fmt[0] == 0xFFFE and len(body) >= 26 else fmt[0]
        if tag == b"data" and fmt:
            bits = fmt[5]
            if bits == 32 and kind == 3: samples = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
            elif bits == 32: samples = [v / 2147483648.0 for v in struct.unpack(f"<{len(body) // 4}i", body[:len(body) // 4 * 4])]
            elif bits == 24: samples = [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, len(body) - 2, 3)]
            else: samples = [v / 32768.0 for v in struct.unpack(f"<{len(body) // 2}h", body[:len(body) // 2 * 2])]
            best = max(best, max((abs(v) for v in samples), default=0.0))
        pos += 8 + size + (size & 1)
    return best
takes = sorted(glob.glob(os.path.join(audio, "*", "audiofiles", "Take*")))
peaks = [peak(t) for t in takes]
print(f"tl: the take: {[os.path.basename(t) for t in takes]}, peaks {peaks}")
ok &= any(p is not None and p > 0.02 for p in peaks)
sys.exit(0 if ok else 1)
PY
rc=$?
[ $rc = 0 ] && echo "passed ($work)" || echo "FAIL: see the lines above and $work/step-*.png"
exit $rc
