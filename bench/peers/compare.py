#!/usr/bin/env python3
"""Side-by-side speed of TessaLoom and the engines a user would pick instead.

Renders every patch of bench/peers/patches (made by generate.py) for 60 s at 48 kHz and
prints CPU seconds (user + system of the rendering process) per second of audio, the
minimum of several runs, and the ratio TessaLoom / best peer. Run by hand, not in CI:

    python3 bench/peers/generate.py
    python3 bench/peers/compare.py --build build [--runs 5]

Peers are used when installed: Pure Data (pd, with puredata-extra for bob~), SuperCollider
(scsynth, non-real-time), Csound. TessaLoom projects go through tessaloom-project,
tessaloom-bundle and tessaloom-host render. A patch a tool cannot build (for example a
module type this build does not have yet) is reported and skipped.

The f-input patches run TessaLoom's filters alone, fed by the host input with a saw WAV;
f-input-base is the same render through one inverter, i.e. the host's own cost, which the
"net" column subtracts.
"""

import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import math

HERE = os.path.dirname(os.path.abspath(__file__))
PATCHES = os.path.join(HERE, "patches")
RATE = 48000
SECONDS = 60
PATCH_NAMES = ["a-saw-1pole", "b-saw-moog", "b-saw-sv"]
FILTER_ONLY = ["f-input-1pole", "f-input-moog", "f-input-sv"]


def cpu_of(cmd, cwd):
    """CPU seconds (user + system) of one run of cmd, or None when it fails."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        return None, done.stderr.decode(errors="replace").strip().splitlines()[-1:]
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), None


def best_of(cmd, cwd, runs, out_file):
    times = []
    for _ in range(runs):
        if out_file and os.path.exists(out_file):
            os.remove(out_file)
        t, err = cpu_of(cmd, cwd)
        if t is None:
            return None, err
        if out_file and not os.path.exists(out_file):
            return None, ["no output written"]
        times.append(t)
    return min(times), None


def write_saw_wav(path):
    """A naive 110 Hz saw at half scale, 32-bit float mono, for the host input."""
    frames = RATE * SECONDS
    period = RATE / 110.0
    data = bytearray()
    for i in range(frames):
        phase = (i % period) / period
        data += struct.pack("<f", 0.5 * (2.0 * phase - 1.0))
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + bytes(data))


def tessaloom(build, name, work, runs, with_input):
    project = os.path.join(work, name + ".tlp")
    plugin = os.path.join(work, name + ".so")
    for cmd in ([os.path.join(build, "tessaloom-project"), "build",
                 os.path.join(PATCHES, "tessaloom-%s.json" % name), "-o", project],
                [os.path.join(build, "tessaloom-bundle"), project, "-o", plugin,
                 "--runtime", os.path.join(build, "tessaloom.so")]):
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            return None, done.stderr.decode(errors="replace").strip().splitlines()[-1:]
    out = os.path.join(work, "tl-%s.wav" % name)
    cmd = [os.path.join(build, "tessaloom-host"), "render", plugin, "--out", out,
           "--rate", str(RATE), "--seconds", str(SECONDS), "--block", "512"]
    if with_input:
        cmd += ["--in", os.path.join(work, "saw.wav")]
    return best_of(cmd, work, runs, out)


def peer_commands(name, work):
    cmds = {}
    if shutil.which("pd"):
        cmds["Pure Data"] = (["pd", "-r", str(RATE), "-batch", "-nosound", "-nomidi", "-open",
                              os.path.join(work, "pd-%s.pd" % name)], os.path.join(work, "pd-%s.wav" % name))
    if shutil.which("scsynth"):
        out = os.path.join(work, "sc-%s.wav" % name)
        cmds["SuperCollider"] = (["scsynth", "-N", os.path.join(work, "sc-%s.osc" % name), "_", out,
                                  str(RATE), "WAV", "float", "-o", "1", "-i", "0"], out)
    if shutil.which("csound"):
        out = os.path.join(work, "cs-%s.wav" % name)
        cmds["Csound"] = (["csound", "-o", out, os.path.join(work, "csound-%s.csd" % name)], out)
    return cmds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder with the TessaLoom tools")
    parser.add_argument("--runs", type=int, default=5, help="runs per patch; the minimum counts")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="tl-peers-")
    for f in os.listdir(PATCHES):
        shutil.copy(os.path.join(PATCHES, f), work)
    write_saw_wav(os.path.join(work, "saw.wav"))

    per_second = {}

    def report(engine, name, value, err):
        if value is None:
            print("  %-14s %-15s not measured: %s" % (engine, name, " ".join(err or [])))
        else:
            per_second[(engine, name)] = value / SECONDS
            print("  %-14s %-15s %.5f CPU s per s" % (engine, name, value / SECONDS))
        sys.stdout.flush()

    print("Full patches (60 s at %d Hz, minimum of %d runs):" % (RATE, args.runs))
    for name in PATCH_NAMES:
        value, err = tessaloom(build, name, work, args.runs, False)
        report("TessaLoom", name, value, err)
        for engine, (cmd, out) in peer_commands(name, work).items():
            value, err = best_of(cmd, work, args.runs, out)
            report(engine, name, value, err)

    print("TessaLoom filters alone, fed by the host input:")
    for name in ["f-input-base"] + FILTER_ONLY:
        value, err = tessaloom(build, name, work, args.runs, True)
        report("TessaLoom", name, value, err)

    print("Ratios (TessaLoom / best peer on the same full patch):")
    base = per_second.get(("TessaLoom", "f-input-base"))
    for name, filters in zip(PATCH_NAMES, FILTER_ONLY):
        peers = [v for (e, n), v in per_second.items() if n == name and e != "TessaLoom"]
        if not peers:
            print("  %-15s no peer measured" % name)
            continue
        best = min(peers)
        mine = per_second.get(("TessaLoom", name))
        if mine is not None:
            print("  %-15s %.2f (best peer %.5f)" % (name, mine / best, best))
        else:
            print("  %-15s TessaLoom not measured (best peer %.5f)" % (name, best))
        alone = per_second.get(("TessaLoom", filters))
        if alone is not None and base is not None:
            print("  %-15s filters alone %.5f, net of the host %.5f: %.2f of the best peer's whole patch"
                  % ("", alone, alone - base, (alone - base) / best))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
