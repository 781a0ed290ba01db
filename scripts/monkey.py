#!/usr/bin/env python3
"""Monkey run: random clicks, drags, wheel turns and keys on every example's editor.

usage: monkey.py BUILD_DIR [--seed N] [--gestures N] [--gap MS] [--jobs N] [--only NAME ...]
                           [--examples DIR] [--keep DIR]

Each example description of DIR (examples/ by default) is bundled into a plug-in with the
build's tools, then opened with `tessaloom-host editor` (with --out: the plug-in plays on an
audio thread while its editor is poked) on an Xvfb of the run's own, and the gestures are played.
Use a sanitizer build (-DTESSALOOM_SANITIZE=ON): a run fails when the host tool fails (a crash,
a sanitizer report, an X error), prints a sanitizer report, or does not end in time. Every
gesture list comes from the seed and the example's name, so a failing run is played again with
the same seed (and --only NAME). A hosted third-party plug-in's own libraries keep allocations
the leak checker would take for ours: leaks are not checked for the examples that host one.
The desktop's file chooser is a stand-in that answers "nothing chosen".
"""

import argparse
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

KEYS = ["Up", "Down", "Left", "Right", "Return", "Escape", "Tab", "space", "BackSpace", "Delete",
        "Home", "End", "Page_Up", "Page_Down", "a", "Z", "5", "minus", "period", "comma"]
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:")


def start_xvfb():
    """An Xvfb on a free display; answers (process, display name)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def gestures(rng, count, width, height):
    """`count` random gestures inside a width x height editor, as host-tool options."""
    out = []
    for _ in range(count):
        x, y = rng.randrange(width), rng.randrange(height)
        kind = rng.random()
        if kind < 0.35:
            out += ["--click", "%d,%d" % (x, y)]
        elif kind < 0.45:
            out += ["--click", "%d,%d,3" % (x, y)]  # opens a menu where there is one
        elif kind < 0.65:
            out += ["--drag", "%d,%d,%d,%d" % (x, y, rng.randrange(width), rng.randrange(height))]
        elif kind < 0.75:
            out += ["--click", "%d,%d,%d" % (x, y, rng.choice([4, 5, 6, 7]))]
        else:
            out += ["--key", rng.choice(KEYS)]
    return out


def run_tool(command, env, timeout):
    """Runs the host tool; a run the X server refused a connection (a loaded machine's server
    now and then does) is tried again."""
    for attempt in range(3):
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
        if not (result.returncode == 8 and "no X server" in result.stderr):
            break
        time.sleep(0.5)
    return result


def editor_size(host, plugin, env, folder):
    """The size of the example's editor window, from a run without gestures."""
    result = run_tool([host, "editor", plugin, "--png", os.path.join(folder, "size.png"), "--seconds", "0"], env, 300)
    found = re.search(r"editor window (\d+)x(\d+)", result.stdout)
    if result.returncode != 0 or not found:
        raise RuntimeError("the editor did not open (exit %d):\n%s" % (result.returncode, result.stderr[-4000:]))
    return int(found.group(1)), int(found.group(2))


def run_example(args, name, displays):
    """Bundles and pokes one example on a display of the queue (no other run uses it meanwhile);
    answers (name, problem or None, seconds)."""
    display = displays.get()
    try:
        return poke_example(args, name, display)
    finally:
        displays.put(display)


def poke_example(args, name, display):
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="monkey-" + name + "-", dir=args.keep)
    try:
        build = args.build
        plugin = os.path.join(folder, name + ".so")
        bundled = subprocess.run([os.path.join(build, "tessaloom-bundle"), os.path.join(args.examples, name + ".json"),
                                  "-o", plugin, "--runtime", os.path.join(build, "tessaloom.so")],
                                 capture_output=True, text=True, timeout=300)
        if bundled.returncode != 0:
            return name, "bundling failed:\n" + bundled.stderr[-2000:], time.monotonic() - started
        env = dict(os.environ, DISPLAY=display)
        # The desktop's file chooser answers "nothing chosen" at once: a click on a browse
        # button opens no window that would wait for a user.
        stand_ins = os.path.join(folder, "bin")
        os.makedirs(stand_ins)
        for program in ("zenity", "kdialog"):
            path = os.path.join(stand_ins, program)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 1\n")
            os.chmod(path, 0o755)
        env["PATH"] = stand_ins + os.pathsep + env.get("PATH", "")
        suppressions = os.path.join(folder, "lsan.supp")
        with open(suppressions, "w") as f:
            f.write("leak:libfontconfig.so\n")  # fontconfig keeps its set-up for the process
        env["LSAN_OPTIONS"] = "suppressions=" + suppressions
        asan = [o for o in env.get("ASAN_OPTIONS", "").split(":") if o]
        # LeakSanitizer's tracer (clang 14) can die at exit on the thread-local block of a
        # library loaded with dlopen, by where the heap put it: scripts/test-all.sh.
        if not any(o.startswith("intercept_tls_get_addr=") for o in asan):
            asan.append("intercept_tls_get_addr=0")
        hosts_plugin = '"vst"' in open(os.path.join(args.examples, name + ".json")).read()
        if hosts_plugin:
            asan.append("detect_leaks=0")
        env["ASAN_OPTIONS"] = ":".join(asan)
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        host = os.path.join(build, "tessaloom-host")
        try:
            width, height = editor_size(host, plugin, env, folder)
        except RuntimeError as e:
            return name, str(e), time.monotonic() - started
        rng = random.Random("%d:%s" % (args.seed, name))
        command = [host, "editor", plugin, "--png", os.path.join(folder, "end.png"), "--out",
                   os.path.join(folder, "played.wav"), "--seconds", "0.2", "--gap", str(args.gap)]
        command += gestures(rng, args.gestures, width, height)
        limit = 120 + args.gestures * args.gap / 250.0
        try:
            result = run_tool(command, env, limit)
        except subprocess.TimeoutExpired:
            return name, "no end after %d s: %s" % (limit, " ".join(command)), time.monotonic() - started
        report = SANITIZER_REPORT.search(result.stderr)
        if result.returncode != 0 or report:
            return (name, "exit %d, seed %d:\n%s\n%s" % (result.returncode, args.seed, " ".join(command),
                                                       result.stderr[-8000:]), time.monotonic() - started)
        return name, None, time.monotonic() - started
    finally:
        if args.keep is None:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (its tessaloom-host, tessaloom-bundle, tessaloom.so)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--gestures", type=int, default=12, help="per example")
    parser.add_argument("--gap", type=int, default=120, help="ms between gestures")
    parser.add_argument("--jobs", type=int, default=2, help="examples poked at once (each on its own Xvfb)")
    parser.add_argument("--only", nargs="*", default=None, help="example names (without .json)")
    parser.add_argument("--examples", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
    parser.add_argument("--keep", default=None, help="keep each run's files in this folder")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.examples = os.path.abspath(args.examples)
    names = sorted(f[:-5] for f in os.listdir(args.examples) if f.endswith(".json"))
    if args.only:
        names = [n for n in names if n in args.only]
    if shutil.which("Xvfb") is None:
        print("monkey: no Xvfb; skipped")
        return 0
    servers = [start_xvfb() for _ in range(max(1, args.jobs))]
    failures = []
    try:
        with ThreadPoolExecutor(max_workers=len(servers)) as pool:
            displays = queue.Queue()
            for _, display in servers:
                displays.put(display)
            futures = [pool.submit(run_example, args, name, displays) for name in names]
            for future in futures:
                name, problem, seconds = future.result()
                print("monkey: %-20s %s (%.1f s)" % (name, "FAILED" if problem else "ok", seconds), flush=True)
                if problem:
                    failures.append((name, problem))
    finally:
        for xvfb, _ in servers:
            xvfb.terminate()
            xvfb.wait()
    for name, problem in failures:
        print("\n== %s\n%s" % (name, problem))
    print("monkey: seed %d, %d gestures each: %d of %d examples failed" % (args.seed, args.gestures, len(failures), len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
