#!/usr/bin/env bash
# The recorders keep their earlier takes in Ardour (headless, about 10 s): a session with
# recorder-takes.json (an "Audio Out" in File mode, a "Wave Recorder" and a "MIDI Recorder"
# fed by the note generator's track) is made, saved and exported, which leaves one take of
# each; the session is then reopened and exported again. The first takes must then be on
# disk under their numbered names (ao-take-1.wav, ...) byte for byte, beside the new takes,
# which hold the four notes (in the WAV takes, sound; in the MIDI take, four note-ons).
#   recorder-takes-ardour.sh TESSALOOM-BUNDLE TESSALOOM.SO WORKDIR
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (Ardour not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 3 ] || { sed -n '8p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; work="$3"

scanner=""
for s in /usr/lib/ardour*/ardour-vst-scanner; do [ -x "$s" ] && scanner="$s"; done
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
[ -n "$scanner" ] && [ -n "$lua" ] || { echo "skipped: Ardour (its VST scanner and ardour7-lua) is not installed"; exit 77; }

rm -rf "$work"; mkdir -p "$work"
export HOME="$work/home"
plugdir="$work/plugins"; out="$work/out"; name="TL Recorder Takes"; data="$plugdir/$name"
. "$here/ardour-home.sh"
ardour_home "$plugdir"; mkdir -p "$out"
"$bundle_tool" "$here/recorder-takes.json" -o "$plugdir/$name.so" --runtime "$runtime" > "$work/bundle.log" 2>&1 ||
  { echo "FAIL: tessaloom-bundle failed"; cat "$work/bundle.log"; exit 1; }
touch -d 2020-01-01 "$plugdir/$name.so"   # Ardour trusts its scan cache only for older binaries
LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -f -v "$plugdir/$name.so" > "$work/scan.log" 2>&1
grep -q "<VST2Info [^>]*name=\"$name\"" "$work/scan.log" || { echo "FAIL: Ardour's scanner did not accept the plug-in:"; tail -n 20 "$work/scan.log"; exit 1; }

takes=(ao-take.wav wr-take.wav mr-take.mid)
export TL_PLUGIN="$name" TL_KIND=instrument TL_OUT="$out" TL_SECS=4 TL_PRESET=75969a1c-3133-4694-864b-a1fa50e43348
# The recorders finish their takes when Ardour closes the session: a step counts only when
# Ardour ended by itself, and before another attempt the export folder (with the session) and
# the recorders' data folder are put back as they were, so that a dead attempt's takes are
# neither kept nor finished under numbered names by the next.
ardour_lua tl_session.lua "$work/session.log" "$out" "$data" ||
  { echo "FAIL: the session did not render:"; tail -n 30 "$work/session.log"; exit 1; }
mkdir -p "$work/first"
for t in "${takes[@]}"; do
  [ -s "$data/$t" ] || { echo "FAIL: the first session left no $t"; ls -l "$data"; exit 1; }
  cp -p "$data/$t" "$work/first/"
done
[ "$(ls -A "$data" | sort)" = "$(printf '%s\n' "${takes[@]}" | sort)" ] ||
  { echo "FAIL: the first session left other files than its three takes:"; ls -l "$data"; exit 1; }
ardour_lua tl_reload.lua "$work/reload.log" "$out" "$data" ||
  { echo "FAIL: the reopened session did not render:"; tail -n 30 "$work/reload.log"; exit 1; }
ls -l "$data"

python3 - "$data" "$work/first" <<'PY'
import os, struct, sys
data, first = sys.argv[1:3]
ok = True
def numbered(t):
    stem, ext = os.path.splitext(t)
    return f"{stem}-1{ext}"
def wav_peak(path):
    b = open(path, "rb").read()
    fmt, ch, rate = struct.unpack("<HHI", b[20:28])
    body = b[44:]
    if fmt == 3: v = struct.unpack(f"<{len(body) // 4}f", body)
    else: v = [s / 32768.0 for s in struct.unpack(f"<{len(body) // 2}h", body)]
    return max((abs(s) for s in v), default=0.0), len(v) / ch / rate
def note_ons(path):
    # One track after the 14-byte header and the track's 8; every event has its status byte.
    b, pos, n = open(path, "rb").read(), 22, 0
    while pos < len(b):
        while b[pos] & 0x80: pos += 1
        pos += 1
        status = b[pos]
        if status == 0xFF: pos += 3 + b[pos + 2]; continue
        size = 2 if status & 0xF0 in (0xC0, 0xD0) else 3
        n += status & 0xF0 == 0x90 and b[pos + 2] > 0
        pos += size
    return n
for t in ("ao-take.wav", "wr-take.wav", "mr-take.mid"):
    kept = os.path.join(data, numbered(t))
    before = open(os.path.join(first, t), "rb").read()
    same = os.path.exists(kept) and open(kept, "rb").read() == before
    print(f"tl: {numbered(t)}: {'the first take, byte for byte' if same else 'MISSING or changed'} ({len(before)} bytes)")
    ok &= same
    for extra in (2, 3):
        stem, ext = os.path.splitext(t)
        if os.path.exists(os.path.join(data, f"{stem}-{extra}{ext}")):
            print(f"tl: an unexpected take {stem}-{extra}{ext}"); ok = False
    new = os.path.join(data, t)
    if t.endswith(".wav"):
        peak, secs = wav_peak(new)
        print(f"tl: {t}: the new take, {secs:.2f} s, peak {peak:.3f}")
        ok &= peak > 0.01 and secs >= 4
    else:
        n = note_ons(new)
        print(f"tl: {t}: the new take, {n} note-ons")
        ok &= n == 4
leftovers = [f for f in os.listdir(data) if ".tmp" in f]
if leftovers: print("tl: temporary files left:", leftovers); ok = False
sys.exit(0 if ok else 1)
PY
rc=$?
[ $rc = 0 ] && echo "passed: the recorders kept their takes in Ardour ($work)" || echo "FAIL: see the lines above ($work)"
exit $rc
