#!/usr/bin/env bash
# A sequencer song in Ardour: a project whose song is one pattern ("song": [0], song.json) is
# bundled, played by a headless Ardour session and exported as 32-bit float WAV; the export
# must be `tessaloom-host render` of the same plug-in, sample for sample (within --tol), from
# some sample on. The offset is how long Ardour ran the plug-in before the export began (the
# song's clock counts the samples played since the plug-in was made, and a suspend and resume
# only pause it): the dummy engine runs in real time while the script builds the session, so
# the export starts a few hundred blocks into the song, whole blocks of 512. The session is
# then reloaded and exported again, which must match too (a fresh instance: a new offset).
#   song-e2e.sh TESSALOOM-BUNDLE TESSALOOM.SO TESSALOOM-HOST WORKDIR
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (Ardour not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 4 ] || { sed -n '9p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; host_tool="$3"; work="$4"
secs=3

scanner=""
for s in /usr/lib/ardour*/ardour-vst-scanner; do [ -x "$s" ] && scanner="$s"; done
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
if [ -z "$scanner" ] || [ -z "$lua" ]; then
  echo "skipped: Ardour (its VST scanner and ardour7-lua) is not installed"
  exit 77
fi
fmt="$(grep -l 'id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"' "$(dirname "$scanner")"/../../share/ardour*/export/*.format 2>/dev/null | head -n1)"
[ -n "$fmt" ] || fmt="$(grep -l 'id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"' /usr/share/ardour*/export/*.format 2>/dev/null | head -n1)"
[ -n "$fmt" ] || { echo "skipped: this Ardour has no 32-bit float WAV export format"; exit 77; }

rm -rf "$work"; mkdir -p "$work"
export HOME="$work/home"
plugdir="$work/plugins"; out="$work/out"
. "$here/ardour-home.sh"
ardour_home "$plugdir"; mkdir -p "$out"; preset=$float_wav_preset
"$bundle_tool" "$here/song.json" -o "$plugdir/TL Song.so" --runtime "$runtime" ||
  { echo "FAIL: tessaloom-bundle failed"; exit 1; }
touch -d 2020-01-01 "$plugdir/TL Song.so"   # Ardour trusts its scan cache only for older binaries

LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -f -v "$plugdir/TL Song.so" > "$work/scan.log" 2>&1
grep -q '<VST2Info [^>]*name="TL Song"' "$work/scan.log" || { echo "FAIL: Ardour's scanner did not accept the plug-in:"; tail -n 20 "$work/scan.log"; exit 1; }

# The offline render: long enough to hold the export after any offset up to 30 s.
"$host_tool" render "$plugdir/TL Song.so" --seconds $((secs + 30)) --rate 48000 --block 512 --out "$work/render.wav" ||
  { echo "FAIL: tessaloom-host render failed"; exit 1; }

export TL_PLUGIN="TL Song" TL_KIND=instrument TL_OUT="$out" TL_SECS="$secs" TL_PRESET="$preset"
run_lua() {  # run_lua SCRIPT LOG: ardour_lua, the export folder (with the session) put back as
  # it was before another attempt; both are written when the export's line is printed
  ardour_lua --final-at-line "$1" "$work/$2" "$out" && return 0
  echo "FAIL: Ardour did not render ($1):"; tail -n 30 "$work/$2"; return 1
}
fail=0
run_lua tl_session.lua session.log || exit 1
exported="$(find "$out" -maxdepth 1 -name 'render*.wav' | head -n1)"
[ -n "$exported" ] || { echo "FAIL: no exported WAV in $out"; exit 1; }
python3 "$here/tl_align.py" "$work/render.wav" "$exported" || { echo "FAIL: Ardour's export is not the render"; fail=1; }

run_lua tl_reload.lua reload.log || exit 1
reloaded="$(find "$out" -maxdepth 1 -name 'reloaded*.wav' | head -n1)"
[ -n "$reloaded" ] || { echo "FAIL: no WAV of the reloaded session in $out"; exit 1; }
python3 "$here/tl_align.py" "$work/render.wav" "$reloaded" || { echo "FAIL: the reloaded session's export is not the render"; fail=1; }

[ $fail = 0 ] && echo "passed: the song in Ardour ($work)"
exit $fail
