#!/usr/bin/env bash
# Our own example effect in Ardour: compiles examples/effect-gain.json, bundles it with the
# runtime and runs the Ardour harness on the plug-in (name, stereo in and out, not an
# instrument; the host-automated gain survives a session reload).
#   example-e2e.sh TESSALOOM-PROJECT TESSALOOM-BUNDLE TESSALOOM.SO WORKDIR
# Exit codes as ardour-e2e.sh; 77 also when a step this needs is not built yet.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 4 ] || { sed -n '4p' "$0" >&2; exit 2; }
project_tool="$1"; bundle_tool="$2"; runtime="$3"; work="$4"
rm -rf "$work"; mkdir -p "$work"
"$project_tool" build "$here/../../../examples/effect-gain.json" -o "$work/effect-gain.tlp"
rc=$?
if [ $rc = 4 ]; then echo "skipped: tessaloom-project cannot write every record of the example yet"; exit 77; fi
[ $rc = 0 ] || { echo "FAIL: tessaloom-project build failed ($rc)"; exit 1; }
"$bundle_tool" "$work/effect-gain.tlp" -o "$work/TL Gain.so" --runtime "$runtime" || { echo "FAIL: tessaloom-bundle failed"; exit 1; }
exec bash "$here/ardour-e2e.sh" "$work/TL Gain.so" --kind effect --name "TL Gain" --ins 2 --outs 2 \
  --instrument 0 --midi-in 0 --param 0=0.25 --same-tol 0.0001 --workdir "$work/ardour"
