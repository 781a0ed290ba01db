#!/usr/bin/env python3
"""Side-by-side speed of TessaLoom's "Soundfont Player" and FluidSynth on one song.

Plays a Standard MIDI File on Debian's General MIDI bank (timgm6mb-soundfont) at 48 kHz:
TessaLoom through examples/gm-player.json with the song embedded in place of the example's own
(compiled, bundled, and rendered by tessaloom-host, whose "MIDI Player" plays the song into the
16 channel containers), FluidSynth with `fluidsynth -ni -F out.wav -r 48000`. Prints CPU
seconds (user + system of the rendering process) per second of audio, the minimum of several
runs, and the ratio TessaLoom / FluidSynth. Run by hand, not in CI:

    python3 bench/peers/soundfont.py --build build [--runs 3] [--midi SONG.mid]

The default song is keep_on_rolling.mid of Debian's openttd-openmsx. Each channel's container
gets the song's first program (and bank) of that channel on its player's "Bank" and "Patch"
pins. FluidSynth plays the song with its reverb and chorus on (its defaults) and once with both
off (-R 0 -C 0).
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RATE = 48000
BANK = "/usr/share/sounds/sf2/TimGM6mb.sf2"
SONG = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid"


def read_vlq(data, pos):
    value = 0
    for _ in range(4):
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            break
    return value, pos


def song_notes(path, programs=None):
    """(key, start s, length s, velocity) of every note of a Standard MIDI File; `programs`, when
    given, receives each channel's first (bank, program)."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise SystemExit(path + ": not a Standard MIDI File")
    tracks = int.from_bytes(data[10:12], "big")
    division = int.from_bytes(data[12:14], "big")
    if division & 0x8000:
        raise SystemExit(path + ": time-code timing is not handled here")
    events = []  # (tick, order, kind, a, b, c)
    pos = 8 + int.from_bytes(data[4:8], "big")
    order = 0
    for _ in range(tracks):
        if data[pos:pos + 4] != b"MTrk":
            break
        end = pos + 8 + int.from_bytes(data[pos + 4:pos + 8], "big")
        pos += 8
        tick, status = 0, 0
        while pos < end:
            delta, pos = read_vlq(data, pos)
            tick += delta
            if data[pos] & 0x80:
                status = data[pos]
                pos += 1
            if status == 0xFF:
                kind = data[pos]
                length, pos = read_vlq(data, pos + 1)
                if kind == 0x51:
                    events.append((tick, order, "tempo", int.from_bytes(data[pos:pos + 3], "big"), 0, 0))
                pos += length
            elif status in (0xF0, 0xF7):
                length, pos = read_vlq(data, pos)
                pos += length
            else:
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                a, b = data[pos], data[pos + 1] if size == 2 else 0
                pos += size
                kind = status & 0xF0
                if kind == 0xC0 and programs is not None and (status & 15) not in programs:
                    programs[status & 15] = (128 if status & 15 == 9 else 0, a)
                if kind == 0x90 and b > 0:
                    events.append((tick, order, "on", status & 15, a, b))
                elif kind == 0x80 or (kind == 0x90 and b == 0):
                    events.append((tick, order, "off", status & 15, a, 0))
            order += 1
        pos = end
    events.sort()
    seconds, last_tick, tempo = 0.0, 0, 500000
    held, notes = {}, []
    for tick, _, kind, a, b, c in events:
        seconds += (tick - last_tick) * tempo / 1e6 / division
        last_tick = tick
        if kind == "tempo":
            tempo = a
        elif kind == "on":
            held.setdefault((a, b), []).append((seconds, c))
        elif held.get((a, b)):
            start, velocity = held[(a, b)].pop(0)
            notes.append((b, start, max(seconds - start, 0.001), velocity))
    return notes


def song_description(song, programs):
    """examples/gm-player.json with `song` embedded as its MIDI file and each channel's
    container on the song's program of that channel."""
    with open(os.path.join(ROOT, "examples", "gm-player.json")) as f:
        text = "".join(line for line in f if not line.lstrip().startswith("//"))
    d = json.loads(text)
    for e in d["embedded_files"]:
        if e["name"].endswith(".mid"):
            e["path"] = song
        else:
            e["path"] = os.path.join(ROOT, "examples", e["path"]) if not os.path.isabs(e["path"]) else e["path"]
    for m in d["main"]["modules"]:
        if "container" not in m:
            continue
        channel = int(m["id"][2:]) - 1
        bank, program = programs.get(channel, (128 if channel == 9 else 0, 0))
        for inner in m["container"]["modules"]:
            if inner.get("type") == "Soundfont Player":
                inner["pins"]["Bank"], inner["pins"]["Patch"] = str(bank), str(program)
    return d


def cpu_of(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise SystemExit(" ".join(cmd[:3]) + " failed: " + done.stderr.decode(errors="replace")[-400:])
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--midi", default=SONG)
    args = parser.parse_args()
    for need in (BANK, args.midi):
        if not os.path.exists(need):
            raise SystemExit(need + " is missing (Debian timgm6mb-soundfont, openttd-openmsx)")
    programs = {}
    notes = song_notes(args.midi, programs)
    seconds = max(start + length for _, start, length, _ in notes) + 1.0
    print("%s: %d notes, %.1f s of audio at %d Hz" % (os.path.basename(args.midi), len(notes), seconds, RATE))

    work = tempfile.mkdtemp(prefix="tl-sf-bench-")
    build = os.path.abspath(args.build)
    project, plugin = os.path.join(work, "gm.tlp"), os.path.join(work, "gm.so")
    description = os.path.join(work, "gm.json")
    with open(description, "w") as f:
        json.dump(song_description(os.path.abspath(args.midi), programs), f)
    subprocess.run([os.path.join(build, "tessaloom-project"), "build", description, "-o", project], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "tessaloom-bundle"), project, "-o", plugin, "--runtime",
                    os.path.join(build, "tessaloom.so")], check=True, stdout=subprocess.DEVNULL)
    ours_cmd = [os.path.join(build, "tessaloom-host"), "render", plugin, "--rate", str(RATE), "--seconds",
                "%.3f" % seconds, "--block", "512", "--out", os.path.join(work, "tl.wav")]
    fluid_cmd = ["fluidsynth", "-ni", "-q", "-F", os.path.join(work, "fs.wav"), "-r", str(RATE), BANK, args.midi]
    fluid_dry = fluid_cmd[:3] + ["-R", "0", "-C", "0"] + fluid_cmd[3:]

    ours = min(cpu_of(ours_cmd) for _ in range(args.runs)) / seconds
    print("TessaLoom Soundfont Player      %.4f CPU s per s of audio" % ours)
    for label, cmd in (("FluidSynth", fluid_cmd), ("FluidSynth, no reverb/chorus", fluid_dry)):
        try:
            theirs = min(cpu_of(cmd) for _ in range(args.runs)) / seconds
        except FileNotFoundError:
            print("fluidsynth is not installed")
            return
        print("%-31s %.4f CPU s per s of audio   ratio TessaLoom / it %.2fx" % (label, theirs, ours / theirs))


if __name__ == "__main__":
    sys.exit(main())
