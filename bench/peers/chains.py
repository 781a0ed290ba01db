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

    python3 bench/peers/chains.py --build build [--runs 3] [--sizes 1,20,200,2000]
        [--blocks 64,512,1024] [--seconds 20] [--gain 0.9995] [--engines TessaLoom,scsynth]

With --load, every engine renders only a few blocks (0.01 s), and the table gives the CPU
milliseconds of that render beyond the empty chain's: the cost of loading the chain, starting
it and taking it down again in a fresh process. With --run-only, each figure is the difference
between the SECONDS render and a 0.01 s render of the same chain, so loading and unloading
drop out and what is left is the run loop (Pure Data, which writes no file for so short a
render, is left out).
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare  # noqa: E402  (cpu measurement)
import generate  # noqa: E402  (Pd, SynthDef and OSC writers)

RATE = 48000


GAIN = 0.9995


def tessaloom_chain(n):
    # Each channel's source is a sine "Oscillator" in the project (220 and 440 Hz, at 1 V per
    # octave with 5 V = 440 Hz), as the peers' are oscillators of their own: no input file is
    # read, whose memory would cost a render more than a short chain does.
    modules, lines = [], []
    for side, volts in (("Left", 4.0), ("Right", 5.0)):
        src = "osc%s:Audio Out" % side
        modules.append({"id": "osc" + side, "type": "Oscillator", "pins": {"Pitch": "%r" % volts, "Waveform": "Sine"}})
        for i in range(n):
            mid = "%s%d" % (side[0].lower(), i)
            modules.append({"id": mid, "type": "Level Adj", "pins": {"Input 2": "%r" % (GAIN * 10.0)}})
            lines.append({"from": src, "to": mid + ":Input 1"})
            src = mid + ":Output"
        lines.append({"from": src, "to": "io:" + side})
    return {"settings": {"unique_id": "TLch"},
            "main": {"name": "chain", "inputs": ["Left", "Right"], "outputs": ["Left", "Right"],
                     "modules": modules, "lines": lines}}


def pd_chain(n, seconds, wav_name):
    p = generate.PdPatch()
    out = p.obj("writesf~ 2")
    for channel in range(2):
        src = p.obj("osc~ %d" % (220 * (channel + 1)))
        for _ in range(n):
            g = p.obj("*~ %r" % GAIN)
            p.connect(src, 0, g, 0)
            src = g
        p.connect(src, 0, out, channel)
    generate.pd_record_and_quit(p, out, wav_name, seconds)
    return p.text()


def sc_chain(n, seconds):
    d = generate.SynthDef("tl_chain")
    outs = []
    for channel in range(2):
        s = d.ugen("SinOsc", [220.0 * (channel + 1), 0.0])
        for _ in range(n):
            s = d.ugen("BinaryOpUGen", [s, GAIN], special=2)  # *
        outs.append(s)
    d.ugen("Out", [0.0, outs[0], outs[1]], outputs=0)
    return (generate.osc_bundle(0.0, [generate.osc_message("/d_recv", d.binary())]) +
            generate.osc_bundle(0.0, [generate.osc_message("/s_new", d.name, 1000, 0, 0)]) +
            generate.osc_bundle(float(seconds), [generate.osc_message("/c_set", 0, 0)]))


def csound_chain(n, seconds, ksmps):
    body = []
    for channel, name in enumerate(("al", "ar")):
        body.append("  %s oscili 0.5, %d" % (name, 220 * (channel + 1)))
        body += ["  %s = %s * %r" % (name, name, GAIN)] * n
    return """<CsoundSynthesizer>
<CsOptions>
-d -m0 --nodisplays -W -f
</CsOptions>
<CsInstruments>
sr = %d
ksmps = %d
nchnls = 2
0dbfs = 1
instr 1
%s
  outs al, ar
endin
</CsInstruments>
<CsScore>
i1 0 %g
</CsScore>
</CsoundSynthesizer>
""" % (RATE, ksmps, "\n".join(body), seconds)


# The length of a render that measures little beyond loading and unloading.
SHORT = 0.01


def measure(engine, n, block, work, build, runs, seconds):
    """CPU seconds of one render (minimum of runs), or None."""
    tag = "%s-%d-%d" % (engine.replace(" ", "").lower(), n, block)
    if engine == "TessaLoom":
        desc = os.path.join(work, tag + ".json")
        with open(desc, "w") as f:
            json.dump(tessaloom_chain(n), f)
        plugin = os.path.join(work, tag + ".so")
        import subprocess
        if subprocess.run([os.path.join(build, "tessaloom-bundle"), desc, "-o", plugin, "--runtime",
                           os.path.join(build, "tessaloom.so")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return None
        out = os.path.join(work, tag + ".wav")
        cmd = [os.path.join(build, "tessaloom-host"), "render", plugin,
               "--out", out, "--rate", str(RATE), "--seconds", str(seconds), "--block", str(block)]
    elif engine == "Pure Data":
        if not shutil.which("pd"):
            return None
        patch = os.path.join(work, tag + ".pd")
        with open(patch, "w") as f:
            f.write(pd_chain(n, seconds, tag + ".wav"))
        out = os.path.join(work, tag + ".wav")
        cmd = ["pd", "-r", str(RATE), "-batch", "-nosound", "-nomidi", "-open", patch]
    elif engine == "scsynth":
        if not shutil.which("scsynth"):
            return None
        score = os.path.join(work, tag + ".osc")
        with open(score, "wb") as f:
            f.write(sc_chain(n, seconds))
        out = os.path.join(work, tag + ".wav")
        cmd = ["scsynth", "-z", str(block), "-N", score, "_", out, str(RATE), "WAV", "float", "-o", "2", "-i", "0"]
    else:
        if not shutil.which("csound"):
            return None
        csd = os.path.join(work, tag + ".csd")
        with open(csd, "w") as f:
            f.write(csound_chain(n, seconds, block))
        out = os.path.join(work, tag + ".wav")
        cmd = ["csound", "-o", out, csd]
    value, _ = compare.best_of(cmd, work, runs, out)
    return value


def main():
    global GAIN
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sizes", default="1,20,200,2000")
    ap.add_argument("--blocks", default="64,512,1024")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--gain", type=float, default=GAIN)
    ap.add_argument("--load", action="store_true", help="measure load and unload (renders 0.01 s)")
    ap.add_argument("--engines", default="TessaLoom,Pure Data,scsynth,Csound",
                    help="the engines to run, comma-separated")
    ap.add_argument("--run-only", action="store_true",
                    help="subtract a 0.01 s render of the same chain: the run loop without load and unload")
    a = ap.parse_args()
    if a.load:
        a.seconds = SHORT
        a.run_only = False
    GAIN = a.gain
    build = os.path.abspath(a.build)
    sizes = [int(s) for s in a.sizes.split(",")]
    blocks = [int(b) for b in a.blocks.split(",")]
    work = tempfile.mkdtemp(prefix="tl-chains-")

    engines = [e for e in ("TessaLoom", "Pure Data", "scsynth", "Csound") if e in a.engines.split(",")]

    def costs(n, block):
        """Per engine, the render's CPU seconds less the empty chain's (minimum of runs each),
        or None. The runs go round the engines and both chains in turn, so a machine whose
        speed drifts (as virtual machines do) treats every engine and both sides alike."""
        lengths = [a.seconds, SHORT] if a.run_only else [a.seconds]
        best = {}
        for _ in range(a.runs):
            for engine in engines:
                if engine == "Pure Data" and block != 64:
                    continue
                for size in (0, n):
                    for seconds in lengths:
                        # A run that fails (Pure Data now and then writes no file) is left
                        # out; a figure needs at least one run that worked.
                        v = measure(engine, size, block, work, build, 1, seconds)
                        key = (engine, size, seconds)
                        if v is not None:
                            best[key] = min(best.get(key, v), v)
        out = {}
        for engine in engines:
            values = [best.get((engine, size, seconds)) for size in (0, n) for seconds in lengths]
            if not values or any(v is None for v in values):
                continue
            if a.run_only:
                base, base_short, chain, chain_short = values
                out[engine] = (chain - chain_short) - (base - base_short)
            else:
                base, chain = values
                out[engine] = chain - base
        return out

    if a.load:
        print("Milliseconds of CPU to load, start, run %g s of and unload the chain (%d Hz, minimum"
              " of %d runs, the empty chain's cost subtracted):" % (a.seconds, RATE, a.runs))
    elif a.run_only:
        print("Seconds of CPU per module per second of audio, run loop only (%g s at %d Hz less %g s,"
              " minimum of %d runs each, the engine's own cost without stages subtracted):"
              % (a.seconds, RATE, SHORT, a.runs))
    else:
        print("Seconds of CPU per module per second of audio (%g s at %d Hz, minimum of %d runs,"
              " the engine's own cost without stages subtracted):" % (a.seconds, RATE, a.runs))
    print("  %-6s %-8s %12s %12s %12s %12s %8s" % ("block", "stages", "TessaLoom", "Pure Data", "scsynth", "Csound", "TL/best"))
    for block in blocks:
        for n in sizes:
            row = {}
            for engine, v in costs(n, block).items():
                seconds = a.seconds - SHORT if a.run_only else a.seconds
                row[engine] = max(v, 0.0) * 1000 if a.load else max(v, 0.0) / (2 * n) / seconds
            peers = [v for e, v in row.items() if e != "TessaLoom" and v > 0]
            ratio = "%.2f" % (row["TessaLoom"] / min(peers)) if peers and "TessaLoom" in row else "-"
            shown = "%.1f" if a.load else "%.2e"
            cells = ["%12s" % (shown % row[e] if e in row else "-") for e in ("TessaLoom", "Pure Data", "scsynth", "Csound")]
            print("  %-6d %-8d %s %8s" % (block, n, " ".join(cells), ratio))
            sys.stdout.flush()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
