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


class RunFailed(Exception):
    """A render that failed or produced nothing: the comparison stops rather than leave the
    engine's row out."""


def run(cmd, cwd=None, out_file=None):
    """One run of cmd. Raises RunFailed when it cannot start, fails, or writes no out_file (or
    an empty one). The peak memory is not measured here (see peak_memory_kb): rss_kb is None."""
    if out_file and os.path.exists(out_file):
        os.remove(out_file)
    start = time.perf_counter()
    with tempfile.TemporaryFile() as errors:
        try:
            child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=errors)
        except FileNotFoundError:
            raise RunFailed("%s: not installed" % cmd[0])
        # wait4 gives the resources of this child alone, its peak memory included.
        _, status, usage = os.wait4(child.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        wall = time.perf_counter() - start
        errors.seek(0)
        said = errors.read().decode(errors="replace").strip().splitlines()[-3:]
    if code != 0:
        raise RunFailed("%s exited with %d: %s" % (" ".join(cmd), code, " / ".join(said)))
    if out_file and (not os.path.exists(out_file) or os.path.getsize(out_file) == 0):
        raise RunFailed("%s wrote nothing to %s: %s" % (" ".join(cmd), out_file, " / ".join(said)))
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
