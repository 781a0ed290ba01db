#!/usr/bin/env python3
"""Writes the side-by-side speed patches for TessaLoom, Pure Data, SuperCollider and Csound.

Patch (a): 16 saw oscillators, each through two one-pole low-passes, mixed.
Patch (b): 16 band-limited saws, each through a resonant low-pass (Moog ladder, and once a
state-variable filter), mixed.
Patch (f*): the filters of (a) and (b) alone, fed by the host input (a saw WAV), for
measuring TessaLoom's filters when no oscillator module is available.

Every engine gets the same frequencies, cutoffs and resonances. Run from anywhere:
    python3 bench/peers/generate.py            # writes bench/peers/patches/
"""

import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "patches")

RATE = 48000
SECONDS = 60
VOICES = 16
SAW_HZ = [110.0 * 2.0 ** (i / 12.0) for i in range(VOICES)]   # A2 upwards in semitones
ONE_POLE_HZ = (2000.0, 3000.0)                                  # the two one-poles of (a)
RES_HZ = 1500.0                                                 # cutoff of (b)
RES_AMOUNT = 0.5                                                # resonance 5 V of 10


def volts(hz):
    """TessaLoom 1 V/octave pitch in volts: 5 V is 440 Hz."""
    return 5.0 + math.log2(hz / 440.0)


def fmt(v):
    return "%.6g" % v


# ---- TessaLoom project descriptions (tools/tessaloom-project JSON) ----

def tl_project(name, filter_kind, from_input):
    modules, lines = [], []
    for i, hz in enumerate(SAW_HZ):
        if from_input:
            src = "io:Left"
        else:
            # The oscillator's saw; pin names follow the "Oscillator" module.
            modules.append({"id": "osc%d" % i, "type": "Oscillator",
                            "pins": {"Pitch": fmt(volts(hz)), "Waveform": "Saw"}})
            src = "osc%d:Audio Out" % i
        if filter_kind == "1pole":
            modules.append({"id": "lpa%d" % i, "type": "1 Pole LP", "pins": {"Pitch": fmt(volts(ONE_POLE_HZ[0]))}})
            modules.append({"id": "lpb%d" % i, "type": "1 Pole LP", "pins": {"Pitch": fmt(volts(ONE_POLE_HZ[1]))}})
            lines += [{"from": src, "to": "lpa%d:Signal" % i},
                      {"from": "lpa%d:Output" % i, "to": "lpb%d:Signal" % i},
                      {"from": "lpb%d:Output" % i, "to": "io:Left"}]
        elif filter_kind == "moog":
            modules.append({"id": "f%d" % i, "type": "Moog Filter",
                            "pins": {"Pitch": fmt(volts(RES_HZ)), "Resonance": fmt(10 * RES_AMOUNT)}})
            lines += [{"from": src, "to": "f%d:Signal" % i}, {"from": "f%d:Output" % i, "to": "io:Left"}]
        else:
            modules.append({"id": "f%d" % i, "type": "SV Filter",
                            "pins": {"Pitch": fmt(volts(RES_HZ)), "Resonance": fmt(10 * RES_AMOUNT)}})
            lines += [{"from": src, "to": "f%d:Signal" % i}, {"from": "f%d:Low Pass" % i, "to": "io:Left"}]
    # The voices are summed into one "Level Adj" at 1/16 (10 V is unity gain), as every peer
    # scales its mix: 16 voices summed unscaled clip, and a clipped render is not the same work.
    for line in lines:
        if line["to"] == "io:Left":
            line["to"] = "mix:Input 1"
    modules.append({"id": "mix", "type": "Level Adj", "pins": {"Input 2": fmt(10.0 / VOICES)}})
    lines.append({"from": "mix:Output", "to": "io:Left"})
    main = {"name": name, "inputs": ["Left"], "outputs": ["Left"], "modules": modules, "lines": lines}
    return {"settings": {"unique_id": "TLpb"}, "main": main}


# ---- Pure Data (pd -batch; tables written to a float WAV by soundfiler, then quit) ----

class PdPatch:
    def __init__(self):
        self.lines = ["#N canvas 0 0 800 600 12;"]
        self.count = 0

    def obj(self, text):
        self.lines.append("#X obj 10 %d %s;" % (10 + 20 * self.count, text))
        self.count += 1
        return self.count - 1

    # Message texts are written as Pd stores them: a semicolon or comma inside a message
    # box is escaped with a backslash.
    def msg(self, text):
        self.lines.append("#X msg 10 %d %s;" % (10 + 20 * self.count, text))
        self.count += 1
        return self.count - 1

    def connect(self, a, outlet, b, inlet):
        self.lines.append("#X connect %d %d %d %d;" % (a, outlet, b, inlet))

    def text(self):
        return "\n".join(self.lines) + "\n"


def pd_patch(kind, wav_name):
    p = PdPatch()
    mix = p.obj("*~ %s" % fmt(1.0 / VOICES))
    if kind != "a":
        # A band-limited saw table: 40 harmonics of 1/n (alias-free below about 600 Hz at
        # 48 kHz for the voices used here), read with 4-point interpolation.
        table = p.obj("table saw 2051")
        setup = p.msg("\\; saw sinesum 2048 " + " ".join(fmt(1.0 / n) for n in range(1, 41)) + " \\; saw normalize 1")
        lb = p.obj("loadbang")
        p.connect(lb, 0, setup, 0)
    for hz in SAW_HZ:
        if kind == "a":
            osc = p.obj("phasor~ %s" % fmt(hz))
            centre = p.obj("-~ 0.5")
            p.connect(osc, 0, centre, 0)
            lp1 = p.obj("lop~ %s" % fmt(ONE_POLE_HZ[0]))
            lp2 = p.obj("lop~ %s" % fmt(ONE_POLE_HZ[1]))
            p.connect(centre, 0, lp1, 0)
            p.connect(lp1, 0, lp2, 0)
            p.connect(lp2, 0, mix, 0)
        else:
            osc = p.obj("tabosc4~ saw")
            freq = p.obj("sig~ %s" % fmt(hz))
            p.connect(freq, 0, osc, 0)
            if kind == "b-moog":
                filt = p.obj("bob~")
                cutoff = p.obj("sig~ %s" % fmt(RES_HZ))
                res = p.obj("sig~ %s" % fmt(4.0 * RES_AMOUNT))
                p.connect(osc, 0, filt, 0)
                p.connect(cutoff, 0, filt, 1)
                p.connect(res, 0, filt, 2)
                p.connect(filt, 0, mix, 0)
            else:
                filt = p.obj("vcf~ %s" % fmt(1.0 / (2.0 - 2.0 * RES_AMOUNT)))
                cutoff = p.obj("sig~ %s" % fmt(RES_HZ))
                p.connect(osc, 0, filt, 0)
                p.connect(cutoff, 0, filt, 1)
                p.connect(filt, 1, mix, 0)  # the low-pass outlet
    out = pd_recorder(p, 1, SECONDS)
    p.connect(mix, 0, out, 0)
    pd_record_and_quit(p, out, wav_name, SECONDS, 1)
    return p.text()


def pd_recorder(p, channels, seconds):
    """A subpatch that records its `channels` signal inlets into tables of `seconds` of audio
    (tl_rec_0, ...) once its last inlet is banged. Returns its index in p."""
    n = int(round(seconds * RATE))
    inside = ["#N canvas 0 0 600 300 rec 0;"]
    for c in range(channels):
        inside.append("#X obj %d 10 inlet~;" % (10 + 150 * c))
    inside.append("#X obj %d 10 inlet;" % (10 + 150 * channels))
    for c in range(channels):
        inside.append("#X obj %d 60 tabwrite~ tl_rec_%d;" % (10 + 150 * c, c))
        inside.append("#X obj %d 110 table tl_rec_%d %d;" % (10 + 150 * c, c, n))
    for c in range(channels):
        writer = channels + 1 + 2 * c
        inside.append("#X connect %d 0 %d 0;" % (c, writer))
        inside.append("#X connect %d 0 %d 0;" % (channels, writer))
    p.lines.extend(inside)
    p.lines.append("#X restore 10 %d pd rec;" % (10 + 20 * p.count))
    p.count += 1
    return p.count - 1


def pd_record_and_quit(p, recorder, wav_name, seconds, channels):
    """Starts DSP and `recorder` (a pd_recorder) at load; after `seconds` writes its tables to
    wav_name (32-bit float) with soundfiler, which writes before it answers, then quits. (A
    writesf~ writes from a thread of its own: a short batch run quit before it wrote the file.)"""
    start = p.obj("loadbang")
    dsp_on = p.msg("\\; pd dsp 1")
    p.connect(start, 0, dsp_on, 0)
    p.connect(start, 0, recorder, channels)
    stop = p.obj("delay %r" % (seconds * 1000))
    p.connect(start, 0, stop, 0)
    order = p.obj("t b b")
    p.connect(stop, 0, order, 0)
    write = p.msg("write -bytes 4 %s %s" % (wav_name, " ".join("tl_rec_%d" % c for c in range(channels))))
    files = p.obj("soundfiler")
    p.connect(order, 1, write, 0)
    p.connect(write, 0, files, 0)
    bye = p.msg("\\; pd quit")
    p.connect(order, 0, bye, 0)


# ---- SuperCollider (scsynth -N with a binary score; the SynthDef written here directly) ----

def pstring(s):
    b = s.encode()
    return struct.pack(">B", len(b)) + b


class SynthDef:
    AR = 2

    def __init__(self, name):
        self.name = name
        self.constants = []
        self.ugens = []  # (class, rate, inputs, outputs, special)

    def const(self, v):
        v = float(v)
        if v not in self.constants:
            self.constants.append(v)
        return (-1, self.constants.index(v))

    def ugen(self, cls, inputs, outputs=1, special=0, rate=AR):
        ins = [i if isinstance(i, tuple) else self.const(i) for i in inputs]
        self.ugens.append((cls, rate, ins, outputs, special))
        return (len(self.ugens) - 1, 0)

    def binary(self):
        b = pstring(self.name)
        b += struct.pack(">i", len(self.constants)) + b"".join(struct.pack(">f", c) for c in self.constants)
        b += struct.pack(">i", 0) + struct.pack(">i", 0)  # no parameters
        b += struct.pack(">i", len(self.ugens))
        for cls, rate, ins, outs, special in self.ugens:
            b += pstring(cls) + struct.pack(">bi ih", rate, len(ins), outs, special)
            for u, o in ins:
                b += struct.pack(">ii", u, o)
            b += b"".join(struct.pack(">b", rate) for _ in range(outs))
        b += struct.pack(">h", 0)  # no variants
        return b"SCgf" + struct.pack(">ih", 2, 1) + b


def sc_synthdef(kind):
    d = SynthDef("tl_" + kind.replace("-", "_"))
    mix = None
    for hz in SAW_HZ:
        if kind == "a":
            s = d.ugen("LFSaw", [hz, 0.0])
            for fc in ONE_POLE_HZ:
                s = d.ugen("OnePole", [s, math.exp(-2.0 * math.pi * fc / RATE)])
        else:
            s = d.ugen("Saw", [hz])
            if kind == "b-moog":
                s = d.ugen("MoogFF", [s, RES_HZ, 4.0 * RES_AMOUNT, 0.0])
            else:
                s = d.ugen("RLPF", [s, RES_HZ, 2.0 - 2.0 * RES_AMOUNT])
        mix = s if mix is None else d.ugen("BinaryOpUGen", [mix, s], special=0)  # +
    mix = d.ugen("BinaryOpUGen", [mix, 1.0 / VOICES], special=2)  # *
    d.ugen("Out", [0.0, mix], outputs=0)
    return d


def osc_string(s):
    b = s.encode() + b"\0"
    return b + b"\0" * ((4 - len(b) % 4) % 4)


def osc_message(address, *args):
    tags, data = ",", b""
    for a in args:
        if isinstance(a, bytes):
            tags += "b"
            data += struct.pack(">i", len(a)) + a + b"\0" * ((4 - len(a) % 4) % 4)
        elif isinstance(a, int):
            tags += "i"
            data += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"
            data += struct.pack(">f", a)
        else:
            tags += "s"
            data += osc_string(a)
    return osc_string(address) + osc_string(tags) + data


def osc_bundle(seconds, messages):
    whole = int(seconds)
    frac = int((seconds - whole) * 2 ** 32)
    b = osc_string("#bundle") + struct.pack(">II", whole, frac)
    for m in messages:
        b += struct.pack(">i", len(m)) + m
    return struct.pack(">i", len(b)) + b


def sc_score(kind):
    d = sc_synthdef(kind)
    return (osc_bundle(0.0, [osc_message("/d_recv", d.binary())]) +
            osc_bundle(0.0, [osc_message("/s_new", d.name, 1000, 0, 0)]) +
            osc_bundle(float(SECONDS), [osc_message("/c_set", 0, 0)]))


# ---- Csound (csound -o OUT.wav; ksmps 64) ----

def csound_csd(kind):
    if kind == "a":
        body = """
instr 1
  aphase phasor p4
  a1 tone aphase - 0.5, %s
  a2 tone a1, %s
  ga_mix += a2
endin""" % (fmt(ONE_POLE_HZ[0]), fmt(ONE_POLE_HZ[1]))
    elif kind == "b-moog":
        body = """
instr 1
  asaw vco2 0.5, p4
  af moogladder asaw, %s, %s
  ga_mix += af
endin""" % (fmt(RES_HZ), fmt(RES_AMOUNT))
    else:
        body = """
instr 1
  asaw vco2 0.5, p4
  alow, ahigh, aband svfilter asaw, %s, %s
  ga_mix += alow
endin""" % (fmt(RES_HZ), fmt(1.0 / (2.0 - 2.0 * RES_AMOUNT)))
    notes = "\n".join("i1 0 %d %s" % (SECONDS, fmt(hz)) for hz in SAW_HZ)
    return """<CsoundSynthesizer>
<CsOptions>
-d -m0 --nodisplays -W -f
</CsOptions>
<CsInstruments>
sr = %d
ksmps = 64
nchnls = 1
0dbfs = 1
ga_mix init 0
%s

instr 99
  out ga_mix * %s
  ga_mix = 0
endin
</CsInstruments>
<CsScore>
%s
i99 0 %d
</CsScore>
</CsoundSynthesizer>
""" % (RATE, body, fmt(1.0 / VOICES), notes, SECONDS)


def main():
    os.makedirs(OUT, exist_ok=True)
    projects = {
        "a-saw-1pole": ("1pole", False), "b-saw-moog": ("moog", False), "b-saw-sv": ("sv", False),
        "f-input-1pole": ("1pole", True), "f-input-moog": ("moog", True), "f-input-sv": ("sv", True),
    }
    # The host's own cost: the input WAV through one inverter to the output.
    base = {"settings": {"unique_id": "TLpb"},
            "main": {"name": "f-input-base", "inputs": ["Left"], "outputs": ["Left"],
                     "modules": [{"id": "inv", "type": "Inverter"}],
                     "lines": [{"from": "io:Left", "to": "inv:Signal in"}, {"from": "inv:Signal Out", "to": "io:Left"}]}}
    with open(os.path.join(OUT, "tessaloom-f-input-base.json"), "w") as f:
        json.dump(base, f, indent=1)
        f.write("\n")
    for name, (kind, from_input) in projects.items():
        with open(os.path.join(OUT, "tessaloom-%s.json" % name), "w") as f:
            json.dump(tl_project(name, kind, from_input), f, indent=1)
            f.write("\n")
    for kind, name in (("a", "a-saw-1pole"), ("b-moog", "b-saw-moog"), ("b-sv", "b-saw-sv")):
        with open(os.path.join(OUT, "pd-%s.pd" % name), "w") as f:
            f.write(pd_patch(kind, "pd-%s.wav" % name))
        with open(os.path.join(OUT, "sc-%s.osc" % name), "wb") as f:
            f.write(sc_score(kind))
        with open(os.path.join(OUT, "csound-%s.csd" % name), "w") as f:
            f.write(csound_csd(kind))


if __name__ == "__main__":
    main()
