#!/usr/bin/env bash
# A real third-party host against a VST 2 plug-in: Ardour's VST scanner must report the
# expected name, inputs, outputs and flags; a headless Ardour session (dummy audio backend)
# renders audio through the plug-in, saves, reloads the session with the plug-in's saved
# state and renders again.
#
#   ardour-e2e.sh PLUGIN.so --kind effect|instrument [--name NAME] [--ins N] [--outs N]
#       [--instrument 0|1] [--midi-in N] [--param INDEX=VALUE] [--hz F] [--secs S]
#       [--min-rms R] [--same-tol T] [--source SYNTH.so] [--workdir DIR] [--scan-only] [--notes]
#       [--automate INDEX]
#
# A Lua note generator on a MIDI track plays four notes (C4, E4, G4, C5 at 0, 1, 2, 3 s);
# an instrument plays them, an effect gets them through a source synth (--source, default
# Debian's Kars VST, /usr/lib/vst/Kars-vst.so) before it. With --param the
# parameter is set before saving and must read back the same after the reload, and the
# reloaded session must render what the first one did (within --same-tol of full scale:
# plug-ins that smooth their parameters start from another state after a reload; a free-running
# oscillator starts at another phase, so with --hz the reloaded render is also checked for
# its pitch). With --notes, an instrument's render must carry each of the four notes at its
# pitch while it is held and fall quiet before the next. With --automate, an automation lane
# moves that parameter while the session renders, and the session is reloaded and rendered
# twice: all three renders must be the same, sample for sample (give a source that plays the
# same samples every time).
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (Ardour not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

usage() { sed -n '7,10p' "$0" >&2; exit 2; }
[ $# -ge 1 ] || usage
plugin="$1"; shift
kind=effect; name=""; ins=""; outs=""; instrument=""; midi_in=""; param=""; hz=""; secs=4
min_rms=0.001; same_tol=0.001; workdir=""; scan_only=0; source=/usr/lib/vst/Kars-vst.so; notes=0
automate=""

while [ $# -gt 0 ]; do
  case "$1" in
    --kind) kind="$2"; shift 2 ;;
    --name) name="$2"; shift 2 ;;
    --ins) ins="$2"; shift 2 ;;
    --outs) outs="$2"; shift 2 ;;
    --instrument) instrument="$2"; shift 2 ;;
    --midi-in) midi_in="$2"; shift 2 ;;
    --param) param="$2"; shift 2 ;;
    --hz) hz="$2"; shift 2 ;;
    --secs) secs="$2"; shift 2 ;;
    --min-rms) min_rms="$2"; shift 2 ;;
    --same-tol) same_tol="$2"; shift 2 ;;
    --workdir) workdir="$2"; shift 2 ;;
    --source) source="$2"; shift 2 ;;
    --scan-only) scan_only=1; shift ;;
    --notes) notes=1; shift ;;
    --automate) automate="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; usage ;;
  esac
done
case "$kind" in effect|instrument) ;; *) usage ;; esac

scanner=""
for s in /usr/lib/ardour*/ardour-vst-scanner; do [ -x "$s" ] && scanner="$s"; done
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
if [ -z "$scanner" ] || [ -z "$lua" ]; then
  echo "skipped: Ardour (its VST scanner and ardour7-lua) is not installed"
  exit 77
fi
if [ ! -f "$plugin" ]; then echo "FAIL: no plug-in at $plugin"; exit 1; fi
ardour_lib="$(dirname "$scanner")"

[ -n "$workdir" ] || workdir="$(mktemp -d /tmp/tl-ardour.XXXXXX)"
rm -rf "$workdir"; mkdir -p "$workdir"
export HOME="$workdir/home"       # Ardour's configuration and caches stay inside the work folder
plugdir="$workdir/plugins"; out="$workdir/out"
. "$here/ardour-home.sh"
ardour_home "$plugdir"; mkdir -p "$out"
cp "$plugin" "$plugdir/"
plugfile="$plugdir/$(basename "$plugin")"
# Ardour trusts its scan cache only when the binary is strictly older than the cache file.
touch -d 2020-01-01 "$plugfile"

fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ -n "$2" ] && [ "$2" != "$3" ]; then echo "FAIL: $1: expected $2, Ardour reports $3"; fail=1
  else echo "ok: $1 = $3"; fi
}

# 1. The scanner.
LD_LIBRARY_PATH="$ardour_lib" timeout 120 "$scanner" -f -v "$plugfile" > "$workdir/scan.log" 2>&1
info="$(grep -o '<VST2Info [^>]*>' "$workdir/scan.log" | head -n1)"
if [ -z "$info" ]; then
  echo "FAIL: Ardour's scanner did not accept the plug-in:"; tail -n 20 "$workdir/scan.log"; exit 1
fi
attr() { printf '%s' "$info" | sed -n "s/.* $1=\"\\([^\"]*\\)\".*/\\1/p"; }
echo "scanner: $info"
scanned_name="$(attr name)"
check name "$name" "$scanned_name"
check inputs "$ins" "$(attr n_inputs)"
check outputs "$outs" "$(attr n_outputs)"
check instrument "$instrument" "$(attr is_instrument)"
check "MIDI inputs" "$midi_in" "$(attr n_midi_inputs)"
echo "scanner: category $(attr category), can_process_replace $(attr can_process_replace), editor $(attr has_editor)"
[ "$scan_only" = 1 ] && exit $fail

source_name=""
if [ "$kind" = effect ]; then
  [ -f "$source" ] || { echo "skipped: the source synth $source is not installed"; exit 77; }
  cp "$source" "$plugdir/"; touch -d 2020-01-01 "$plugdir/$(basename "$source")"
  LD_LIBRARY_PATH="$ardour_lib" timeout 120 "$scanner" -f -v "$plugdir/$(basename "$source")" > "$workdir/scan-source.log" 2>&1
  source_name="$(grep -o '<VST2Info [^>]*>' "$workdir/scan-source.log" | head -n1 | sed -n 's/.* name="\([^"]*\)".*/\1/p')"
  [ -n "$source_name" ] || { echo "FAIL: the source synth did not scan"; exit 1; }
fi

# 2. A session renders through the plug-in and saves its state.
preset=75969a1c-3133-4694-864b-a1fa50e43348   # Ardour's "WAV @ session rate" (16-bit PCM)
export TL_PLUGIN="$scanned_name" TL_SOURCE="$source_name" TL_KIND="$kind" TL_OUT="$out" TL_SECS="$secs" TL_PRESET="$preset"
if [ -n "$param" ]; then export TL_PARAM="${param%%=*}" TL_VALUE="${param#*=}"; fi
if [ -n "$automate" ]; then export TL_AUTOMATE="$automate"; fi
run_lua() {  # run_lua SCRIPT LOG: ardour_lua, the export folder (with the session) put back
  # as it was before another attempt; both are written when the export's line is printed
  ardour_lua --final-at-line "$1" "$workdir/$2" "$out"
}
run_lua tl_session.lua session.log; rc=$?
grep '^tl:' "$workdir/session.log"
if [ $rc != 0 ]; then
  echo "FAIL: the session did not render:"; tail -n 30 "$workdir/session.log"; exit 1
fi
render="$(find "$out" -maxdepth 1 -name 'render*.wav' | head -n1)"
[ -n "$render" ] || { echo "FAIL: no rendered WAV in $out"; exit 1; }
echo "rendered: $render"
sound_args=(--min-rms "$min_rms" --from 0 --to 0.5)
if [ -n "$hz" ]; then sound_args+=(--hz "$hz"); fi
python3 "$here/tl_wavcheck.py" sound "$render" "${sound_args[@]}" || { echo "FAIL: the render is silent or off pitch"; fail=1; }
if [ "$notes" = 1 ]; then
  python3 "$here/tl_wavcheck.py" notes "$render" --min-rms "$min_rms" || { echo "FAIL: the notes are not at their pitches and times"; fail=1; }
fi

# 3. The reloaded session brings the plug-in's state back and renders the same audio.
unset TL_PARAM TL_VALUE
run_lua tl_reload.lua reload.log; rc=$?
grep '^tl:' "$workdir/reload.log"
if [ $rc != 0 ]; then
  echo "FAIL: the reloaded session did not render:"; tail -n 30 "$workdir/reload.log"; exit 1
fi
if [ -n "$param" ]; then
  index="${param%%=*}"
  before="$(grep "^tl: param $index " "$workdir/session.log" | sed 's/.*= //')"
  after="$(grep "^tl: param $index " "$workdir/reload.log" | sed 's/.*= //')"
  check "parameter $index after reload" "$before" "$after"
fi
reloaded="$(find "$out" -maxdepth 1 -name 'reloaded*.wav' | head -n1)"
[ -n "$reloaded" ] || { echo "FAIL: no reloaded WAV in $out"; exit 1; }
python3 "$here/tl_wavcheck.py" same "$render" "$reloaded" --tol "$same_tol" || { echo "FAIL: the reloaded session renders differently"; fail=1; }
if [ -n "$hz" ]; then
  python3 "$here/tl_wavcheck.py" sound "$reloaded" "${sound_args[@]}" || { echo "FAIL: the reloaded render is silent or off pitch"; fail=1; }
fi

if [ -n "$automate" ]; then
  # The same automation on the same session renders the same samples every time.
  python3 "$here/tl_wavcheck.py" same "$render" "$reloaded" --tol 0 || { echo "FAIL: the automated render changed after the reload"; fail=1; }
  TL_NAME=again run_lua tl_reload.lua reload2.log; rc=$?
  again="$(find "$out" -maxdepth 1 -name 'again*.wav' | head -n1)"
  if [ $rc != 0 ] || [ -z "$again" ]; then
    echo "FAIL: the second reload did not render:"; tail -n 30 "$workdir/reload2.log"; fail=1
  else
    python3 "$here/tl_wavcheck.py" same "$reloaded" "$again" --tol 0 || { echo "FAIL: two renders of the reloaded session differ"; fail=1; }
  fi
fi

[ $fail = 0 ] && echo "passed: $(basename "$plugin") in Ardour ($workdir)"
exit $fail
