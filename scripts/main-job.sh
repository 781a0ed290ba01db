#!/usr/bin/env bash
# The main job: install the build's packages, build the runtime and tools, then compile the
# example effect, bundle it into a plug-in and render a test tone through it with the
# command-line host. Each step says plainly when what it needs is not built yet; the job then
# stops there with a non-zero status instead of pretending.
#   bash scripts/main-job.sh [EXAMPLE.json]     (default examples/effect-gain.json)
set -euo pipefail
cd "$(dirname "$0")/.."
example="${1:-examples/effect-gain.json}"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
echo "built: build/ (runtime library, tools and tests)"

out="build/main-job"
mkdir -p "$out"
name="$(basename "$example" .json)"
not_available() { echo "main job: $1 is not available yet; stopping after the build." >&2; exit 3; }

# 1. The description becomes a project file.
[ -x build/tessaloom-project ] || not_available "the project tool (build/tessaloom-project)"
set +e
build/tessaloom-project build "$example" -o "$out/$name.tlp"
rc=$?
set -e
if [ $rc = 4 ]; then not_available "writing every record type of $example (see 'build/tessaloom-project writers')"; fi
[ $rc = 0 ] || { echo "main job: compiling $example failed" >&2; exit 1; }

# 2. The project and the runtime become a plug-in.
[ -f build/tessaloom.so ] || not_available "the runtime build/tessaloom.so"
[ -x build/tessaloom-bundle ] || not_available "the bundle tool build/tessaloom-bundle"
build/tessaloom-bundle "$out/$name.tlp" -o "$out/$name.so" --runtime build/tessaloom.so

# 3. A 1 kHz stereo test tone (2 s, 48 kHz, amplitude 0.5) through the plug-in.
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
[ -x build/tessaloom-host ] || not_available "the host tool build/tessaloom-host"
# 4. What the plug-in reports to a host (name, inputs and outputs, programs, parameters).
build/tessaloom-host info "$out/$name.so" | tee "$out/$name.report.json"
echo "main job: rendering $out/$name.so"
build/tessaloom-host render "$out/$name.so" --in "$out/tone-1k.wav" --out "$out/$name.wav"
echo "main job: rendered $(pwd)/$out/$name.wav (the plug-in's report: $(pwd)/$out/$name.report.json)"
