#!/usr/bin/env python3
"""Whole-process comparison of xto with pdftotext on a directory of PDFs.

Each document is converted RUNS times by both programs, in turn (A B A B ...),
so a drift in the machine's speed touches both alike. Reports, per document and
in total, the median CPU time (user + system), wall time and peak resident
memory of each, and the ratios xto / pdftotext.

    bench/xto/compare_with_pdftotext.py [--runs N] [--xto build/bin/xto] [DIR]

DIR defaults to the development corpus (../shared/corpus/pdf). Needs /usr/bin/time.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def run_once(argv, scratch):
    """(cpu seconds, wall seconds, peak KiB, exit code) of one run."""
    # The peak comes from /usr/bin/time: a child started from this interpreter
    # would report Python's own peak when that is the larger.
    peak_file = os.path.join(scratch, "peak")
    timed = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    devnull = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_RDWR, 0) for fd in (0, 1, 2)]
    start = time.monotonic()
    pid = os.posix_spawn(timed[0], timed, os.environ, file_actions=devnull)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, wall, peak, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--xto", default=os.path.join(ROOT, "build", "bin", "xto"))
    parser.add_argument("--pdftotext", default="pdftotext")
    parser.add_argument("dir", nargs="?", default=os.path.join(ROOT, "..", "shared", "corpus", "pdf"))
    args = parser.parse_args()

    pdfs = sorted(os.path.join(args.dir, n) for n in os.listdir(args.dir) if n.endswith(".pdf"))
    if not pdfs:
        sys.exit("no PDF documents in " + args.dir)
    out = tempfile.mkdtemp(prefix="xto-bench-")
    totals = {"xto": [0.0, 0.0], "pdftotext": [0.0, 0.0]}
    print("%-44s %9s %9s %6s %6s %8s %8s %6s" % ("document", "xto cpu", "ptt cpu", "cpu", "wall",
                                                 "xto KiB", "ptt KiB", "peak"))
    for pdf in pdfs:
        samples = {"xto": [], "pdftotext": []}
        commands = {
            "xto": [args.xto, "-enc", "UTF-8", pdf, os.path.join(out, "a.txt")],
            "pdftotext": [args.pdftotext, "-enc", "UTF-8", pdf, os.path.join(out, "b.txt")],
        }
        for _ in range(args.runs):
            for name in ("xto", "pdftotext"):
                samples[name].append(run_once(commands[name], out))
        med = {n: [statistics.median(s[i] for s in samples[n]) for i in range(3)] for n in samples}
        for n in med:
            totals[n][0] += med[n][0]
            totals[n][1] += med[n][1]
        codes = "" if samples["xto"][0][3] == samples["pdftotext"][0][3] else \
            "  (exit %d vs %d)" % (samples["xto"][0][3], samples["pdftotext"][0][3])
        print("%-44s %9.4f %9.4f %6.2f %6.2f %8d %8d %6.2f%s" % (
            os.path.basename(pdf)[:44], med["xto"][0], med["pdftotext"][0],
            med["xto"][0] / max(med["pdftotext"][0], 1e-9), med["xto"][1] / max(med["pdftotext"][1], 1e-9),
            med["xto"][2], med["pdftotext"][2], med["xto"][2] / max(med["pdftotext"][2], 1), codes))
    print("%-44s %9.4f %9.4f %6.2f %6.2f" % ("total of medians", totals["xto"][0], totals["pdftotext"][0],
                                             totals["xto"][0] / totals["pdftotext"][0],
                                             totals["xto"][1] / totals["pdftotext"][1]))
    for name in os.listdir(out):
        os.unlink(os.path.join(out, name))
    os.rmdir(out)


if __name__ == "__main__":
    main()
