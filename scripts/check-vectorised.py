#!/usr/bin/env python3
"""Keeps the marked DSP loops vectorised.

A loop whose line carries the comment "vectorised (checked by the build)" must be reported as
vectorised by GCC when its file is compiled exactly as the build compiles it (the command from
compile_commands.json, plus -fopt-info-vec-optimized). Exit 0 when every marked loop is, 1 when
one is not (the report names it), 2 on a usage or setup error.

usage: check-vectorised.py BUILD_DIR SOURCE...
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

MARKER = "vectorised (checked by the build)"


def marked_lines(path):
    with open(path, encoding="utf-8") as f:
        return [n for n, line in enumerate(f, start=1) if MARKER in line]


def compile_command(entries, path):
    for entry in entries:
        if os.path.realpath(os.path.join(entry["directory"], entry["file"])) == os.path.realpath(path):
            return entry
    return None


def checked_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # The launcher (ccache) would answer from its cache without the report.
    while args and os.path.basename(args[0]) in ("ccache", "sccache"):
        args = args[1:]
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD"):
            continue
        out.append(a)
    return out + ["-o", os.devnull, "-fopt-info-vec-optimized"]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, sources = argv[1], argv[2:]
    try:
        with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
    except OSError as e:
        print(f"check-vectorised: {e}", file=sys.stderr)
        return 2
    failures = 0
    checked = 0
    jobs = []
    for source in sources:
        lines = marked_lines(source)
        if not lines:
            continue
        entry = compile_command(entries, source)
        if entry is None:
            print(f"check-vectorised: {source}: not in compile_commands.json", file=sys.stderr)
            return 2
        jobs.append((source, lines, entry))
    # The files compile independently: all at once, the reports read in the given order.
    def compile_one(job):
        source, _, entry = job
        return subprocess.run(checked_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    with ThreadPoolExecutor(max_workers=max(1, min(len(jobs), os.cpu_count() or 1))) as pool:
        runs = list(pool.map(compile_one, jobs))
    for (source, lines, entry), run in zip(jobs, runs):
        if run.returncode != 0:
            print(f"check-vectorised: {source}: compile failed\n{run.stderr}", file=sys.stderr)
            return 2
        name = re.escape(os.path.basename(source))
        vectorised = {int(m.group(1)) for m in re.finditer(name + r":(\d+):\d+: optimized: loop vectorized", run.stderr)}
        for n in lines:
            checked += 1
            if n in vectorised:
                print(f"{source}:{n}: vectorised")
            else:
                failures += 1
                print(f"{source}:{n}: NOT vectorised", file=sys.stderr)
    if checked == 0:
        print("check-vectorised: no marked loops in the given sources", file=sys.stderr)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
