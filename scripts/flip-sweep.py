#!/usr/bin/env python3
"""Bit-flip sweep: plays damaged copies of bundled example projects through the real plug-in.

Each example description is bundled into a plug-in once. For every chosen bit of its project
resource, the bit is flipped in the project (the resource is re-scrambled the way the bundle
tool does), the plug-in file is patched in place and `tessaloom-host render` plays it briefly
(a few notes, so instruments sound too), then the bytes are put back. A run that dies on a
signal, reports a sanitizer fault or "pure virtual method called", or hangs, is a fault: the
damaged resource block is kept as a seed for the `plugin` fuzz target (fuzz/corpus/plugin/
replays it in the sanitizer build) together with the host's output.

  flip-sweep.py [--build DIR] [--examples a.json,b.json] [--sample N | --full | --minutes M]
                [--seed S] [--jobs J] [--keep DIR] [--timeout SECS]

--sample N flips N bits per example chosen at random (the short mode, for CI); --full flips
every bit of every project, in order (hours for the large examples: hand runs); --minutes M
flips random bits, going round the examples, until M minutes have passed. --seed 0 draws a
fresh seed (printed). The exit status is 0 when no flip faulted, 1 otherwise.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

KEY = 0xA5          # the project scramble key (document/Scramble.h)
PROJECT_TYPE = b"TL1"
PROJECT_ID = 165
MAGIC = b"TLRSRC\r\n"
TRAILER = 40

# Examples that need nothing beyond the repository and Debian's packages of .ci/packages.txt.
DEFAULT_EXAMPLES = [
    "effect-gain.json", "effect-invert.json", "saw-tone.json", "poly-synth.json",
    "all-modules.json", "wave-player.json", "midi-player.json", "gui-scaler.json",
    "gui-list-switch.json", "hosted-effect.json", "gm-player.json",
]

FAULT_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "pure virtual method called",
               "terminate called", "Segmentation fault")


def project_entry(blob):
    """(absolute offset, size) of the project resource in a bundled plug-in file."""
    if len(blob) < TRAILER or blob[-8:] != MAGIC:
        raise ValueError("no resource trailer")
    block_size, table_offset, table_size, count, _version = struct.unpack_from("<QQQII", blob, len(blob) - TRAILER)
    base = len(blob) - block_size
    p = base + table_offset
    for _ in range(count):
        type_length, rid, offset, size = struct.unpack_from("<IIQQ", blob, p)
        p += 24
        rtype = blob[p:p + type_length]
        p += type_length
        if rtype == PROJECT_TYPE and rid == PROJECT_ID:
            return base + offset, size
    raise ValueError("no project resource")


def resource_block(blob):
    """The appended resource block (what the `plugin` fuzz target reads)."""
    block_size = struct.unpack_from("<Q", blob, len(blob) - TRAILER)[0]
    return blob[len(blob) - block_size:]


def walk(stored):
    """Positions the (un)scramble walk visits, as a bytearray mask."""
    visited = bytearray(len(stored))
    p = 0
    while p < len(stored):
        visited[p] = 1
        p += 3 if stored[p] & 1 else 1
    return visited


class Example:
    def __init__(self, name, plugin, workdir):
        self.name = name
        self.plugin = plugin
        self.workdir = workdir
        blob = bytearray(open(plugin, "rb").read())
        self.offset, self.size = project_entry(blob)
        self.stored = bytes(blob[self.offset:self.offset + self.size])
        self.visited = walk(self.stored)
        self.project = bytes(s ^ KEY if v else s for s, v in zip(self.stored, self.visited))
        self.blob = bytes(blob)

    def flipped_span(self, bit):
        """(start, new stored bytes) that replace the resource's bytes from `start` on."""
        at, mask = bit // 8, 1 << (bit % 8)
        if not self.visited[at] or mask != 1:
            return at, bytes([self.stored[at] ^ mask])
        # The lowest bit of a visited byte sets the walk's step: walk again from here until the
        # new walk meets the old one.
        out = bytearray()
        p = at
        while p < self.size:
            project_byte = self.project[p] ^ (mask if p == at else 0)
            stored = project_byte ^ KEY
            out.append(stored)
            step = 3 if stored & 1 else 1
            for q in range(p + 1, min(p + step, self.size)):
                out.append(self.project[q])  # not visited now
            p += step
            if p > at and p < self.size and self.visited[p]:
                break
        return at, bytes(out)


def bundle(build, source_dir, name, workdir):
    folder = os.path.join(workdir, os.path.splitext(name)[0])
    os.makedirs(folder, exist_ok=True)
    plugin = os.path.join(folder, "sweep.so")
    subprocess.run([os.path.join(build, "tessaloom-bundle"), os.path.join(source_dir, "examples", name),
                    "-o", plugin, "--runtime", os.path.join(build, "tessaloom.so")],
                   check=True, stdout=subprocess.DEVNULL)
    return Example(name, plugin, folder)


def run_flip(example, bit, host, timeout):
    """None when the damaged plug-in ran or refused its project cleanly, else what went wrong."""
    start, data = example.flipped_span(bit)
    out_wav = os.path.join(example.workdir, "out.wav")
    with open(example.plugin, "r+b") as f:
        f.seek(example.offset + start)
        f.write(data)
    try:
        proc = subprocess.run([host, "render", example.plugin, "--out", out_wav, "--seconds", "0.1",
                               "--notes", "60:0:0.05:100,64:0.02:0.05:90"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                              cwd=example.workdir)
        text = proc.stdout.decode("utf-8", "replace")
        if proc.returncode < 0:
            return "signal %d\n%s" % (-proc.returncode, text)
        if any(mark in text for mark in FAULT_MARKS):
            return text
        return None
    except subprocess.TimeoutExpired as e:
        text = (e.stdout or b"").decode("utf-8", "replace")
        return "hang (over %ss)\n%s" % (timeout, text)
    finally:
        with open(example.plugin, "r+b") as f:
            f.seek(example.offset + start)
            f.write(example.blob[example.offset + start:example.offset + start + len(data)])


def keep_fault(example, bit, report, keep_dir):
    start, data = example.flipped_span(bit)
    blob = bytearray(example.blob)
    blob[example.offset + start:example.offset + start + len(data)] = data
    stem = "flip_%s_bit%d" % (os.path.splitext(example.name)[0], bit)
    os.makedirs(keep_dir, exist_ok=True)
    with open(os.path.join(keep_dir, stem + ".so"), "wb") as f:
        f.write(resource_block(bytes(blob)))
    with open(os.path.join(keep_dir, stem + ".txt"), "w") as f:
        f.write(report)
    return stem


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source_dir = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(source_dir, "build"))
    ap.add_argument("--examples", default=",".join(DEFAULT_EXAMPLES))
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument("--sample", type=int, help="random bits per example")
    mode.add_argument("--full", action="store_true", help="every bit of every project")
    mode.add_argument("--minutes", type=float, help="random bits until this time has passed")
    ap.add_argument("--seed", type=int, default=1, help="0 draws a fresh seed")
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds before a run counts as a hang")
    ap.add_argument("--keep", default=None, help="folder for faulting inputs (default: a temporary one)")
    ap.add_argument("--workdir", default=None)
    args = ap.parse_args()

    seed = args.seed or random.SystemRandom().randrange(1, 2**31)
    rng = random.Random(seed)
    args.build = os.path.abspath(args.build)
    host = os.path.join(args.build, "tessaloom-host")
    workdir = args.workdir or tempfile.mkdtemp(prefix="flip-sweep-")
    keep_dir = args.keep or os.path.join(workdir, "faults")
    names = [n for n in args.examples.split(",") if n]
    examples = [bundle(args.build, source_dir, n, workdir) for n in names]
    print("flip-sweep: seed %d, %s" % (seed, ", ".join("%s %d bits" % (e.name, e.size * 8) for e in examples)),
          flush=True)

    if args.full:
        plan = ((e, b) for e in examples for b in range(e.size * 8))
    elif args.minutes is not None:
        deadline = time.monotonic() + args.minutes * 60

        def forever():
            while time.monotonic() < deadline:
                for e in examples:
                    yield e, rng.randrange(e.size * 8)
        plan = forever()
    else:
        count = args.sample if args.sample is not None else 20
        plan = ((e, rng.randrange(e.size * 8)) for e in examples for _ in range(count))

    started = time.monotonic()
    runs = 0
    faults = []
    for example, bit in plan:
        report = run_flip(example, bit, host, args.timeout)
        runs += 1
        if report is not None:
            stem = keep_fault(example, bit, report, keep_dir)
            faults.append(stem)
            first = report.strip().splitlines()[:1]
            print("FAULT %s: %s" % (stem, first[0] if first else ""), flush=True)
        if runs % 500 == 0:
            print("flip-sweep: %d runs, %d faults, %.0f s" % (runs, len(faults), time.monotonic() - started),
                  flush=True)
    print("flip-sweep: %d runs, %d faults, %.0f s (seed %d)%s" %
          (runs, len(faults), time.monotonic() - started, seed,
           ", kept in " + keep_dir if faults else ""))
    if not args.workdir:
        for e in examples:
            shutil.rmtree(e.workdir, ignore_errors=True)
        if not faults:
            shutil.rmtree(workdir, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
