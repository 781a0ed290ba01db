"""Runs the renders of the side-by-side comparisons: CPU time and peak memory of one process,
and rounds that go through every engine's renders in turn.

A machine whose speed drifts (this project's virtual machine switches between a fast and a
slow state every few seconds) then treats every engine alike: each round runs every render
once, engine after engine, each beside its own empty patch, and a figure is the minimum over
the rounds. "Whole" is a render's own figure; "net" is that less the same engine's empty
patch, which leaves the patch's work without the engine's start, load and exit.
"""

import os
import subprocess
import tempfile
import time


class Result:
    """CPU seconds (user + system), peak resident memory in KB and wall seconds of one run."""

    def __init__(self, cpu, rss_kb, wall):
        self.cpu, self.rss_kb, self.wall = cpu, rss_kb, wall


def peak_memory_kb(cmd, cwd=None):
    """Peak resident memory of one run of cmd in KB, or None. Measured by /usr/bin/time, whose
    own small image is what the command's process starts from: a child forked from this Python
    process would count Python's memory as its own peak."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as f:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", f.name] + cmd, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = f.read().strip().splitlines()
    if done.returncode != 0 or not text:
        return None
    return int(text[-1])


def run(cmd, cwd=None, out_file=None):
    """One run of cmd; None when it fails or does not write out_file. The peak memory is not
    measured here (see peak_memory_kb): rss_kb is None."""
    if out_file and os.path.exists(out_file):
        os.remove(out_file)
    start = time.perf_counter()
    try:
        child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        return None
    # wait4 gives the resources of this child alone, its peak memory included.
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - start
    if child.returncode != 0 or (out_file and not os.path.exists(out_file)):
        return None
    return Result(usage.ru_utime + usage.ru_stime, None, wall)


class Rounds:
    """Renders keyed by (engine, patch), each run once a round in the order added."""

    def __init__(self, memory=True):
        self.jobs = []  # (key, cmd, cwd, out_file)
        self.best = {}  # key -> Result of minima
        self.memory = memory  # one more run per render in the first round, for its peak memory

    def add(self, key, cmd, cwd=None, out_file=None):
        self.jobs.append((key, cmd, cwd, out_file))

    def go(self, rounds, progress=None):
        for n in range(rounds):
            for key, cmd, cwd, out_file in self.jobs:
                r = run(cmd, cwd, out_file)
                if r is None:
                    continue  # a failed run is left out; a figure needs one run that worked
                b = self.best.get(key)
                if b is None:
                    r.rss_kb = peak_memory_kb(cmd, cwd) if self.memory else None
                    self.best[key] = r
                else:
                    self.best[key] = Result(min(b.cpu, r.cpu), b.rss_kb, min(b.wall, r.wall))
            if progress:
                progress(n + 1, rounds)

    def get(self, key):
        return self.best.get(key)
