#!/usr/bin/env python3
"""Finds where a host's export starts inside an offline render of the same plug-in and compares
the two from there, sample by sample, without third-party modules.

  tl_align.py RENDER.wav EXPORT.wav [--tol T] [--max-offset SECONDS] [--min-rms R]

A plug-in whose sound depends only on how many samples it has played (no input, no host time)
renders the same samples in any host; a host that runs it for a while before it exports (Ardour
runs the engine while the session is built) exports the render from some sample on. The offset
is the first one at which the export's opening stretch matches; every sample of the export must
then lie within T of the render (full scale 1.0). Reads 16/24/32-bit PCM and 32-bit float WAV
(other chunks, such as a broadcast WAV's, are skipped).
Exit 0 when the export matches, 1 when it does not, 2 when a file cannot be read.
"""
import argparse
import array
import math
import struct
import sys


def read(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"{path}: cannot read: {e}")
        sys.exit(2)
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        print(f"{path}: not a WAV file")
        sys.exit(2)
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt " and len(chunk) >= 16:
            fmt = struct.unpack_from("<HHIIHH", chunk)
        elif tag == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        print(f"{path}: no fmt or data chunk")
        sys.exit(2)
    tag, ch, rate, _, _, bits = fmt
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        tag = 3 if b"\x03\x00" == data[data.find(b"fmt ") + 8 + 24:data.find(b"fmt ") + 8 + 26] else 1
    if tag == 3 and bits == 32:
        values = array.array("f")
        values.frombytes(body[:len(body) // 4 * 4])
        if sys.byteorder != "little":
            values.byteswap()
        samples = list(values)
    elif tag == 1 and bits in (16, 24, 32):
        width = bits // 8
        scale = float(1 << (bits - 1))
        samples = [int.from_bytes(body[i:i + width], "little", signed=True) / scale
                   for i in range(0, len(body) - width + 1, width)]
    else:
        print(f"{path}: format {tag} with {bits}-bit samples is not supported")
        sys.exit(2)
    frames = len(samples) // ch
    return rate, [samples[c:frames * ch:ch] for c in range(ch)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("render")
    ap.add_argument("export")
    ap.add_argument("--tol", type=float, default=1e-6)
    ap.add_argument("--max-offset", type=float, default=30.0)
    ap.add_argument("--min-rms", type=float, default=0.01)
    a = ap.parse_args()
    (rr, rc), (er, ec) = read(a.render), read(a.export)
    if rr != er:
        print(f"different rates: {rr} Hz and {er} Hz")
        return 1
    ref, got = rc[0], ec[0]
    n = len(got)
    rms = math.sqrt(sum(v * v for v in got) / n) if n else 0.0
    print(f"export: {n} samples ({n / er:.3f} s), {len(ec)} channels, rms {rms:.4f}")
    if rms < a.min_rms:
        print("the export is silent")
        return 1
    # The opening stretch: long enough to hold a note's start and end.
    probe = min(n, er // 4)
    last = min(len(ref) - n, int(a.max_offset * rr))
    tol = a.tol
    first = got[0]
    found = []
    for off in range(0, last + 1):
        if abs(ref[off] - first) > tol:
            continue
        if all(abs(ref[off + i] - got[i]) <= tol for i in range(probe)):
            found.append(off)
            if len(found) >= 2:
                break
    if not found:
        print(f"no offset up to {last} samples where the export's first {probe} samples match the render")
        return 1
    off = found[0]
    worst, at = 0.0, 0
    for c in range(len(ec)):
        other = rc[min(c, len(rc) - 1)]
        for i in range(n):
            d = abs(other[off + i] - ec[c][i])
            if d > worst:
                worst, at = d, i
    more = f"; it matches again {found[1] - off} samples later (the song has ended and its pattern repeats)" \
        if len(found) > 1 else ""
    print(f"the export is the render from sample {off} ({off / rr:.4f} s, {off / 512:.2f} blocks of 512){more}")
    print(f"largest difference {worst:.3g} at export sample {at} (allowed {tol:.3g})")
    return 0 if worst <= tol else 1


if __name__ == "__main__":
    sys.exit(main())
