#!/usr/bin/env python3
"""Side-by-side speed of TessaLoom and the engines a user would pick instead.

Renders every patch of bench/peers/patches (made by generate.py) for 60 s at 48 kHz and
prints CPU seconds (user + system of the rendering process) per second of audio, the
minimum of several runs, and the ratio TessaLoom / best peer. Run by hand, not in CI:

    python3 bench/peers/generate.py
    python3 bench/peers/compare.py --build build [--runs 7]

Every round renders every patch once in every engine, engine after engine, and each engine's
empty patch (a sine into its mono output, as the patches are mono) among them; "whole" is a render's CPU time,
"net" the same less the engine's empty patch (its start, load and exit).

Peers are used when installed: Pure Data (pd, with puredata-extra for bob~), SuperCollider
(scsynth, non-real-time), Csound. TessaLoom projects go through tessaloom-project,
tessaloom-bundle and tessaloom-host render. A patch a tool cannot build (for example a
module type this build does not have yet) is reported and skipped.

The f-input patches run TessaLoom's filters alone, fed by the host input with a saw WAV;
f-input-base is the same render through one inverter, i.e. the host's own cost, which the
"net" column subtracts. They have no counterpart among the peers, so no peer ratio is given
for them.

Every render is checked (bench/peers/runner.py): it writes 60 s, is not silent, does not clip
(every mix is scaled by 1/16) and its engine names no object it could not create; a render
that fails a check stops the comparison with the engine's command and complaint.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE_ = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE_)
import runner  # noqa: E402  (CPU of a render, interleaved rounds)

HERE = os.path.dirname(os.path.abspath(__file__))
PATCHES = os.path.join(HERE, "patches")
RATE = 48000
SECONDS = 60
FRAMES = RATE * SECONDS  # what every render must write (within a block or so)
PATCH_NAMES = ["a-saw-1pole", "b-saw-moog", "b-saw-sv"]
FILTER_ONLY = ["f-input-1pole", "f-input-moog", "f-input-sv"]


def write_saw_wav(path):
    """A naive 110 Hz saw at half scale, 32-bit float mono, for the host input."""
    frames = RATE * SECONDS
    period = RATE / 110.0
    data = bytearray()
    for i in range(frames):
        phase = (i % period) / period
        data += struct.pack("<f", 0.5 * (2.0 * phase - 1.0))
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + bytes(data))


def tessaloom(build, name, work, with_input):
    """(command, output file) rendering the TessaLoom patch, or (None, error lines)."""
    project = os.path.join(work, name + ".tlp")
    plugin = os.path.join(work, name + ".so")
    for cmd in ([os.path.join(build, "tessaloom-project"), "build",
                 os.path.join(PATCHES, "tessaloom-%s.json" % name), "-o", project],
                [os.path.join(build, "tessaloom-bundle"), project, "-o", plugin,
                 "--runtime", os.path.join(build, "tessaloom.so")]):
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            return None, done.stderr.decode(errors="replace").strip().splitlines()[-1:]
    out = os.path.join(work, "tl-%s.wav" % name)
    cmd = [os.path.join(build, "tessaloom-host"), "render", plugin, "--out", out,
           "--rate", str(RATE), "--seconds", str(SECONDS), "--block", str(BLOCK)]
    if with_input:
        cmd += ["--in", os.path.join(work, "saw.wav")]
    return (cmd, out), None


def peer_commands(name, work):
    """Every peer's (command, output file); a peer that is not installed stops the comparison."""
    for tool in ("pd", "scsynth", "csound"):
        if not shutil.which(tool):
            raise runner.RunFailed("%s is not installed: every peer takes part in the comparison" % tool)
    cmds = {}
    cmds["Pure Data"] = (["pd", "-r", str(RATE), "-batch", "-nosound", "-nomidi", "-open",
                          os.path.join(work, "pd-%s.pd" % name)], os.path.join(work, "pd-%s.wav" % name))
    out = os.path.join(work, "sc-%s.wav" % name)
    cmds["SuperCollider"] = (["scsynth", "-z", str(BLOCK), "-N", os.path.join(work, "sc-%s.osc" % name), "_", out,
                              str(RATE), "WAV", "float", "-o", "1", "-i", "0"], out)
    out = os.path.join(work, "cs-%s.wav" % name)
    cmds["Csound"] = (["csound", "-o", out, os.path.join(work, "csound-%s.csd" % name)], out)
    return cmds


# The empty patch of each engine (bench/peers/chains.py's chain of no stages: a sine into the
# one output, as the patches are mono), rendered as long as the patches: its cost is the
# engine's own.
EMPTY = "empty"
# One host block size for every engine: Pure Data's fixed 64 samples (scsynth's default block and
# the patches' Csound ksmps are 64 as well).
BLOCK = 64
CHAIN_ENGINE = {"TessaLoom": "TessaLoom", "Pure Data": "Pure Data", "SuperCollider": "scsynth", "Csound": "Csound"}


def main():
    import chains  # noqa: E402  (the engines' empty patches)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder with the TessaLoom tools")
    parser.add_argument("--runs", type=int, default=7, help="rounds; the minimum counts")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="tl-peers-")
    for f in os.listdir(PATCHES):
        shutil.copy(os.path.join(PATCHES, f), work)
    write_saw_wav(os.path.join(work, "saw.wav"))

    # Every render once a round, engine after engine on each patch, each engine's empty patch
    # among them (bench/peers/runner.py).
    rounds = runner.Rounds(memory=False)
    for engine, chain_engine in CHAIN_ENGINE.items():
        job = chains.command(chain_engine, 0, BLOCK, work, build, SECONDS, channels=1)
        rounds.add((engine, EMPTY), job[0], work, job[1], runner.Expect(FRAMES))
    for name in PATCH_NAMES:
        job, err = tessaloom(build, name, work, False)
        if job is None:
            print("  %-14s %-15s not measured: %s" % ("TessaLoom", name, " ".join(err or [])))
        else:
            rounds.add(("TessaLoom", name), job[0], work, job[1], runner.Expect(FRAMES, peak=1.0))
        for engine, (cmd, out) in peer_commands(name, work).items():
            rounds.add((engine, name), cmd, work, out, runner.Expect(FRAMES, peak=1.0))
    for name in ["f-input-base"] + FILTER_ONLY:
        job, err = tessaloom(build, name, work, True)
        if job is not None:
            rounds.add(("TessaLoom", name), job[0], work, job[1], runner.Expect(FRAMES, peak=1.0))
    rounds.go(args.runs, lambda n, total: (print("  round %d of %d" % (n, total)), sys.stdout.flush()))

    per_second = {}
    print("CPU seconds per second of audio (%d s at %d Hz, minimum of %d rounds): whole render, and net of"
          " the engine's empty patch (a sine into the mono output):" % (SECONDS, RATE, args.runs))
    for name in PATCH_NAMES + ["f-input-base"] + FILTER_ONLY:
        for engine in CHAIN_ENGINE:
            r = rounds.get((engine, name))
            if r is None:
                continue
            per_second[(engine, name)] = r.cpu / SECONDS
            empty = rounds.get((engine, EMPTY))
            net = "%.5f" % ((r.cpu - empty.cpu) / SECONDS) if empty is not None else "-"
            print("  %-14s %-15s whole %.5f   net %s" % (engine, name, r.cpu / SECONDS, net))

    def net(engine, name):
        r, empty = rounds.get((engine, name)), rounds.get((engine, EMPTY))
        return (r.cpu - empty.cpu) / SECONDS if r is not None and empty is not None else None

    # A ratio compares like with like: TessaLoom's whole render with the peers' whole ones, its
    # net with their nets. A peer whose net is not above zero (within the timer and the drift)
    # leaves the net ratio unnamed rather than fall to the next peer.
    print("Ratios (TessaLoom / best peer on the same full patch), whole and net:")
    base = per_second.get(("TessaLoom", "f-input-base"))
    for name, filters in zip(PATCH_NAMES, FILTER_ONLY):
        peers = {e: v for (e, n), v in per_second.items() if n == name and e != "TessaLoom"}
        if not peers:
            print("  %-15s no peer measured" % name)
            continue
        best = min(peers.values())
        mine = per_second.get(("TessaLoom", name))
        peer_nets = {e: net(e, name) for e in peers}
        mine_net = net("TessaLoom", name)
        if mine is not None:
            unresolved = [e for e, v in peer_nets.items() if v is None or v <= 0]
            if unresolved:
                net_ratio = "unresolved (%s)" % ", ".join(unresolved)
            elif mine_net is None or mine_net <= 0:
                net_ratio = "unresolved (TessaLoom)"
            else:
                best_net = min(peer_nets.values())
                net_ratio = "%.2f (best peer %.5f)" % (mine_net / best_net, best_net)
            print("  %-15s whole %.2f (best peer %.5f), net %s" % (name, mine / best, best, net_ratio))
        else:
            print("  %-15s TessaLoom not measured (best peer %.5f)" % (name, best))
        # The filters without oscillators have no counterpart among the peers' renders: their
        # figure is TessaLoom's own, set beside its full patch, not divided by a peer's.
        alone = per_second.get(("TessaLoom", filters))
        if alone is not None and base is not None:
            print("  %-15s filters alone %.5f, net of the host %s" % (
                "", alone, "%.5f" % (alone - base) if alone > base else "unresolved"))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except runner.RunFailed as e:
        sys.exit("compare.py: %s" % e)
