#!/usr/bin/env python3
"""Crafted hostile documents (made by make_hostile.py) through loaddoc and
tco, each under an address-space limit and a kill time: every one must end
by itself with the outcome its table row names, within the memory bound,
and keep the text it promises.

    hostile_table_test.py --loaddoc PATH --tco PATH [--report]

--report prints the time and resident memory of every run as well.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_hostile  # noqa: E402

# Address space a run may take: far above what a bounded reader needs, far
# below what an expanding one asks for.
ADDRESS_SPACE_BYTES = 2 << 30
# Resident memory a run of a document up to 1 MB may reach.
RESIDENT_BYTES = 256 << 20
# A run still going after this is a hang; it is killed and fails.
KILL_SECONDS = 20
# Under the address sanitizer a program reserves terabytes of address space
# and runs several times slower: the address-space and resident bounds say
# nothing there, and a hang is one that outlasts this.
SANITIZED_KILL_SECONDS = 120
sanitized = False

OK, PARTIAL, NOTHING = 0, 4, 1

# file, program, exit codes allowed, text that must be there, text that must not.
CASES = [
    # An attached message that is the top message itself: refused as damage,
    # the top message's own text kept.
    ("self-attached.msg", "loaddoc", {PARTIAL}, ["The body before its attachments.", "Attachment: message.msg"], []),
    # One stream named by many attachments is read once.
    ("shared-chain.msg", "loaddoc", {OK}, ["Attachment: notes.txt", "shared attachment text"], []),
    ("many-recipients.msg", "loaddoc", {OK}, ["To: Reader, Reader", "The body of a message to many."], []),
    # Expansion past what may be held: the start kept, the rest cut.
    ("far-column.ods", "loaddoc", {PARTIAL}, ["Sheet1", "\tfar\r\n"], []),
    ("far-column.xlsx", "loaddoc", {PARTIAL}, ["Sheet1", "\tfar\r\n"], []),
    ("space-runs.ods", "loaddoc", {OK}, ["start   "], []),
    ("space-runs.odp", "loaddoc", {OK, PARTIAL}, ["start   "], []),
    # A row counter that wrapped put the last row on the first.
    ("row-wrap.ods", "loaddoc", {OK}, ["first row"], ["wrapped row"]),
    # Damage deep inside a row keeps the cells before it.
    ("deep-spans.ods", "loaddoc", {PARTIAL}, ["kept before"], []),
    ("object-fanout.odt", "loaddoc", {OK}, ["host text", "object level 1", "object level 3"], []),
    ("object-fanout.odt", "tco", {OK}, ["host text", "object level 1", "object level 3"], []),
    # A package document that is the container itself.
    ("self-rootfile.epub", "loaddoc", {NOTHING}, [], []),
    ("repeated-spine.epub", "loaddoc", {OK}, ["word word", "chapter end"], []),
    # Parts past a bound are cut off, the headers and parts before kept.
    ("many-parts.eml", "loaddoc", {PARTIAL}, ["Subject: Many parts"], []),
    # A header of megabytes costs the parser many times its size: it is left
    # out, the body kept, and no allocation failure ends the program.
    ("long-subject.eml", "loaddoc", {PARTIAL}, ["From: a@example.com", "The body."], []),
]


def limit_address_space():
    if not sanitized:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_BYTES, ADDRESS_SPACE_BYTES))


def kill_seconds():
    return SANITIZED_KILL_SECONDS if sanitized else KILL_SECONDS


def run(argv):
    """Runs argv under the bounds: (exit code or -signal, seconds, resident bytes)."""
    start = time.monotonic()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=limit_address_space)
    deadline = start + kill_seconds()
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            process.kill()
            pid, status, usage = os.wait4(process.pid, 0)
            return None, kill_seconds(), usage.ru_maxrss * 1024
        time.sleep(0.02)
    process.returncode = 0  # reaped here, not by Popen
    code = os.waitstatus_to_exitcode(status)
    return code, time.monotonic() - start, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--loaddoc", required=True)
    parser.add_argument("--tco", required=True)
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()
    global sanitized
    sanitized = args.sanitized
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name, make in make_hostile.FILES.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(make())
        for name, program, codes, present, absent in CASES:
            source = os.path.join(work, name)
            target = os.path.join(work, name + "." + program + ".txt")
            if os.path.exists(target):
                os.remove(target)
            argv = [args.loaddoc, source, target] if program == "loaddoc" else \
                [args.tco, os.path.splitext(name)[1][1:], source, target]
            code, seconds, resident = run(argv)
            label = "%s via %s" % (name, program)
            if args.report:
                print("%-32s exit %-4s %6.2f s %7.1f MB" % (label, code, seconds, resident / 1048576))
            if code is None:
                failures.append("%s: still running after %d s" % (label, kill_seconds()))
                continue
            if code not in codes:
                failures.append("%s: exit %s, expected one of %s" % (label, code, sorted(codes)))
            if not sanitized and resident > RESIDENT_BYTES:
                failures.append("%s: %.0f MB resident, more than %d MB" % (label, resident / 1048576,
                                                                           RESIDENT_BYTES >> 20))
            text = b""
            if os.path.exists(target):
                with open(target, "rb") as f:
                    text = f.read()
            for want in present:
                if want.encode() not in text:
                    failures.append("%s: %r missing from its text" % (label, want))
            for unwanted in absent:
                if unwanted.encode() in text:
                    failures.append("%s: %r in its text" % (label, unwanted))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
