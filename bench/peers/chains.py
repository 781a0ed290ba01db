#!/usr/bin/env python3
"""Cost per module of a chain of gain stages: TessaLoom against Pure Data, scsynth and Csound.

Every engine renders a stereo signal through N gain stages per channel (TessaLoom "Level
Adj", Pure Data `*~`, a scsynth `*` BinaryOpUGen, a Csound `a = a * k` line) for
SECONDS of 48 kHz audio, at each host block size the engine lets us choose (TessaLoom's host
block, scsynth's -z block, Csound's ksmps; Pure Data always runs 64-sample blocks). The cost
of the same engine with no stage (N = 0) is subtracted, so the figure is the stages' own CPU
time, divided by the 2N modules and by the seconds of audio. Minimum of several runs, which go
round the engines in turn (every engine's chain and empty chain once a round). The
gain is GAIN (default 0.9995) rather than 1, since an engine may pass a multiplication by 1
through without doing it (scsynth does), which would measure nothing. Run by hand, not in CI:

    python3 bench/peers/chains.py --build build [--runs 7] [--sizes 1,20,200,2000]
        [--blocks 64,512,1024] [--seconds 20] [--gain 0.9995] [--engines TessaLoom,scsynth]

Each cell shows the whole figure (the chain's render) and the net one (less the engine's
empty chain), and below it the peak memory each module adds (the render's maximum resident
memory less the empty chain's, per module). Every round runs every engine's chain and empty
chain once, engine after engine (bench/peers/runner.py), so drift falls on all of them alike.

With --load, every engine renders only 0.01 s, 15 rounds and long chains by default (500 and
4,000 stages per channel), and the cell gives CPU milliseconds: the whole render, and the cost
of loading the chain, starting it and taking it down again beyond the empty chain's. A net
load below the timer's resolution reads "unresolved", and then no ratio is named: that peer
may be the cheapest, so the ratio is not handed to the next one. With
--run-only, each figure is the difference between the SECONDS render and a 0.01 s render of
the same chain, so loading and unloading drop out and what is left is the run loop. With
--start, a fresh process of each engine starts, renders 0.01 s and exits: an empty TessaLoom
plug-in (no modules) against each peer's empty chain, CPU and wall milliseconds and peak memory.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402  (Pd, SynthDef and OSC writers)
import runner  # noqa: E402  (CPU and memory of a render, interleaved rounds)

RATE = 48000


GAIN = 0.9995


def tessaloom_chain(n, channels=2):
    # Each channel's source is a sine "Oscillator" in the project (220 and 440 Hz, at 1 V per
    # octave with 5 V = 440 Hz), as the peers' are oscillators of their own: no input file is
    # read, whose memory would cost a render more than a short chain does.
    modules, lines = [], []
    sides = (("Left", 4.0), ("Right", 5.0))[:channels]
    for side, volts in sides:
        src = "osc%s:Audio Out" % side
        modules.append({"id": "osc" + side, "type": "Oscillator", "pins": {"Pitch": "%r" % volts, "Waveform": "Sine"}})
        for i in range(n):
            mid = "%s%d" % (side[0].lower(), i)
            modules.append({"id": mid, "type": "Level Adj", "pins": {"Input 2": "%r" % (GAIN * 10.0)}})
            lines.append({"from": src, "to": mid + ":Input 1"})
            src = mid + ":Output"
        lines.append({"from": src, "to": "io:" + side})
    return {"settings": {"unique_id": "TLch"},
            "main": {"name": "chain", "inputs": [s for s, _ in sides], "outputs": [s for s, _ in sides],
                     "modules": modules, "lines": lines}}


def pd_chain(n, seconds, wav_name, channels=2):
    p = generate.PdPatch()
    out = generate.pd_recorder(p, channels, seconds)
    for channel in range(channels):
        src = p.obj("osc~ %d" % (220 * (channel + 1)))
        for _ in range(n):
            g = p.obj("*~ %r" % GAIN)
            p.connect(src, 0, g, 0)
            src = g
        p.connect(src, 0, out, channel)
    generate.pd_record_and_quit(p, out, wav_name, seconds, channels)
    return p.text()


def sc_chain(n, seconds, channels=2):
    d = generate.SynthDef("tl_chain")
    outs = []
    for channel in range(channels):
        s = d.ugen("SinOsc", [220.0 * (channel + 1), 0.0])
        for _ in range(n):
            s = d.ugen("BinaryOpUGen", [s, GAIN], special=2)  # *
        outs.append(s)
    d.ugen("Out", [0.0] + outs, outputs=0)
    return (generate.osc_bundle(0.0, [generate.osc_message("/d_recv", d.binary())]) +
            generate.osc_bundle(0.0, [generate.osc_message("/s_new", d.name, 1000, 0, 0)]) +
            generate.osc_bundle(float(seconds), [generate.osc_message("/c_set", 0, 0)]))


def csound_chain(n, seconds, ksmps, channels=2):
    body = []
    names = ("al", "ar")[:channels]
    for channel, name in enumerate(names):
        body.append("  %s oscili 0.5, %d" % (name, 220 * (channel + 1)))
        body += ["  %s = %s * %r" % (name, name, GAIN)] * n
    return """<CsoundSynthesizer>
<CsOptions>
-d -m0 --nodisplays -W -f
</CsOptions>
<CsInstruments>
sr = %d
ksmps = %d
nchnls = %d
0dbfs = 1
instr 1
%s
  out %s
endin
</CsInstruments>
<CsScore>
i1 0 %g
</CsScore>
</CsoundSynthesizer>
""" % (RATE, ksmps, channels, "\n".join(body), ", ".join(names), seconds)


# The length of a render that measures little beyond loading and unloading.
SHORT = 0.01


def expect(seconds, block, sound=True):
    """What a render of `seconds` must write: that many frames (an engine may round up to its
    block, Csound to its output buffer of 1,024 frames) and sound, since every chain carries a
    sine."""
    return runner.Expect(int(round(seconds * RATE)), sound=sound, slack=max(2 * block, 1024))


def empty_plugin():
    """A TessaLoom project without modules: the host's input passes to its output."""
    return {"settings": {"unique_id": "TLem"},
            "main": {"name": "empty", "inputs": ["Left", "Right"], "outputs": ["Left", "Right"],
                     "modules": [], "lines": [{"from": "io:Left", "to": "io:Left"},
                                              {"from": "io:Right", "to": "io:Right"}]}}


def command(engine, n, block, work, build, seconds, description=None, channels=2):
    """(command, output file) of one render of the chain of n stages on each of `channels`
    channels. Raises runner.RunFailed when the engine is not installed or the plug-in cannot
    be made. `description` replaces TessaLoom's chain."""
    tag = "%s-%d-%d-%g-%d" % (engine.replace(" ", "").lower(), n, block, seconds, channels)
    out = os.path.join(work, tag + ".wav")
    if engine == "TessaLoom":
        desc = os.path.join(work, tag + ".json")
        with open(desc, "w") as f:
            json.dump(description or tessaloom_chain(n, channels), f)
        plugin = os.path.join(work, tag + ".so")
        import subprocess
        if subprocess.run([os.path.join(build, "tessaloom-bundle"), desc, "-o", plugin, "--runtime",
                           os.path.join(build, "tessaloom.so")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            raise runner.RunFailed("the bundle tool could not make %s" % plugin)
        return [os.path.join(build, "tessaloom-host"), "render", plugin,
                "--out", out, "--rate", str(RATE), "--seconds", str(seconds), "--block", str(block)], out
    if engine == "Pure Data":
        if not shutil.which("pd"):
            raise runner.RunFailed("pd is not installed (leave the engine out with --engines)")
        patch = os.path.join(work, tag + ".pd")
        with open(patch, "w") as f:
            f.write(pd_chain(n, seconds, tag + ".wav", channels))
        return ["pd", "-r", str(RATE), "-batch", "-nosound", "-nomidi", "-open", patch], out
    if engine == "scsynth":
        if not shutil.which("scsynth"):
            raise runner.RunFailed("scsynth is not installed (leave the engine out with --engines)")
        score = os.path.join(work, tag + ".osc")
        with open(score, "wb") as f:
            f.write(sc_chain(n, seconds, channels))
        return ["scsynth", "-z", str(block), "-N", score, "_", out, str(RATE), "WAV", "float", "-o", str(channels), "-i", "0"], out
    if not shutil.which("csound"):
        raise runner.RunFailed("csound is not installed (leave the engine out with --engines)")
    csd = os.path.join(work, tag + ".csd")
    with open(csd, "w") as f:
        f.write(csound_chain(n, seconds, block, channels))
    return ["csound", "-o", out, csd], out


ENGINES = ("TessaLoom", "Pure Data", "scsynth", "Csound")


def main():
    global GAIN
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=None,
                    help="rounds; the minimum counts (default 7, 15 with --load and --start)")
    ap.add_argument("--sizes", default=None, help="stages per channel (default 1,20,200,2000; 500,4000 with --load)")
    ap.add_argument("--blocks", default="64",
                    help="host block sizes; Pure Data runs 64-sample blocks only, so with it every size is 64")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--gain", type=float, default=GAIN)
    ap.add_argument("--load", action="store_true", help="measure load and unload (renders 0.01 s)")
    ap.add_argument("--start", action="store_true",
                    help="start, render 0.01 s and exit: an empty TessaLoom plug-in against each engine's empty patch")
    ap.add_argument("--engines", default=",".join(ENGINES), help="the engines to run, comma-separated")
    ap.add_argument("--run-only", action="store_true",
                    help="subtract a 0.01 s render of the same chain: the run loop without load and unload")
    a = ap.parse_args()
    if a.load or a.start:
        a.seconds = SHORT
        a.run_only = False
    if a.runs is None:
        a.runs = 15 if (a.load or a.start) else 7
    if a.sizes is None:
        a.sizes = "500,4000" if a.load else "1,20,200,2000"
    GAIN = a.gain
    build = os.path.abspath(a.build)
    sizes = [int(s) for s in a.sizes.split(",")]
    blocks = [int(b) for b in a.blocks.split(",")]
    work = tempfile.mkdtemp(prefix="tl-chains-")
    engines = [e for e in ENGINES if e in a.engines.split(",")]
    if "Pure Data" in engines and any(b != 64 for b in blocks):
        sys.exit("chains.py: Pure Data runs 64-sample blocks only; with it every engine runs --blocks 64")

    if a.start:
        start_table(engines, blocks[0], work, build, a.runs)
        shutil.rmtree(work, ignore_errors=True)
        return

    def figures(n, block):
        """Per engine: (whole, net) CPU seconds and the peak memory growth in KB, from
        rounds that go through every engine's chain and empty chain in turn."""
        lengths = [a.seconds, SHORT] if a.run_only else [a.seconds]
        rounds = runner.Rounds()
        for engine in engines:
            for size in (0, n):
                for seconds in lengths:
                    job = command(engine, size, block, work, build, seconds)
                    rounds.add((engine, size, seconds), job[0], work, job[1], expect(seconds, block))
        rounds.go(a.runs)
        out = {}
        for engine in engines:
            got = [rounds.get((engine, size, seconds)) for size in (0, n) for seconds in lengths]
            if not got or any(v is None for v in got):
                continue
            if a.run_only:
                base, base_short, chain, chain_short = got
                whole = chain.cpu - chain_short.cpu
                net = whole - (base.cpu - base_short.cpu)
            else:
                base, chain = got
                whole, net = chain.cpu, chain.cpu - base.cpu
            rss = chain.rss_kb - base.rss_kb if chain.rss_kb is not None and base.rss_kb is not None else None
            out[engine] = (whole, net, rss)
        return out

    if a.load:
        print("CPU milliseconds to load, start, run %g s of and unload the chain (%d Hz, minimum of %d"
              " rounds): whole render / net of the engine's empty chain. A net figure within the"
              " timer's resolution is shown as unresolved, and then the row names no ratio." % (a.seconds, RATE, a.runs))
    elif a.run_only:
        print("CPU seconds per module per second of audio, run loop only (%g s at %d Hz less %g s,"
              " minimum of %d rounds): whole / net of the engine's empty chain." % (a.seconds, RATE, SHORT, a.runs))
    else:
        print("CPU seconds per module per second of audio (%g s at %d Hz, minimum of %d rounds):"
              " whole render / net of the engine's empty chain." % (a.seconds, RATE, a.runs))
    print("Peak memory: KB per module the chain's render takes beyond the empty chain's.")
    print("  %-6s %-8s %23s %23s %23s %23s %8s" % ("block", "stages", "TessaLoom", "Pure Data", "scsynth", "Csound",
                                                  "TL/best"))
    for block in blocks:
        for n in sizes:
            got = figures(n, block)
            row, memory = {}, {}
            for engine, (whole, net, rss) in got.items():
                seconds = a.seconds - SHORT if a.run_only else a.seconds
                # getrusage counts in microseconds; a net figure of less than a few of them, or
                # not above zero, is not a figure.
                resolved = net > RESOLVED
                if a.load:
                    row[engine] = (whole * 1000, net * 1000 if resolved else None)
                else:
                    row[engine] = (whole / (2 * n) / seconds, net / (2 * n) / seconds if resolved else None)
                if rss is not None:
                    # The minimum peak over the rounds; a growth not above zero is within the
                    # page-sized spread of the peaks, not a module's memory.
                    memory[engine] = rss / (2.0 * n) if rss > 0 else None
            # The best peer is the cheapest of all of them: a peer whose net cost is below the
            # timer's resolution may well be it, so then no ratio is named (it is not handed to
            # the next peer).
            peers = {e: v[1] for e, v in row.items() if e != "TessaLoom"}
            unresolved = [e for e, v in peers.items() if v is None]
            mine = row.get("TessaLoom", (None, None))[1]
            if not peers or "TessaLoom" not in row:
                ratio = "-"
            elif unresolved:
                ratio = "unres:" + ",".join(unresolved)
            elif mine is None:
                ratio = "unres:TL"
            else:
                ratio = "%.2f" % (mine / min(peers.values()))
            shown = "%.2f" if a.load else "%.2e"

            def cell(e):
                if e not in row:
                    return "%23s" % "-"
                whole, net = row[e]
                return "%23s" % ((shown % whole) + " / " + (shown % net if net is not None else "unresolved"))
            print("  %-6d %-8d %s %8s" % (block, n, " ".join(cell(e) for e in ENGINES), ratio))
            print("  %-6s %-8s %s" % ("", "KB/mod", " ".join(
                "%23s" % (("%.2f" % memory[e] if memory[e] is not None else "unresolved") if e in memory else "-")
                for e in ENGINES)))
            sys.stdout.flush()
    shutil.rmtree(work, ignore_errors=True)


# CPU seconds below which a load's net figure is not resolved (a few getrusage ticks).
RESOLVED = 50e-6


def start_table(engines, block, work, build, runs):
    """Whole CPU and wall time of a fresh process that starts, renders 0.01 s and exits."""
    rounds = runner.Rounds()
    for engine in engines:
        job = command(engine, 0, block, work, build, SHORT,
                      description=empty_plugin() if engine == "TessaLoom" else None)
        # The empty plug-in passes the host's input, and there is none: silence is right there.
        rounds.add(engine, job[0], work, job[1], expect(SHORT, block, None if engine == "TessaLoom" else True))
    rounds.go(runs)
    print("Start, render %g s and exit (an empty TessaLoom plug-in, the peers' empty chains), minimum of"
          " %d rounds:" % (SHORT, runs))
    print("  %-10s %12s %12s %12s" % ("engine", "CPU ms", "wall ms", "peak MB"))
    got = {e: rounds.get(e) for e in engines if rounds.get(e) is not None}
    for e, r in got.items():
        print("  %-10s %12.2f %12.2f %12s" % (e, r.cpu * 1000, r.wall * 1000,
                                             "%.1f" % (r.rss_kb / 1024.0) if r.rss_kb is not None else "-"))
    if "TessaLoom" in got and "Pure Data" in got:
        print("  TessaLoom / Pure Data: CPU %.2f, wall %.2f" % (got["TessaLoom"].cpu / got["Pure Data"].cpu,
                                                               got["TessaLoom"].wall / got["Pure Data"].wall))


if __name__ == "__main__":
    try:
        main()
    except runner.RunFailed as e:
        sys.exit("chains.py: %s" % e)
