#!/bin/bash
# Remakes the pictures of every example's editor here, under Xvfb, through the host tool:
#   tests/data/images/examples/regenerate.sh [BUILD_DIR]
# (hosted-effect shows the hosted plug-in's own editor, which draws with OpenGL where there is one.)
set -euo pipefail
cd "$(dirname "$0")/../../../.."
build="${1:-build}"
here=tests/data/images/examples
work="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
for json in examples/*.json; do
  name="$(basename "$json" .json)"
  "$build/tessaloom-project" build "$json" -o "$work/$name.tlp" >/dev/null
  "$build/tessaloom-bundle" "$work/$name.tlp" -o "$work/$name.so" --runtime "$build/tessaloom.so" >/dev/null
  DISPLAY="$display" "$build/tessaloom-host" editor "$work/$name.so" --png "$here/$name.png" --seconds 1 >/dev/null
done
