#!/usr/bin/env python3
"""Every VST 2 plug-in with an editor in the given folders (default: Debian's /usr/lib/vst and
/usr/lib/vst/lsp-plugins), hosted in a project: does its editor show at the size it has when
loaded alone in `tessaloom-host editor`? Needs Xvfb and a built tree; each plug-in gets an X server of its own (a plug-in that
takes its server down takes none of the others with it).

    python3 scripts/hosted-editor-sizes.py [--build build] [FOLDER ...]

For each plug-in: its editor alone gives its size (w, h); a project hosting it with a panel of
(w + 40) x (h + 40) is made and its editor opened; the pixels that differ from the same panel
without the plug-in must span exactly the plug-in's rectangle below the module's strip (its
name and program, STRIP pixels with the column's gap). Prints one line
per plug-in and a summary; exits 1 when any plug-in with an editor does not fit."""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

STRIP = 22
LARGEST_VIEW = 1000
SCROLL_BAR = 17


def start_xvfb(number):
    """An Xvfb on display :number; the process, or None."""
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            time.sleep(0.3)
            return server
        time.sleep(0.05)
    server.kill()
    return None


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG without interlacing."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("unexpected PNG form")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def editor(host, plugin, png, env):
    run = subprocess.run([host, "editor", plugin, "--png", png, "--seconds", "1.5"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return run.returncode, run.stdout.decode(errors="replace").strip().splitlines()[-1:] or [""]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("folders", nargs="*", default=["/usr/lib/vst", "/usr/lib/vst/lsp-plugins"])
    args = parser.parse_args()
    host = os.path.join(args.build, "tessaloom-host")
    bundle = os.path.join(args.build, "tessaloom-bundle")
    runtime = os.path.join(args.build, "tessaloom.so")
    work = tempfile.mkdtemp(prefix="hosted-sizes-")
    fits = misfits = skipped = 0
    for folder in args.folders:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not name.endswith(".so") or not os.path.isfile(path):
                continue
            number = 140 + os.getpid() % 50
            server = start_xvfb(number)
            if server is None:
                print(f"skip  {name}: no Xvfb")
                skipped += 1
                continue
            try:
                result = sweep_one(host, bundle, runtime, work, folder, name, path, number)
            finally:
                server.terminate()
                server.wait()
            print(result[1])
            sys.stdout.flush()
            if result[0] == "ok":
                fits += 1
            elif result[0] == "fail":
                misfits += 1
            else:
                skipped += 1
    print(f"{fits} at their own size, {misfits} not, {skipped} without an editor or not loadable")
    return 1 if misfits else 0


def sweep_one(host, bundle, runtime, work, folder, name, path, number):
    env = dict(os.environ, VST_PATH=folder, HOME=work, DISPLAY=f":{number}")
    alone = os.path.join(work, "alone.png")
    code, last = editor(host, path, alone, env)
    if code != 0:
        return ("skip", f"skip  {name}: {last[0]}")
    w, h, _ = read_png(alone)
    description = {"settings": {"unique_id": "TLsw", "panel": {"width": w + 40, "height": h + STRIP + 40}},
                   "main": {"name": "Sweep", "outputs": ["Out"],
                            "modules": [{"id": "fx", "type": "VST Plugin", "vst": {"plugin": name}}]}}
    project = os.path.join(work, "p.json")
    with open(project, "w") as f:
        json.dump(description, f)
    hosted_so = os.path.join(work, "hosted.so")
    subprocess.run([bundle, project, "-o", hosted_so, "--runtime", runtime], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    hosted = os.path.join(work, "hosted.png")
    code, last = editor(host, hosted_so, hosted, env)
    if code != 0:
        return ("fail", f"FAIL  {name}: hosted editor: {last[0]}")
    empty = dict(description, main={"name": "Sweep", "outputs": ["Out"], "modules": []})
    with open(project, "w") as f:
        json.dump(empty, f)
    empty_so = os.path.join(work, "empty.so")
    subprocess.run([bundle, project, "-o", empty_so, "--runtime", runtime], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    bare = os.path.join(work, "empty.png")
    code, last = editor(host, empty_so, bare, env)
    if code != 0:
        return ("skip", f"skip  {name}: empty panel: {last[0]}")
    hw, hh, rows = read_png(hosted)
    bw, bh, bare_rows = read_png(bare)
    if (hw, hh) != (bw, bh):
        return ("fail", f"FAIL  {name}: hosted panel {hw} x {hh}, empty panel {bw} x {bh}")
    xs = [x for y in range(STRIP, hh) for x in range(hw) if rows[y][x] != bare_rows[y][x]]
    ys = [y - STRIP for y in range(STRIP, hh) if rows[y] != bare_rows[y]]
    box = (max(xs) + 1, max(ys) + 1) if xs else (0, 0)
    if box[0] <= w and box[1] <= h and box[0] >= w - 2 and box[1] >= h - 2:
        return ("ok", f"ok    {name}: {w} x {h}")
    # Beyond the largest view (1000 pixels) the editor keeps its size in a scrolling window.
    if (w > LARGEST_VIEW or h > LARGEST_VIEW) and box[0] == min(w, LARGEST_VIEW) + (SCROLL_BAR if h > LARGEST_VIEW else 0):
        return ("ok", f"ok    {name}: {w} x {h}, scrolled in a {box[0]} x {box[1]} window")
    return ("fail", f"FAIL  {name}: alone {w} x {h}, hosted shows {box[0]} x {box[1]}")


if __name__ == "__main__":
    sys.exit(main())
