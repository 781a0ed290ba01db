#!/usr/bin/env bash
# Panel edits in an Ardour session, by hand (about a minute; needs Xvfb, Ardour, amsynth and
# the TimGM6mb SoundFont). For each of three plug-ins:
#   ks  the keyboard synth example: a point of its envelope dragged on the panel;
#   sf  a SoundFont Player panel (panel-state/sf-player.json): a program picked from its menu;
#   am  Debian's amsynth hosted as a module (panel-state/amsynth-host.json): its volume
#       knob dragged down in amsynth's own editor inside our panel;
# the edit is made on the real editor under Xvfb (`tessaloom-host editor`, saving the state
# with --chunk-out), the editor is reopened with that state (reopened.png), a headless Ardour
# session with the plug-in is made and saved, the saved state is put in the session file in
# place of the one Ardour saved (a host saves exactly that chunk), and the session is reloaded
# and exported. The export must sound like the offline render with the edited state, not like
# the one without (tl_envcompare.py). With --gui, Ardour's own window then opens each session
# under Xvfb, opens the plug-in's editor and saves the screen (ardour-editor.png) for a look.
#   panel-state-ardour.sh TESSALOOM-BUNDLE TESSALOOM.SO TESSALOOM-HOST WORKDIR [--gui] [ks|sf|am ...]
# Exit codes: 0 passed, 1 failed, 2 usage, 77 skipped (something it needs is not installed).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 4 ] || { sed -n '15p' "$0" >&2; exit 2; }
bundle_tool="$1"; runtime="$2"; host_tool="$3"; work="$4"; shift 4
gui=0; which=()
for a in "$@"; do case "$a" in --gui) gui=1 ;; ks|sf|am) which+=("$a") ;; *) sed -n '15p' "$0" >&2; exit 2 ;; esac; done
[ ${#which[@]} -gt 0 ] || which=(ks sf am)

scanner=""
for s in /usr/lib/ardour*/ardour-vst-scanner; do [ -x "$s" ] && scanner="$s"; done
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
[ -n "$scanner" ] && [ -n "$lua" ] || { echo "skipped: Ardour is not installed"; exit 77; }
command -v Xvfb > /dev/null || { echo "skipped: no Xvfb"; exit 77; }
[ -f /usr/lib/vst/amsynth_vst.so ] || { echo "skipped: amsynth is not installed"; exit 77; }
[ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ] || { echo "skipped: TimGM6mb is not installed"; exit 77; }

. "$here/ardour-home.sh"; gui_work_folder
export HOME="$work/home"          # Ardour's and amsynth's files stay in the work folder
plugdir="$work/plugins"
. "$here/ardour-home.sh"
ardour_home "$plugdir"; preset=$float_wav_preset

# An X server of our own for the editors (and Ardour's window): Xvfb picks a free display
# and writes its number to the file.
start_xvfb "$work"
trap 'kill $xpid 2> /dev/null' EXIT

run_lua() {  # run_lua SCRIPT LOG OUT: ardour_lua, OUT (the session and its exports) put back as
  # it was before another attempt (Ardour also died once in three with the amsynth host:
  # "munmap_chunk(): invalid pointer")
  ardour_lua --final-at-line "$1" "$2" "$3"
}
notes=60:0:0.5:100,64:1:0.5:100,67:2:0.5:100,72:3:0.5:100   # what tl_note_gen.lua plays
fail=0
for stem in "${which[@]}"; do
  case "$stem" in
    ks) json="$here/../../../examples/keyboard-synth.json"; name="TL Keyboard Synth"
        edit=(--drag 34,132,60,153) ;;                            # the second point, right and down
    sf) json="$here/panel-state/sf-player.json"; name="TL SF Player"
        edit=(--click 106,52,menu --click 150,114) ;;               # program 3 from the menu
    am) json="$here/panel-state/amsynth-host.json"; name="TL Amsynth Host"
        edit=(--drag 547,65,547,135) ;;                             # amsynth's volume knob, down
  esac
  d="$work/$stem"; mkdir -p "$d/out"
  echo "== $name"
  "$bundle_tool" "$json" -o "$plugdir/$name.so" --runtime "$runtime" > "$d/bundle.log" 2>&1 ||
    { echo "FAIL: tessaloom-bundle"; cat "$d/bundle.log"; fail=1; continue; }
  touch -d 2020-01-01 "$plugdir/$name.so"
  LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -f -v "$plugdir/$name.so" > "$d/scan.log" 2>&1
  grep -q "<VST2Info [^>]*name=\"$name\"" "$d/scan.log" || { echo "FAIL: Ardour's scanner"; tail "$d/scan.log"; fail=1; continue; }

  # The edit on the real editor, and the editor reopened with the saved state.
  DISPLAY=$display "$host_tool" editor "$plugdir/$name.so" --seconds 2 --png "$d/before.png" > "$d/editor.log" 2>&1
  DISPLAY=$display "$host_tool" editor "$plugdir/$name.so" --seconds 2 --png "$d/edited.png" \
    --chunk-out "$d/edited.chunk" "${edit[@]}" >> "$d/editor.log" 2>&1 || { echo "FAIL: the edit"; cat "$d/editor.log"; fail=1; continue; }
  DISPLAY=$display "$host_tool" editor "$plugdir/$name.so" --seconds 2 --png "$d/reopened.png" \
    --chunk-in "$d/edited.chunk" >> "$d/editor.log" 2>&1 || { echo "FAIL: reopening"; cat "$d/editor.log"; fail=1; continue; }
  for state in default edited; do
    chunk=(); [ $state = edited ] && chunk=(--chunk-in "$d/edited.chunk")
    "$host_tool" render "$plugdir/$name.so" --notes "$notes" --seconds 4 --rate 48000 --block 512 \
      --out "$d/$state.wav" "${chunk[@]}" > "$d/render.log" 2>&1 || { echo "FAIL: render ($state)"; cat "$d/render.log"; fail=1; continue 2; }
  done

  # Ardour: a session with the plug-in, saved and closed; the edited state in its file; reopened.
  export TL_PLUGIN="$name" TL_KIND=instrument TL_OUT="$d/out" TL_SECS=4 TL_PRESET="$preset"
  rm -rf "$d/out"; mkdir -p "$d/out"
  run_lua tl_session.lua "$d/session.log" "$d/out" || { echo "FAIL: Ardour's session"; tail -n 20 "$d/session.log"; fail=1; continue; }
  python3 - "$d/out/session/tl.ardour" "$d/edited.chunk" "$name" <<'PY' || { echo "FAIL: no chunk of the plug-in in the session file"; fail=1; continue; }
import base64, re, sys
path, chunk, name = sys.argv[1:4]
text = open(path, encoding="utf-8").read()
data = base64.b64encode(open(chunk, "rb").read()).decode()
start = text.find('<Processor id="'); at = -1
for m in re.finditer(r'<Processor [^>]*name="([^"]*)"[^>]*type="lxvst"', text):
    if m.group(1) == name: at = m.start()
if at < 0: sys.exit(1)
m = re.compile(r'(<chunk program="\d+">)([^<]*)(</chunk>)').search(text, at)
if not m: sys.exit(1)
open(path, "w", encoding="utf-8").write(text[:m.start(2)] + data + text[m.end(2):])
print(f"tl: the session's chunk ({len(m.group(2))} base64 characters) replaced by the edited state ({len(data)})")
PY
  TL_NAME=reloaded run_lua tl_reload.lua "$d/reload.log" "$d/out" || { echo "FAIL: the reloaded session"; tail -n 20 "$d/reload.log"; fail=1; continue; }
  first="$(find "$d/out" -maxdepth 1 -name 'render*.wav' | head -n1)"
  reloaded="$(find "$d/out" -maxdepth 1 -name 'reloaded*.wav' | head -n1)"
  echo -n "the session as first saved: "; python3 "$here/tl_envcompare.py" "$first" "$d/default.wav" "$d/edited.wav" --names unedited,edited || { echo "FAIL: the first export is not the unedited sound"; fail=1; }
  echo -n "the session with the edited state, reopened: "; python3 "$here/tl_envcompare.py" "$reloaded" "$d/edited.wav" "$d/default.wav" || { echo "FAIL: the reopened session does not play the edit"; fail=1; }
done

if [ $gui = 1 ]; then
  # Ardour's own window opens each reopened session; the plug-in's editor is opened from the
  # mixer strip (a double click on the processor) and the screen saved as DIR/ardour-editor.png.
  # The clicks are at the places Ardour 7.3 puts its dialogs on a 1600 x 1000 screen: the
  # "Engine I/O device has changed" warning's OK (it may come before or after the engine
  # dialog), the engine dialog's Audio System menu, "None (Dummy)" and Start, then Mix.
  ardour="$(command -v ardour7 || command -v ardour || true)"
  [ -n "$ardour" ] || { echo "FAIL: no ardour to open the sessions"; exit 1; }
  touch "$HOME/.config/ardour7/.a7"       # no first-run wizard
  xs() { DISPLAY=$display python3 "$here/tl_xshot.py" "$@"; }
  for stem in "${which[@]}"; do
    d="$work/$stem"
    [ -f "$d/out/session/tl.ardour" ] || continue
    DISPLAY=$display "$ardour" --no-splash "$d/out/session/tl.ardour" > "$d/ardour-gui.log" 2>&1 &
    apid=$!
    sleep 14; xs click 972 540; sleep 5
    xs click 808 358; sleep 1; xs click 790 403; sleep 2; xs click 1020 661; sleep 14
    xs click 972 540; sleep 2; xs click 1326 73; sleep 3; xs click 340 207 2; sleep 5
    xs shot "$d/ardour-editor.png"
    kill $apid 2> /dev/null; wait $apid 2> /dev/null
    echo "$stem: Ardour's window with the plug-in's editor: $d/ardour-editor.png (look at it)"
  done
fi
[ $fail = 0 ] && echo "passed ($work)"
exit $fail
