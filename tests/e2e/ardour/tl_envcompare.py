#!/usr/bin/env python3
"""Which of two offline renders a host's export sounds like, by loudness over time (RMS in
10 ms windows of the first channel): for plug-ins whose oscillators run free, so that the
samples differ from run to run while the sound is the same.

  tl_envcompare.py EXPORT.wav EDITED.wav DEFAULT.wav [--max-distance D] [--names A,B]

The distance of two envelopes is the RMS of their difference over the RMS of the first. The
export must be within D of EDITED and nearer to it than half its distance to DEFAULT (the edit
must be heard, and heard as made); --names says what the two are in the report (by default
"edited,unedited"). Exit 0 when it is, 1 when not, 2 when a file cannot be read.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tl_align import read  # noqa: E402


def envelope(path):
    rate, chans = read(path)
    x, w = chans[0], rate // 100
    return [math.sqrt(sum(v * v for v in x[i:i + w]) / w) for i in range(0, len(x) - w + 1, w)]


def distance(a, b):
    n = min(len(a), len(b))
    ref = math.sqrt(sum(v * v for v in a[:n]) / n) or 1e-12
    return math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(n)) / n) / ref


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("export")
    ap.add_argument("edited")
    ap.add_argument("default")
    ap.add_argument("--max-distance", type=float, default=0.1)
    ap.add_argument("--names", default="edited,unedited")
    a = ap.parse_args()
    e, ed, df = envelope(a.export), envelope(a.edited), envelope(a.default)
    to_edited, to_default, edit = distance(e, ed), distance(e, df), distance(ed, df)
    want, other = (a.names.split(",", 1) + ["other"])[:2]
    print(f"export to the {want} render {to_edited:.4f}, to the {other} render {to_default:.4f} "
          f"(the two renders: {edit:.4f} apart; allowed {a.max_distance})")
    return 0 if to_edited <= a.max_distance and to_edited * 2 < to_default else 1


if __name__ == "__main__":
    sys.exit(main())
