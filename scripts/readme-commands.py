#!/usr/bin/env python3
"""Runs the shell commands of README.md against a built tree, so the README never drifts from
the tools.

    readme-commands.py SOURCE_DIR BUILD_DIR

Every fenced ```sh block of the README must be marked by the line just before it:
    <!-- readme-test: run -->            run it
    <!-- readme-test: skip: REASON -->   do not run it (the reason says why)
An unmarked block fails the test, so a new command is never left out silently. The blocks run
in order, each with `bash -e`, in one temporary folder that holds `examples/` and `scripts/`
(links to the sources) and `build/` (links to the built runtime and tools); HOME points at
the folder too, so the commands' ~/.vst stays inside it. TL_BUILD_DIR=build makes
scripts/main-job.sh use that tree instead of installing packages and building. Commands that
need an X server run under xvfb-run. Prints "N passed, N failed" and exits 1 when a block fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

MARK = re.compile(r"^<!--\s*readme-test:\s*(run|skip:\s*\S.*?)\s*-->\s*$")
TOOLS = ["tessaloom-project", "tessaloom-bundle", "tessaloom-host", "tessaloom.so"]


def blocks(readme):
    """(line number, marker or None, text) for each ```sh block."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    found, i = [], 0
    while i < len(lines):
        if lines[i].strip() == "```sh":
            start = i
            mark = MARK.match(lines[i - 1].strip()) if i > 0 else None
            i += 1
            body = []
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            found.append((start + 1, mark.group(1) if mark else None, "\n".join(body)))
        i += 1
    return found


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="tl-readme-")
    passed = failed = skipped = 0
    try:
        os.symlink(os.path.join(source, "examples"), os.path.join(work, "examples"))
        os.symlink(os.path.join(source, "scripts"), os.path.join(work, "scripts"))
        os.mkdir(os.path.join(work, "build"))
        for tool in TOOLS:
            os.symlink(os.path.join(build, tool), os.path.join(work, "build", tool))
        env = dict(os.environ, HOME=work, TL_BUILD_DIR="build")
        env.pop("DISPLAY", None)
        has_xvfb = shutil.which("xvfb-run") is not None
        for line, mark, text in blocks(os.path.join(source, "README.md")):
            if mark is None:
                failed += 1
                print("FAIL README.md:%d: a sh block without a '<!-- readme-test: ... -->' line before it" % line)
                continue
            if mark.startswith("skip"):
                skipped += 1
                print("skip README.md:%d (%s)" % (line, mark[5:].strip()))
                continue
            command = ["bash", "-e", "-c", text]
            if "tessaloom-host editor" in text:
                if not has_xvfb:
                    skipped += 1
                    print("skip README.md:%d (xvfb-run is not installed)" % line)
                    continue
                command = ["xvfb-run", "-a"] + command
            started = time.monotonic()
            run = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
            if run.returncode == 0:
                passed += 1
                print("ok   README.md:%d (%.1f s)" % (line, time.monotonic() - started))
            else:
                failed += 1
                print("FAIL README.md:%d (exit %d)\n%s\n--- output ---\n%s" %
                      (line, run.returncode, text, run.stdout[-4000:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
