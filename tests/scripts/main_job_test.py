#!/usr/bin/env python3
"""The main job on every example: scripts/main-job.sh, run against a built tree (no package
install, no build), writes a WAV that is not silent, and picks the right material for the
plug-in: a test tone for an effect, a phrase of notes for an instrument, its own song for an
instrument that carries a "MIDI Player". A project tool that exits 9 (a record type it cannot
write) stops the job as "not available".

    main_job_test.py SOURCE_DIR BUILD_DIR
"""
import array
import os
import shutil
import subprocess
import sys
import tempfile

# What the job must say it plays for some examples (the others just must not be silent).
EXPECTED_KIND = {
    "effect-gain": "an effect",
    "poly-synth": "an instrument: playing a phrase",
    "saw-tone": "an instrument: playing a phrase",
    "gm-player": "an instrument with its own song",
}


def wav_peak(path):
    """The largest magnitude of a 32-bit float WAV (the host tool's output)."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    pos = 12
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if data[pos:pos + 4] == b"data":
            samples = array.array("f")
            samples.frombytes(data[pos + 8:pos + 8 + size - size % 4])
            return max((abs(x) for x in samples), default=0.0)
        pos += 8 + size + (size & 1)
    raise ValueError(path + ": no data chunk")


def main():
    source, build = sys.argv[1], sys.argv[2]
    examples = sorted(f for f in os.listdir(os.path.join(source, "examples")) if f.endswith(".json"))
    out_root = tempfile.mkdtemp(prefix="tl-main-job-")
    passed = failed = 0
    try:
        for example in examples:
            name = example[:-5]
            env = dict(os.environ, TL_BUILD_DIR=os.path.abspath(build),
                       TL_MAIN_JOB_OUT=os.path.join(out_root, name))
            # Run from the examples' folder with a bare file name: the job reads the description
            # from the folder it was called from, not from the repository's top.
            run = subprocess.run(["bash", os.path.join(source, "scripts", "main-job.sh"), example],
                                 cwd=os.path.join(source, "examples"),
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            problem = None
            if run.returncode != 0:
                problem = "main-job.sh exited %d" % run.returncode
            elif name in EXPECTED_KIND and EXPECTED_KIND[name] not in run.stdout:
                problem = "expected the job to play '%s'" % EXPECTED_KIND[name]
            else:
                peak = wav_peak(os.path.join(out_root, name, name + ".wav"))
                if not peak > 1e-3:
                    problem = "the WAV is silent (peak %g)" % peak
            if problem:
                failed += 1
                print("FAIL %s: %s\n%s" % (example, problem, run.stdout[-3000:]))
            else:
                passed += 1
                print("ok   %s (peak %.3f)" % (example, peak))
        # A project tool that cannot write a record type the description needs exits 9 (the
        # tools' table): the job says what is missing and stops, rather than calling it a failed
        # compile. The tool is a stand-in in a build tree of its own.
        stand_in = os.path.join(out_root, "stand-in-build")
        os.makedirs(stand_in)
        tool = os.path.join(stand_in, "tessaloom-project")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\necho 'tessaloom-project: cannot build: no writer' >&2\nexit 9\n")
        os.chmod(tool, 0o755)
        run = subprocess.run(["bash", os.path.join(source, "scripts", "main-job.sh"),
                              os.path.join(source, "examples", "effect-gain.json")],
                             env=dict(os.environ, TL_BUILD_DIR=stand_in, TL_MAIN_JOB_OUT=os.path.join(out_root, "w")),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode == 3 and "is not available yet" in run.stdout:
            passed += 1
            print("ok   a missing record writer (exit 9) stops the job as not available")
        else:
            failed += 1
            print("FAIL a missing record writer (exit 9): the job exited %d\n%s" % (run.returncode, run.stdout))
    finally:
        shutil.rmtree(out_root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
