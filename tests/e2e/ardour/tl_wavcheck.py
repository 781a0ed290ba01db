#!/usr/bin/env python3
"""Checks a rendered WAV (16/24/32-bit PCM) without third-party modules.

  tl_wavcheck.py stats FILE [--from S --to S]       rms, peak and zero-crossing frequency per channel
  tl_wavcheck.py sound FILE --min-rms R [--hz F --tol T] [--from S --to S]
  tl_wavcheck.py same A B [--tol T]                 largest sample difference at most T (full scale 1.0)
  tl_wavcheck.py notes FILE [--min-rms R]           the note generator's C4, E4, G4, C5 at 0, 1, 2,
                                                    3 s: each sounds at its pitch (2%) while held,
                                                    and the output is quiet before the next one

Exit 0 when the check holds, 1 when it fails, 2 when a file cannot be read.
"""
import argparse
import math
import sys
import wave


def read(path):
    try:
        with wave.open(path, "rb") as w:
            rate, ch, width, n = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
            raw = w.readframes(n)
    except (OSError, wave.Error, EOFError) as e:
        print(f"{path}: cannot read: {e}")
        sys.exit(2)
    if width not in (2, 3, 4):
        print(f"{path}: {width * 8}-bit samples are not supported")
        sys.exit(2)
    scale = float(1 << (8 * width - 1))
    frames = len(raw) // (width * ch)
    chans = [[0.0] * frames for _ in range(ch)]
    pos = 0
    for i in range(frames):
        for c in range(ch):
            chans[c][i] = int.from_bytes(raw[pos:pos + width], "little", signed=True) / scale
            pos += width
    return rate, chans


def window(rate, x, start, end):
    a = int(start * rate) if start is not None else 0
    b = int(end * rate) if end is not None else len(x)
    return x[a:b]


def stats(rate, x):
    if not x:
        return 0.0, 0.0, 0.0
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    peak = max(abs(v) for v in x)
    ups = sum(1 for i in range(1, len(x)) if x[i - 1] < 0.0 <= x[i])
    return rms, peak, ups * rate / len(x)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["stats", "sound", "same", "notes"])
    ap.add_argument("files", nargs="+")
    ap.add_argument("--from", dest="start", type=float)
    ap.add_argument("--to", dest="end", type=float)
    ap.add_argument("--min-rms", type=float, default=0.001)
    ap.add_argument("--hz", type=float)
    ap.add_argument("--tol", type=float)
    a = ap.parse_args()

    if a.mode == "same":
        if len(a.files) != 2:
            ap.error("same needs two files")
        (ra, ca), (rb, cb) = read(a.files[0]), read(a.files[1])
        if ra != rb or len(ca) != len(cb) or any(len(x) != len(y) for x, y in zip(ca, cb)):
            print(f"different shape: {ra} Hz x {len(ca)} ch vs {rb} Hz x {len(cb)} ch")
            return 1
        diff = max((abs(p - q) for x, y in zip(ca, cb) for p, q in zip(x, y)), default=0.0)
        tol = a.tol if a.tol is not None else 1.0 / 32768
        print(f"largest difference {diff:.6f} (allowed {tol:.6f})")
        return 0 if diff <= tol else 1

    rate, chans = read(a.files[0])
    ok = True
    if a.mode == "notes":
        x = chans[0]
        for i, key in enumerate((60, 64, 67, 72)):
            want = 440.0 * 2.0 ** ((key - 69) / 12.0)
            rms, _, hz = stats(rate, window(rate, x, i + 0.05, i + 0.45))
            quiet, _, _ = stats(rate, window(rate, x, i + 0.8, i + 0.98))
            held = rms >= a.min_rms and abs(hz - want) <= want * 0.02
            print(f"note {key} at {i} s: rms {rms:.4f} frequency {hz:.1f} Hz (want {want:.1f}); "
                  f"rms {quiet:.5f} before the next")
            if not held or quiet > rms * 0.01:
                ok = False
        return 0 if ok else 1
    for c, x in enumerate(chans):
        rms, peak, hz = stats(rate, window(rate, x, a.start, a.end))
        print(f"channel {c}: rms {rms:.4f} peak {peak:.4f} frequency {hz:.1f} Hz")
        if a.mode == "sound":
            if rms < a.min_rms:
                ok = False
            if a.hz is not None and abs(hz - a.hz) > (a.tol if a.tol is not None else a.hz * 0.02):
                ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
