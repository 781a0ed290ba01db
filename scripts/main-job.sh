#!/usr/bin/env bash
# The main job: install the packages the runtime and the tools need, build the plug-in runtime
# and the three tools (no tests), then compile an example project, bundle it into a plug-in and
# render a WAV through it with the command-line host. An effect gets a test tone; an
# instrument (no audio inputs, or it says it is a synth) gets a short phrase of notes, and one
# that carries a "MIDI Player" plays its own song. Each step says plainly when what it needs is
# not built yet; the job then stops there with a non-zero status instead of pretending.
#   bash scripts/main-job.sh [EXAMPLE.json]     (default examples/effect-gain.json)
# EXAMPLE.json is read from the folder the job is called from (or is an absolute path).
# With TL_BUILD_DIR set to a built tree, the package install and the build are skipped and that
# tree's tools are used (the tests run the job this way); TL_MAIN_JOB_OUT names the folder the
# files go to (default BUILD/main-job). Both are also read from the calling folder.
set -euo pipefail
caller="$(pwd)"
from_caller() { case "$1" in /*) printf '%s' "$1";; *) printf '%s' "$caller/$1";; esac; }
cd "$(dirname "$0")/.."
if [ $# -ge 1 ]; then example="$(from_caller "$1")"; else example="$(pwd)/examples/effect-gain.json"; fi
[ -f "$example" ] || { echo "main job: no description \"$example\" (give a path from the folder you are in)" >&2; exit 1; }
if [ -n "${TL_BUILD_DIR:-}" ]; then
  build="$(from_caller "$TL_BUILD_DIR")"
else
  build=build
  bash scripts/install-deps.sh .ci/packages-tools.txt
  # The runtime and the tools only: no GoogleTest or benchmarks needed, no test built.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALOOM_TESTS=OFF -DTESSALOOM_BENCH=OFF >/dev/null
  cmake --build build -j "$(nproc)" --target tessaloom tessaloom-project tessaloom-bundle tessaloom-host
  echo "built: build/ (the runtime tessaloom.so and the tools tessaloom-project, tessaloom-bundle, tessaloom-host)"
fi
if [ -n "${TL_MAIN_JOB_OUT:-}" ]; then TL_MAIN_JOB_OUT="$(from_caller "$TL_MAIN_JOB_OUT")"; fi

out="${TL_MAIN_JOB_OUT:-$build/main-job}"
mkdir -p "$out"
name="$(basename "$example" .json)"
not_available() { echo "main job: $1 is not available yet; stopping after the build." >&2; exit 3; }

# 1. The description becomes a project file.
[ -x "$build/tessaloom-project" ] || not_available "the project tool ($build/tessaloom-project)"
set +e
"$build/tessaloom-project" build "$example" -o "$out/$name.tlp"
rc=$?
set -e
if [ $rc = 9 ]; then not_available "writing every record type of $example (see 'tessaloom-project writers')"; fi
[ $rc = 0 ] || { echo "main job: compiling $example failed" >&2; exit 1; }

# 2. The project and the runtime become a plug-in.
[ -f "$build/tessaloom.so" ] || not_available "the runtime $build/tessaloom.so"
[ -x "$build/tessaloom-bundle" ] || not_available "the bundle tool $build/tessaloom-bundle"
"$build/tessaloom-bundle" "$out/$name.tlp" -o "$out/$name.so" --runtime "$build/tessaloom.so"

# 3. What the plug-in reports to a host (name, inputs and outputs, programs, parameters).
[ -x "$build/tessaloom-host" ] || not_available "the host tool $build/tessaloom-host"
"$build/tessaloom-host" info "$out/$name.so" > "$out/$name.report.json"
cat "$out/$name.report.json"

# 4. What it plays: the kind of plug-in decides.
kind="$(python3 - "$out/$name.report.json" "$example" <<'PY'
import json, re, sys
report = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
if report["inputs"] > 0 and not report["flags"]["synth"]:
    print("effect")
elif re.search(r'"type"\s*:\s*"MIDI Player"', text):
    print("song")
else:
    print("instrument")
PY
)"
render=("$build/tessaloom-host" render "$out/$name.so" --out "$out/$name.wav")
case "$kind" in
  effect)
    # A 1 kHz stereo test tone (2 s, 48 kHz, amplitude 0.5) through the effect.
    python3 - "$out/tone-1k.wav" <<'PY'
import math, struct, sys, wave
rate, secs = 48000, 2
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * secs):
        v = int(round(0.5 * 32767 * math.sin(2 * math.pi * 1000 * i / rate)))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY
    echo "main job: an effect: rendering a 1 kHz tone through $out/$name.so"
    "${render[@]}" --in "$out/tone-1k.wav";;
  song)
    echo "main job: an instrument with its own song: rendering 5 s of $out/$name.so"
    "${render[@]}" --seconds 5;;
  instrument)
    # C4 E4 G4 one after another, then the C major chord with C5 on top.
    phrase="60:0:0.4:100,64:0.5:0.4:100,67:1:0.4:100,60:1.5:1:90,64:1.5:1:90,67:1.5:1:90,72:1.5:1:90"
    echo "main job: an instrument: playing a phrase of notes through $out/$name.so"
    "${render[@]}" --notes "$phrase";;
esac
echo "main job: rendered $(cd "$out" && pwd)/$name.wav (the plug-in's report: $(cd "$out" && pwd)/$name.report.json)"
