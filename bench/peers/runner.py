"""Runs the renders of the side-by-side comparisons: CPU time and peak memory of one process,
and rounds that go through every engine's renders in turn.

A machine whose speed drifts (this project's virtual machine switches between a fast and a
slow state every few seconds) then treats every engine alike: each round runs every render
once, engine after engine, each beside its own empty patch, and a figure is the minimum over
the rounds. "Whole" is a render's own figure; "net" is that less the same engine's empty
patch, which leaves the patch's work without the engine's start, load and exit.
"""

import array
import os
import re
import struct
import subprocess
import tempfile
import time


class Result:
    """CPU seconds (user + system), peak resident memory in KB and wall seconds of one run."""

    def __init__(self, cpu, rss_kb, wall):
        self.cpu, self.rss_kb, self.wall = cpu, rss_kb, wall


class RunFailed(Exception):
    """A render that failed, produced nothing, or produced something else than asked (the wrong
    length, silence where sound is due, clipping, an engine's complaint about a missing object):
    the comparison stops rather than count a render that did not do the patch's work."""


# What each engine writes to its output or error stream when a patch names something it does
# not have: such a render runs, writes a file of the right length and costs next to nothing.
# (scsynth's "open directory failed" about the user's synthdefs folder is printed on every run
# and is harmless.)
COMPLAINTS = [
    re.compile(r"couldn't create"),                     # Pure Data: an object that does not exist
    re.compile(r"error:|ERROR:(?! open directory failed)"),
    re.compile(r"not installed|FAILURE IN SERVER|not found"),  # scsynth: a UGen, a SynthDef
    re.compile(r"INIT ERROR|PERF ERROR|[1-9][0-9]* errors? in performance|Unable to find opcode"),  # Csound
    re.compile(r"cannot compile|syntax error|failed to load|fluid_.*(error|fail)", re.I),
]
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def complaints(text):
    """The lines of an engine's output that say it could not build what it was given."""
    found = []
    lines = ANSI.sub("", text).splitlines()
    for i, line in enumerate(lines):
        if any(c.search(line) for c in COMPLAINTS):
            # Pure Data names the object on the line before its "... couldn't create".
            said = (lines[i - 1].strip() + " " + line.strip()) if i and line.strip().startswith(
                ("verbose(1): ...", "...")) else line.strip()
            if said not in found:
                found.append(said)
    return found


def read_wav(path):
    """(channels, frames, peak) of a RIFF WAV file of 16/24/32-bit integers or 32-bit floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise RunFailed("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE and len(body) >= 26:
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            samples = body
            break
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise RunFailed("%s has no fmt or data chunk" % path)
    kind, channels, _, _, align, bits = fmt
    frames = len(samples) // align if align else 0
    samples = samples[:frames * align]
    if kind == 3 and bits == 32:
        values = array.array("f", samples)
        peak = max(max(values, default=0.0), -min(values, default=0.0))
    elif kind == 1 and bits in (16, 32):
        values = array.array("h" if bits == 16 else "i", samples)
        peak = max(max(values, default=0), -min(values, default=0)) / float(1 << (bits - 1))
    elif kind == 1 and bits == 24:
        peak = max((abs(int.from_bytes(samples[i:i + 3], "little", signed=True))
                    for i in range(0, len(samples), 3)), default=0) / float(1 << 23)
    else:
        raise RunFailed("%s: sample format %d of %d bits is not read here" % (path, kind, bits))
    return channels, frames, peak


# Frames a render may fall short of its length (one 64-sample block).
SHORT_BY = 64
# Below this peak a render counts as silent (-80 dB: a 16-bit render's dither is 1/32768).
SILENT = 1e-4


class Expect:
    """What a render must write: `frames` frames (no fewer than SHORT_BY less, no more than
    `slack` more, since an engine may round the length up to its block or buffer), and sound (sound=True), silence (sound=False) or either
    (None); with `peak`, no sample beyond it (a sum that clips measures something else than
    the peers' scaled mix)."""

    def __init__(self, frames=None, sound=True, peak=None, slack=1024):
        self.frames, self.sound, self.peak, self.slack = frames, sound, peak, slack

    def check(self, path, cmd_text):
        channels, frames, peak = read_wav(path)
        if self.frames is not None and not self.frames - SHORT_BY <= frames <= self.frames + self.slack:
            raise RunFailed("%s wrote %d frames to %s where %d were asked" % (cmd_text, frames, path, self.frames))
        if self.sound and peak < SILENT:
            raise RunFailed("%s wrote silence to %s where the patch makes sound" % (cmd_text, path))
        if self.sound is False and peak >= SILENT:
            raise RunFailed("%s wrote sound (peak %.3g) to %s where silence was due" % (cmd_text, peak, path))
        if self.peak is not None and peak > self.peak:
            raise RunFailed("%s: peak %.3g in %s goes beyond %.3g (the mix clips)" % (cmd_text, peak, path, self.peak))
        return frames


def run(cmd, cwd=None, out_file=None, expect=None, memory=False):
    """One run of cmd. Raises RunFailed when it cannot start, fails, complains of something it
    could not build, or writes no out_file, an empty one or one that `expect` (an Expect) does
    not accept. With memory, the run goes through /usr/bin/time and rss_kb is its peak:
    /usr/bin/time's own small image is what the command's process starts from, where a child
    of this Python process would count Python's memory as its own peak. Such a run's CPU time
    includes /usr/bin/time's own start (about as much as starting a small program, 5 to 15 ms
    on this machine), so it is not a timing run: Rounds times one run and measures memory in
    another."""
    if out_file and os.path.exists(out_file):
        os.remove(out_file)
    cmd_text = " ".join(cmd)
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        timed = (["/usr/bin/time", "-f", "%M", "-o", rss.name] + cmd) if memory else cmd
        start = time.perf_counter()
        try:
            child = subprocess.Popen(timed, cwd=cwd, stdout=errors, stderr=errors)
        except FileNotFoundError:
            raise RunFailed("%s: not installed" % timed[0])
        # wait4 gives the resources of this child and its own children alone.
        _, status, usage = os.wait4(child.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        wall = time.perf_counter() - start
        errors.seek(0)
        text = errors.read().decode(errors="replace")
        rss_text = rss.read().strip().splitlines() if memory else []
    said = ANSI.sub("", text).strip().splitlines()[-3:]
    if code != 0:
        raise RunFailed("%s exited with %d: %s" % (cmd_text, code, " / ".join(said)))
    bad = complaints(text)
    if bad:
        raise RunFailed("%s could not build its patch: %s" % (cmd_text, " / ".join(bad[:4])))
    if out_file and (not os.path.exists(out_file) or os.path.getsize(out_file) == 0):
        raise RunFailed("%s wrote nothing to %s: %s" % (cmd_text, out_file, " / ".join(said)))
    if out_file and expect is not None:
        expect.check(out_file, cmd_text)
    rss_kb = int(rss_text[-1]) if rss_text and rss_text[-1].isdigit() else None
    if memory and rss_kb is None:
        raise RunFailed("%s: /usr/bin/time gave no peak memory" % cmd_text)
    return Result(usage.ru_utime + usage.ru_stime, rss_kb, wall)


class Rounds:
    """Renders keyed by (engine, patch), each run once a round in the order added. With memory,
    each render runs a second time in every round, through /usr/bin/time, for its peak memory,
    which is the minimum over the rounds too (one run's figure moves by hundreds of KB); the
    CPU and wall figures come from the plain runs alone."""

    def __init__(self, memory=True):
        self.jobs = []  # (key, cmd, cwd, out_file, expect)
        self.best = {}  # key -> Result of minima
        self.memory = memory and os.path.exists("/usr/bin/time")

    def add(self, key, cmd, cwd=None, out_file=None, expect=None):
        self.jobs.append((key, cmd, cwd, out_file, expect if expect is not None else Expect()))

    def go(self, rounds, progress=None):
        for n in range(rounds):
            for key, cmd, cwd, out_file, expect in self.jobs:
                r = run(cmd, cwd, out_file, expect)
                if self.memory:
                    r.rss_kb = run(cmd, cwd, out_file, expect, memory=True).rss_kb
                b = self.best.get(key)
                if b is None:
                    self.best[key] = r
                else:
                    rss = min(b.rss_kb, r.rss_kb) if b.rss_kb is not None and r.rss_kb is not None else None
                    self.best[key] = Result(min(b.cpu, r.cpu), rss, min(b.wall, r.wall))
            if progress:
                progress(n + 1, rounds)

    def get(self, key):
        return self.best.get(key)
