#!/usr/bin/env python3
"""merge-reports over made-up task reports: complete jobs, duplicates, missing
documents and tasks, unfinished tasks, resubmissions and requeues."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

MERGE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                     "..", "..", "scripts", "cluster", "merge-reports")


def doc(source, status="converted", reason=""):
    return {"source": source, "target": f"/out/{os.path.basename(source)}.txt",
            "status": status, "reason": reason, "converter": "tco", "code": 0,
            "ms": 3, "bytes": 10}


def summary(documents, interrupted=False, stopped=None):
    return {"documents": documents, "converted": 0, "partial": 0, "failed": 0, "skipped": 0,
            "ms": 5, "interrupted": interrupted, "stopped": stopped}


class MergeReportsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.listing = self.path("docs.list")
        with open(self.listing, "w") as f:
            f.write("".join(f"/in/{c}.doc\n" for c in "abcd"))

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def report(self, name, records, finished=True, tail="", planned=None, interrupted=False,
               stopped=None):
        path = self.path(name)
        with open(path, "w") as f:
            for r in records:
                f.write(json.dumps(r) + "\n")
            if finished:
                planned = len(records) if planned is None else planned
                f.write(json.dumps(summary(planned, interrupted, stopped)) + "\n")
            f.write(tail)
        return path

    def merge(self, *reports, expect=True, extra=()):
        argv = [sys.executable, MERGE, *extra, *reports]
        if expect:
            argv[2:2] = ["--expect", self.listing]
        return subprocess.run(argv, capture_output=True, text=True)

    def two_tasks(self, job="7"):
        return [self.report(f"quillmere-{job}_0.jsonl", [doc("/in/a.doc"), doc("/in/b.doc")]),
                self.report(f"quillmere-{job}_1.jsonl",
                            [doc("/in/c.doc", "failed", "password-protected"), doc("/in/d.doc")])]

    def test_complete_job(self):
        result = self.merge(*self.two_tasks(), extra=["--tasks", "2"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 documents: 3 converted, 0 partly, 1 failed, 0 skipped", result.stdout)

    def test_names_that_are_not_utf8(self):
        # quillmere-batch writes each byte outside valid UTF-8 as \udcXX: two
        # such names stay two documents, matched against a list of bytes.
        names = [b"/in/caf\xe9.doc", b"/in/caf\xe8.doc"]
        with open(self.listing, "wb") as f:
            f.write(b"".join(n + b"\n" for n in names))
        reports = [self.report("quillmere-8_0.jsonl", [doc(os.fsdecode(names[0]))]),
                   self.report("quillmere-8_1.jsonl", [doc(os.fsdecode(names[1]))])]
        with open(reports[0]) as f:
            self.assertIn("\\udce9", f.read())
        merged = self.path("merged.jsonl")
        result = self.merge(*reports, extra=["--tasks", "2", "-o", merged])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(merged, "rb") as f:
            records = [json.loads(line) for line in f]
        sources = [os.fsencode(r["source"]) for r in records if "source" in r]
        self.assertEqual(sorted(sources), sorted(names))

    def test_faults_are_reported(self):
        cases = [
            # name, reports, expected message
            ("twice in two tasks",
             lambda: [*self.two_tasks(), self.report("quillmere-7_2.jsonl", [doc("/in/a.doc")])],
             "twice: /in/a.doc"),
            ("twice in one report",
             lambda: [self.report("quillmere-7_0.jsonl", [doc("/in/a.doc"), doc("/in/b.doc"),
                                                          doc("/in/c.doc"), doc("/in/d.doc"),
                                                          doc("/in/a.doc")])],
             "twice: /in/a.doc"),
            ("missing document",
             lambda: [self.report("quillmere-7_0.jsonl", [doc("/in/a.doc"), doc("/in/b.doc")]),
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc")])],
             "missing: /in/d.doc"),
            ("not in the list",
             lambda: [*self.two_tasks(), self.report("quillmere-7_2.jsonl", [doc("/in/e.doc")])],
             "not in the list: /in/e.doc"),
            ("task ended early",
             lambda: [self.two_tasks()[0],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc"), doc("/in/d.doc")],
                                  finished=False)],
             "resubmit tasks 1"),
            ("torn last line",
             lambda: [self.two_tasks()[0],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc"), doc("/in/d.doc")],
                                  finished=False, tail='{"source": "/in/e.d')],
             "unfinished: "),
            ("interrupted task",
             lambda: [self.two_tasks()[0],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc")], planned=2,
                                  interrupted=True)],
             "unfinished: "),
            ("fewer records than planned",
             lambda: [self.two_tasks()[0],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc"), doc("/in/d.doc")],
                                  planned=3)],
             "2 of its 3 documents"),
            ("walk stopped at a bound",
             lambda: [self.two_tasks()[0],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc"), doc("/in/d.doc")],
                                  stopped="the folder holds more than 1,000,000 entries")],
             "more than 1,000,000 entries"),
            ("task with no report",
             lambda: [self.two_tasks()[0], self.report("quillmere-7_2.jsonl", [])],
             "missing task 1"),
            ("garbage line",
             lambda: [*self.two_tasks()[:1],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc"), doc("/in/d.doc")],
                                  finished=False, tail="oops\n" + json.dumps(summary(2)) + "\n")],
             "not a JSON object"),
            ("unknown status",
             lambda: [*self.two_tasks()[:1],
                      self.report("quillmere-7_1.jsonl", [doc("/in/c.doc", "lost"),
                                                          doc("/in/d.doc")])],
             "unknown status 'lost'"),
        ]
        for name, make, message in cases:
            with self.subTest(name):
                result = self.merge(*make())
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)

    def test_last_task_missing_is_caught_with_tasks(self):
        reports = self.two_tasks()
        self.assertEqual(self.merge(*reports, expect=False).returncode, 0)
        result = self.merge(*reports, expect=False, extra=["--tasks", "3"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing task 2", result.stderr)

    def test_resubmission_completes_a_part(self):
        first = [self.two_tasks()[0],
                 self.report("quillmere-7_1.jsonl", [doc("/in/c.doc", "failed", "timed out")],
                             finished=False)]
        # A later job redoes task 1: c converts now, d is new.
        again = self.report("quillmere-12_1.jsonl", [doc("/in/c.doc"), doc("/in/d.doc")])
        # Given newest first: order comes from the job numbers.
        result = self.merge(again, *first, extra=["--tasks", "2", "-o", self.path("all.jsonl")])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 documents: 4 converted", result.stdout)
        with open(self.path("all.jsonl")) as f:
            merged = [json.loads(line) for line in f]
        self.assertEqual([r["source"] for r in merged[:-1]], [f"/in/{c}.doc" for c in "abcd"])
        self.assertEqual(merged[-1]["documents"], 4)
        self.assertNotIn("source", merged[-1])

    def test_skipped_keeps_the_earlier_outcome(self):
        first = self.two_tasks()
        requeued = self.report("quillmere-7_0.r1.jsonl",
                               [doc("/in/a.doc", "skipped"), doc("/in/b.doc", "skipped")])
        resubmitted = self.report("quillmere-9_1.jsonl",
                                  [doc("/in/c.doc", "failed", "password-protected"),
                                   doc("/in/d.doc", "skipped")])
        result = self.merge(*first, requeued, resubmitted)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 documents: 3 converted, 0 partly, 1 failed, 0 skipped", result.stdout)

    def test_other_names_are_tasks_of_one_job(self):
        a = self.report("left.jsonl", [doc("/in/a.doc"), doc("/in/b.doc")])
        b = self.report("right.jsonl", [doc("/in/b.doc"), doc("/in/c.doc"), doc("/in/d.doc")])
        result = self.merge(a, b)
        self.assertEqual(result.returncode, 1)
        self.assertIn("twice: /in/b.doc", result.stderr)

    def test_nul_separated_list(self):
        with open(self.listing, "wb") as f:
            f.write(b"".join(f"/in/{c}.doc".encode() + b"\0" for c in "abcd"))
        result = self.merge(*self.two_tasks(), extra=["-0"])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_bad_arguments(self):
        for argv in ([], ["--tasks", "0", "x.jsonl"], ["--bogus", "x.jsonl"]):
            with self.subTest(argv=argv):
                result = subprocess.run([sys.executable, MERGE, *argv], capture_output=True)
                self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
