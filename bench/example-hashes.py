#!/usr/bin/env python3
"""Renders every bundled example through tessaloom-host and prints a hash of its samples.

Run before and after a change to the engine that must not change the sound: the two outputs
must be the same. Each example is rendered at two host block sizes (64 and 512) with a
phrase of notes and, for effects, a test tone (made here, so no outside file is needed).

    python3 bench/example-hashes.py --build build > before.txt
"""
import argparse
import hashlib
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

NOTES = "60:0:0.5:100,64:0.25:0.5:90,67:0.5:1:110,48:1:0.5:70,72:1.2:0.6:100"


def write_tone(path, seconds=2.0, rate=44100):
    frames = int(seconds * rate)
    data = bytearray()
    for i in range(frames):
        t = i / rate
        left = 0.5 * math.sin(2 * math.pi * 440 * t)
        right = 0.4 * math.sin(2 * math.pi * 660 * t + 0.3)
        data += struct.pack("<ff", left, right)
    fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + bytes(data))


def wav_samples(path):
    with open(path, "rb") as f:
        raw = f.read()
    pos = 12
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        if tag == b"data":
            return raw[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return b""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--examples", default=os.path.join(os.path.dirname(__file__), "..", "examples"))
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    examples = sorted(f for f in os.listdir(args.examples) if f.endswith(".json"))
    with tempfile.TemporaryDirectory() as tmp:
        tone = os.path.join(tmp, "tone.wav")
        write_tone(tone)
        for name in examples:
            plugin = os.path.join(tmp, name[:-5] + ".so")
            subprocess.run([os.path.join(build, "tessaloom-bundle"), os.path.join(args.examples, name), "-o", plugin,
                            "--runtime", os.path.join(build, "tessaloom.so")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            info = json.loads(subprocess.run([os.path.join(build, "tessaloom-host"), "info", plugin],
                                             check=True, capture_output=True, text=True).stdout)
            inputs = info.get("inputs", 0)
            for block in (64, 512):
                out = os.path.join(tmp, "out.wav")
                cmd = [os.path.join(build, "tessaloom-host"), "render", plugin, "--out", out, "--seconds", "2.5",
                       "--block", str(block), "--notes", NOTES]
                if inputs:
                    cmd += ["--in", tone]
                r = subprocess.run(cmd, capture_output=True, cwd=tmp)
                digest = hashlib.sha256(wav_samples(out)).hexdigest()[:16] if r.returncode == 0 else f"exit {r.returncode}"
                print(f"{name} block {block}: {digest}", flush=True)
            os.remove(plugin)


if __name__ == "__main__":
    sys.exit(main())
