#!/usr/bin/env bash
# Our own examples in Ardour: compiles an example description, bundles it with the runtime
# and runs the Ardour harness on the plug-in.
#   gain (examples/effect-gain.json, default): name, stereo in and out, not an instrument;
#     the host-automated gain survives a session reload.
#   saw (examples/saw-tone.json): an instrument without audio inputs, stereo out; the saw
#     plays at the pitch the host sets (0.22 V at 1 V per kHz: 220 Hz), before and after a session reload (the
#     free-running oscillator restarts at another phase, so the two renders are not compared
#     sample by sample).
#   poly (examples/poly-synth.json): an instrument played by the note generator's MIDI track;
#     each note sounds at its pitch at its time and ends with its release; the volume
#     parameter survives a session reload.
#   hosted (examples/hosted-effect.json): Debian's 3 Band EQ hosted as a module of the
#     project processes the stereo input; the reloaded session renders the same.
#   automation (examples/effect-gain.json after a constant source, dc-source.json): an
#     automation lane moves the gain; the session, reloaded and rendered twice, renders the
#     same samples every time.
#   example-e2e.sh TESSALOOM-PROJECT TESSALOOM-BUNDLE TESSALOOM.SO WORKDIR [gain|saw|poly|hosted|automation]
# Exit codes as ardour-e2e.sh; 77 also when a step this needs is not built yet.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 4 ] || [ $# -eq 5 ] || { sed -n '18p' "$0" >&2; exit 2; }
project_tool="$1"; bundle_tool="$2"; runtime="$3"; work="$4"; which="${5:-gain}"
case "$which" in
  gain) json=effect-gain.json; name="TL Gain"
        harness=(--kind effect --name "TL Gain" --ins 2 --outs 2 --instrument 0 --midi-in 0
                 --param 0=0.25 --same-tol 0.0001) ;;
  saw)  json=saw-tone.json; name="TL Saw"
        harness=(--kind instrument --name "TL Saw" --ins 0 --outs 2 --instrument 1 --midi-in 1
                 --param 0=0.11 --hz 220 --same-tol 1.0) ;;
  poly) json=poly-synth.json; name="TL Poly Synth"
        harness=(--kind instrument --name "TL Poly Synth" --ins 0 --outs 2 --instrument 1 --midi-in 1
                 --param 2=0.8 --same-tol 0.001 --notes) ;;
  hosted) json=hosted-effect.json; name="TL Hosted EQ"
        [ -f /usr/lib/vst/3BandEQ-vst.so ] || { echo "skipped: dpf-plugins-vst is not installed"; exit 77; }
        harness=(--kind effect --name "TL Hosted EQ" --ins 2 --outs 2 --instrument 0 --midi-in 0
                 --same-tol 0.001) ;;
  automation) json=effect-gain.json; name="TL Gain"
        harness=(--kind effect --name "TL Gain" --ins 2 --outs 2 --instrument 0 --midi-in 0
                 --source "$work/TL DC Source.so" --automate 0 --same-tol 0) ;;
  *) sed -n '18p' "$0" >&2; exit 2 ;;
esac
rm -rf "$work"; mkdir -p "$work"
if [ "$which" = automation ]; then
  "$bundle_tool" "$here/dc-source.json" -o "$work/TL DC Source.so" --runtime "$runtime" ||
    { echo "FAIL: tessaloom-bundle failed (source)"; exit 1; }
fi
stem="${json%.json}"
"$project_tool" build "$here/../../../examples/$json" -o "$work/$stem.tlp"
rc=$?
if [ $rc = 4 ]; then echo "skipped: tessaloom-project cannot write every record of the example yet"; exit 77; fi
[ $rc = 0 ] || { echo "FAIL: tessaloom-project build failed ($rc)"; exit 1; }
"$bundle_tool" "$work/$stem.tlp" -o "$work/$name.so" --runtime "$runtime" || { echo "FAIL: tessaloom-bundle failed"; exit 1; }
exec bash "$here/ardour-e2e.sh" "$work/$name.so" "${harness[@]}" --workdir "$work/ardour"
