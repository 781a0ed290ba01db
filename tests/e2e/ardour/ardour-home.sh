# Sourced by the Ardour end-to-end scripts. ardour_home PLUGDIR: Ardour's configuration in $HOME
# (which the caller points into its work folder), looking for Linux VST plug-ins in PLUGDIR only,
# with the dummy back end shown, our note generator script, and an export preset of 32-bit
# float WAV files (its id in $float_wav_preset). Needs $here, the folder of the scripts.
float_wav_preset=0e5b5c2e-4d5a-4c55-9a0e-7f3b5a1d0f01   # Ardour's BWAV float format
ardour_home() {
  local plugdir="$1"
  mkdir -p "$plugdir" "$HOME/.config/ardour7/scripts" "$HOME/.config/ardour7/export"
  cat > "$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-lxvst" value="$plugdir"/>
  </Config>
</Ardour>
XML
  cp "$here/tl_note_gen.lua" "$HOME/.config/ardour7/scripts/"
  cat > "$HOME/.config/ardour7/export/wavfloat.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$float_wav_preset" name="WAV float (test)">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/><Field name="session" enabled="0"/><Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/><Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/><Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML
}

# gui_work_folder: for a script that drives Ardour's own window by screen positions. Ardour
# widens its main window with the length of the session's path (past a path of about 100
# characters the window is wider than the screen and every click lands elsewhere), so the work
# folder $work becomes a link to a fresh folder of a short path, and $work names that folder.
# The link's earlier target goes first.
gui_work_folder() {
  local old
  if [ -L "$work" ]; then
    old=$(readlink "$work")
    case "$old" in /tmp/tl-ardour-gui.*) rm -rf "$old" ;; esac
  fi
  rm -rf "$work"; mkdir -p "$(dirname "$work")"
  local short
  short=$(mktemp -d /tmp/tl-ardour-gui.XXXXXX) || return 1
  ln -s "$short" "$work"
  work="$short"
}

# ardour_lua [--done LINE] [--final-at-line] SCRIPT LOG [PATH...]: runs the Lua session script
# SCRIPT (in $here) with $lua, its output in LOG, up to five times until an attempt counts:
# Ardour ended by itself with exit status 0 and the log holds LINE (a grep pattern; by default
# the export's "tl: export ok: true"). Ardour 7.3 gives up by itself now and then: another
# Ardour on the machine, a slow start, or its own heap corruption around the export, which
# mostly kills it while it closes the session, after the export (about one run in five, as
# often with no VST plug-in loaded as with ours: docs/ardour-export.md). What some plug-ins
# write is only final when Ardour closes them (a recorder finishes its take then), so a death
# at any point is retried, and a fault of the plug-in fails every attempt. With
# --final-at-line, for a step whose every result is written when LINE is printed (its export,
# its saved session), a death after LINE counts too: retrying it would only add chances for
# five deaths in a row. PATHs are the files and folders the step may change (its session, its
# export folder, a plug-in's data folder): they are saved before the first attempt and put back
# exactly as they were (or removed, if they did not exist) before each other attempt, so that a
# dead attempt leaves no trace in the next. PATHs must not lie inside one another.
# $ardour_retry_pause: seconds between attempts.
ardour_retry_pause=2
ardour_lua() {
  local done='^tl: export ok:[[:space:]]*true' final_at_line=0
  while :; do
    case "$1" in
      --done) done="$2"; shift 2 ;;
      --final-at-line) final_at_line=1; shift ;;
      *) break ;;
    esac
  done
  local script="$1" log="$2" attempt rc i path; shift 2
  local saved="$log.before"
  rm -rf "$saved"; mkdir -p "$saved"
  i=0
  for path in "$@"; do
    i=$((i + 1))
    if [ -e "$path" ] || [ -L "$path" ]; then cp -a "$path" "$saved/$i" || return 1; fi
  done
  for attempt in 1 2 3 4 5; do
    if [ $attempt != 1 ]; then
      echo "Ardour did not finish ($script, attempt $((attempt - 1)), exit status $rc), once more:"; tail -n 15 "$log"
      sleep "$ardour_retry_pause"
      i=0
      for path in "$@"; do
        i=$((i + 1))
        rm -rf "$path"
        if [ -e "$saved/$i" ] || [ -L "$saved/$i" ]; then cp -a "$saved/$i" "$path" || return 1; fi
      done
    fi
    timeout 300 "$lua" "$here/$script" > "$log" 2>&1
    rc=$?
    if { [ $rc = 0 ] || [ $final_at_line = 1 ]; } && grep -q "$done" "$log"; then
      [ $rc = 0 ] || echo "Ardour died after its work was done ($script, exit status $rc): counted"
      rm -rf "$saved"; return 0
    fi
  done
  rm -rf "$saved"
  return 1
}

# start_xvfb WORK: an X server of our own for the editors and Ardour's window. Xvfb picks a
# free display and writes its number to WORK/display; sets $display and $xpid, or fails.
start_xvfb() {
  local work="$1"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  xpid=$!
  display=""
  for _ in $(seq 100); do
    [ -s "$work/display" ] && { display=":$(tr -d '[:space:]' < "$work/display")"; break; }
    kill -0 $xpid 2> /dev/null || break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "FAIL: no Xvfb could start"; cat "$work/xvfb.log"; exit 1; }
}

# bundle_for_ardour JSON NAME: bundles the example JSON as "$plugdir/NAME.so" (with
# $bundle_tool, $runtime) and has Ardour's scanner ($scanner) see it; fails the script if not.
bundle_for_ardour() {
  local json="$1" name="$2" so="$plugdir/$2.so"
  "$bundle_tool" "$json" -o "$so" --runtime "$runtime" > "$work/bundle.log" 2>&1 ||
    { echo "FAIL: tessaloom-bundle ($name)"; cat "$work/bundle.log"; exit 1; }
  touch -d 2020-01-01 "$so"
  LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -f -v "$so" > "$work/scan.log" 2>&1
  grep -q "<VST2Info [^>]*name=\"$name\"" "$work/scan.log" || { echo "FAIL: Ardour's scanner ($name)"; tail "$work/scan.log"; exit 1; }
}

# cutoff_lane_in_audio_time SESSION: the session's empty Touch lane of parameter 0 is put in
# audio time. Ardour 7.3 converts the time of an automation point to beats on the thread that
# runs plug-in editors, which has no tempo map, and crashes there. It does so for
# audioMasterBeginEdit and audioMasterEndEdit (the lane's start_touch and stop_touch), which
# plug-ins send from that thread while their editors are idled there: ZamComp's knob ends
# Ardour alike (touch-third-party.sh); amsynth sends none (Touch never records its knobs, and it
# cannot crash this way). Ardour's fault, not ours. Fails the script when there is no such lane.
cutoff_lane_in_audio_time() {
  python3 - "$1" <<'PY' || { echo "FAIL: no Cutoff lane in Touch mode in the session"; exit 1; }
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
lane = re.compile(r'(<AutomationList automation-id="parameter-0" id="\d+" interpolation-style="Linear" time-domain=")BeatTime(" state="Touch">)\s*<events>[^<]*</events>\s*</AutomationList>')
text, n = lane.subn(r'\1AudioTime\2</AutomationList>', text, count=1)
if n != 1: sys.exit(1)
open(sys.argv[1], "w", encoding="utf-8").write(text)
PY
}

# find_ardour_with_x: Ardour's scanner, Lua interpreter and program in $scanner, $lua and
# $ardour; the script is skipped (exit 77) when one of them or Xvfb is missing.
find_ardour_with_x() {
  local s
  scanner=""
  for s in /usr/lib/ardour*/ardour-vst-scanner; do [ -x "$s" ] && scanner="$s"; done
  lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
  ardour="$(command -v ardour7 || command -v ardour || true)"
  [ -n "$scanner" ] && [ -n "$lua" ] && [ -n "$ardour" ] || { echo "skipped: Ardour is not installed"; exit 77; }
  command -v Xvfb > /dev/null || { echo "skipped: no Xvfb"; exit 77; }
}
