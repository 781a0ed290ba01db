#!/usr/bin/env python3
"""Side-by-side speed of TessaLoom's "Soundfont Player" and FluidSynth on one song.

Plays a Standard MIDI File on Debian's General MIDI bank (timgm6mb-soundfont) at 48 kHz:
TessaLoom through examples/gm-player.json with the song embedded in place of the example's own
(compiled, bundled, and rendered by tessaloom-host, whose "MIDI Player" plays the song into the
16 channel containers), FluidSynth with `fluidsynth -ni -F out.wav -r 48000`. Prints CPU
seconds (user + system of the rendering process) per second of audio, the minimum of several
runs, and the ratio TessaLoom / FluidSynth. Both render at 64-sample blocks, and TessaLoom
renders as many seconds as FluidSynth does (which plays on past the song's last note until
its voices die away). Run by hand, not in CI:

    python3 bench/peers/soundfont.py --build build [--runs 7] [--midi SONG.mid]

Every round plays the song and an empty song in each engine in turn ("net" is the song less
the empty song: the bank's loading and the engine's start drop out), and the peak resident
memory of each engine's render of the song is the minimum over the rounds.

The default song is keep_on_rolling.mid of Debian's openttd-openmsx. Each channel's container
gets the song's first program (and bank) of that channel on its player's "Bank" and "Patch"
pins. FluidSynth plays the song with its reverb and chorus on (its defaults) and once with both
off (-R 0 -C 0).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402  (CPU and memory of a render, interleaved rounds)
ROOT = os.path.dirname(os.path.dirname(HERE))
RATE = 48000
BANK = "/usr/share/sounds/sf2/TimGM6mb.sf2"
SONG = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid"
# The host block: 64 samples, FluidSynth's own period when it renders to a file.
BLOCK = 64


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


def write_empty_song(path):
    """A Standard MIDI File of one track that ends at once."""
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") +
                (480).to_bytes(2, "big"))
        f.write(b"MTrk" + (4).to_bytes(4, "big") + bytes([0, 0xFF, 0x2F, 0]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=7, help="rounds; the minimum counts")
    parser.add_argument("--midi", default=SONG)
    args = parser.parse_args()
    for need in (BANK, args.midi):
        if not os.path.exists(need):
            raise SystemExit(need + " is missing (Debian timgm6mb-soundfont, openttd-openmsx)")
    if not shutil.which("fluidsynth"):
        raise SystemExit("fluidsynth is not installed")
    programs = {}
    notes = song_notes(args.midi, programs)
    seconds = max(start + length for _, start, length, _ in notes) + 1.0
    print("%s: %d notes, %.1f s to the last note-off, at %d Hz" % (os.path.basename(args.midi), len(notes), seconds, RATE))

    work = tempfile.mkdtemp(prefix="tl-sf-bench-")
    build = os.path.abspath(args.build)
    empty_song = os.path.join(work, "empty.mid")
    write_empty_song(empty_song)

    def plugin_of(song, name):
        project, plugin = os.path.join(work, name + ".tlp"), os.path.join(work, name + ".so")
        description = os.path.join(work, name + ".json")
        with open(description, "w") as f:
            json.dump(song_description(os.path.abspath(song), programs), f)
        subprocess.run([os.path.join(build, "tessaloom-project"), "build", description, "-o", project], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "tessaloom-bundle"), project, "-o", plugin, "--runtime",
                        os.path.join(build, "tessaloom.so")], check=True, stdout=subprocess.DEVNULL)
        return plugin

    def ours(plugin, length):
        out = os.path.join(work, "tl.wav")
        return [os.path.join(build, "tessaloom-host"), "render", plugin, "--rate", str(RATE), "--seconds",
                "%.3f" % length, "--block", str(BLOCK), "--out", out], out

    def fluid(song, dry):
        out = os.path.join(work, "fs.wav")
        return ["fluidsynth", "-ni", "-q", "-F", out, "-r", str(RATE)] + (["-R", "0", "-C", "0"] if dry else []) + \
            [BANK, song], out

    # FluidSynth renders until its player has finished and its voices have died away, some
    # seconds past the song's last note-off: one render first gives that length, and TessaLoom
    # renders as long, so both engines play the same seconds and every figure is divided by the
    # seconds its own render wrote.
    labels = {"ours": "TessaLoom Soundfont Player", "fluid": "FluidSynth", "dry": "FluidSynth, no reverb/chorus"}
    lengths = {}
    for key, dry in (("fluid", False), ("dry", True)):
        cmd, out = fluid(args.midi, dry)
        runner.run(cmd, work, out, runner.Expect())
        lengths[key] = runner.read_wav(out)[1]
    lengths["ours"] = max(lengths.values())
    seconds = lengths["ours"] / float(RATE)
    print("FluidSynth renders %.1f s (%.1f s without reverb and chorus); TessaLoom renders %.1f s"
          % (lengths["fluid"] / float(RATE), lengths["dry"] / float(RATE), seconds))

    # Every round: each engine's song and its empty song (the bank loaded, nothing played), in
    # turn (bench/peers/runner.py), each render checked for its length and for sound (the
    # song) or silence (the empty song); peak memory is the minimum over the rounds.
    rounds = runner.Rounds(memory=True)
    song_plugin, empty_plugin = plugin_of(args.midi, "gm"), plugin_of(empty_song, "gm-empty")
    jobs = [(("ours", "song"), ours(song_plugin, seconds), runner.Expect(lengths["ours"])),
            (("ours", "empty"), ours(empty_plugin, 0.01), runner.Expect(480, sound=False))]
    for key, dry in (("fluid", False), ("dry", True)):
        jobs += [((key, "song"), fluid(args.midi, dry), runner.Expect(lengths[key])),
                 ((key, "empty"), fluid(empty_song, dry), runner.Expect(sound=False))]
    for key, (cmd, out), expect in jobs:
        rounds.add(key, cmd, work, out, expect)
    rounds.go(args.runs)

    print("CPU seconds per second of audio (minimum of %d rounds): whole render, and net of the same"
          " engine with the bank loaded and an empty song; peak resident memory of the song's render:"
          % args.runs)
    got = {}
    for key in ("ours", "fluid", "dry"):
        song, empty = rounds.get((key, "song")), rounds.get((key, "empty"))
        if song is None or empty is None:
            print("%-31s not measured" % labels[key])
            continue
        own = lengths[key] / float(RATE)
        got[key] = (song.cpu / own, (song.cpu - empty.cpu) / own, song.rss_kb)
        memory = "%.1f MB" % (song.rss_kb / 1024.0) if song.rss_kb is not None else "-"
        print("%-31s whole %.4f   net %.4f   peak %s" % (labels[key], got[key][0], got[key][1], memory))
    if "ours" in got:
        for key in ("fluid", "dry"):
            if key in got:
                w, n, m = got[key]
                memory = ("   memory %.2fx" % (got["ours"][2] / m)) if m and got["ours"][2] else ""
                print("TessaLoom / %-20s whole %.2fx   net %.2fx%s" % (labels[key], got["ours"][0] / w,
                                                                       got["ours"][1] / n if n > 0 else 0.0, memory))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
