#!/usr/bin/env python3
"""quillmere-batch as a Slurm job array on a real single-node cluster.

Runs itself inside tests/cluster/local-slurm, which starts munged, slurmctld
and slurmd for the duration. Converts a folder of about 40 documents (one
encrypted, one broken, two with the same name) as a 4-task array and checks
that every document was handled exactly once, that the outputs equal one
single quillmere-batch run byte for byte, and that resubmitting a part with
--resume converts nothing again.

  cluster_test.py --batch BUILD/bin/quillmere-batch --source-dir SOURCE_DIR
                  [--corpus QM_CORPUS_DIR]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

kSkipped = 77                   # ctest's SKIP_RETURN_CODE for this test
kTasks = 4
kArrayWaitSeconds = 180
kPollSeconds = 0.5
kPerFormat = 5                  # documents taken from each corpus folder
kMaxDocumentBytes = 300_000     # keep the run short
kEncrypted = "doc/tika_testWORD_protected_passtika.doc"
kBroken = "docx/tika_testWORD_truncated.docx"
kDocumentTypes = {".doc", ".docx", ".htm", ".html", ".odt", ".pdf", ".pptx", ".rtf"}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


# --- the documents ----------------------------------------------------------

def corpus_documents(corpus):
    chosen = []
    for folder in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, folder)
        if not os.path.isdir(path):
            continue
        names = sorted(n for n in os.listdir(path)
                       if os.path.splitext(n)[1].lower() in kDocumentTypes
                       and os.path.getsize(os.path.join(path, n)) <= kMaxDocumentBytes)
        chosen += [f"{folder}/{n}" for n in names[:kPerFormat]]
    for special in (kEncrypted, kBroken):
        if special not in chosen and os.path.exists(os.path.join(corpus, special)):
            chosen.append(special)
    return chosen


def fill_from_corpus(corpus, docs):
    chosen = corpus_documents(corpus)
    for rel in chosen:
        os.makedirs(os.path.join(docs, os.path.dirname(rel)), exist_ok=True)
        shutil.copy2(os.path.join(corpus, rel), os.path.join(docs, rel))
    # The same name in another folder: the array must number it as one run does.
    first = chosen[0]
    os.makedirs(os.path.join(docs, "copy"), exist_ok=True)
    shutil.copy2(os.path.join(corpus, first), os.path.join(docs, "copy", os.path.basename(first)))


def fill_generated(source_dir, docs):
    """Without the corpus: our PDF fixtures (one password-protected), generated
    RTF and HTML, and a broken DOCX, so the cluster run is never skipped."""
    pdfs = os.path.join(source_dir, "tests", "fixtures", "pdf")
    os.makedirs(os.path.join(docs, "pdf"))
    for name in sorted(os.listdir(pdfs)):
        if name.endswith(".pdf"):
            shutil.copy2(os.path.join(pdfs, name), os.path.join(docs, "pdf", name))
    for folder in ("rtf", "html", "copy"):
        os.makedirs(os.path.join(docs, folder), exist_ok=True)
    for i in range(16):
        with open(os.path.join(docs, "rtf", f"letter{i:02}.rtf"), "w") as f:
            f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0 "
                    f"Letter {i}\\par Dear reader, this is paragraph {i}.\\par}}\n")
        with open(os.path.join(docs, "html", f"page{i:02}.html"), "w") as f:
            f.write(f"<!DOCTYPE html><html><head><title>Page {i}</title></head>"
                    f"<body><h1>Page {i}</h1><p>Text of page {i}.</p></body></html>\n")
    shutil.copy2(os.path.join(docs, "rtf", "letter00.rtf"), os.path.join(docs, "copy", "letter00.rtf"))
    with open(os.path.join(docs, "copy", "broken.docx"), "wb") as f:
        f.write(b"PK\x03\x04" + b"\x00" * 40)


def document_list(docs):
    found = []
    for folder, _, names in os.walk(docs):
        found += [os.path.join(folder, n) for n in names
                  if os.path.splitext(n)[1].lower() in kDocumentTypes]
    return sorted(found)


# --- reports and trees --------------------------------------------------------

def read_report(path):
    """The document records of a report that ends in its one summary object."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        objects = [json.loads(line) for line in f]
    check(objects and "source" not in objects[-1], f"{path}: no summary object at the end")
    records = objects[:-1]
    check(all("source" in r for r in records), f"{path}: a summary object before the end")
    return records


def tree(root):
    """Relative path -> (bytes, mtime_ns) of every text file under root (the
    manifests in .quillmere are each writer's own)."""
    files = {}
    for folder, subfolders, names in os.walk(root):
        if ".quillmere" in subfolders:
            subfolders.remove(".quillmere")
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = (f.read(), os.stat(path).st_mtime_ns)
    return files


# --- Slurm --------------------------------------------------------------------

def submit(args, work, array, extra_env=None, tag="run"):
    env = dict(os.environ, QM_BATCH=args.batch, QM_REPORT_DIR=os.path.join(work, "reports"))
    env.update(extra_env or {})
    sbatch = os.path.join(args.source_dir, "scripts", "cluster", "quillmere-array.sbatch")
    argv = ["sbatch", "--parsable", f"--array={array}", "--cpus-per-task=1",
            f"--chdir={work}", f"--output={work}/logs/{tag}-%A_%a.log", sbatch,
            os.path.join(work, "docs"), "-o", os.path.join(work, "array"), "--quiet"]
    result = run(argv, env=env)
    check(result.returncode == 0, f"sbatch failed: {result.stderr.strip()}")
    return result.stdout.strip().split(";")[0]


def wait_for(job):
    deadline = time.monotonic() + kArrayWaitSeconds
    while time.monotonic() < deadline:
        queued = run(["squeue", "-h", "-j", job, "-o", "%i %T"])
        if queued.returncode == 0 and not queued.stdout.strip():
            break
        time.sleep(kPollSeconds)
    else:
        raise Failure(f"job {job} still queued or running after {kArrayWaitSeconds}s:\n"
                      + run(["squeue"]).stdout)
    # Without accounting, finished jobs stay with the controller for MinJobAge.
    shown = run(["scontrol", "-o", "show", "job", job]).stdout.splitlines()
    states = {}
    for line in shown:
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        states[int(fields["ArrayTaskId"])] = (fields["JobState"], fields["ExitCode"])
    return states


def logs(work):
    text = []
    for name in sorted(os.listdir(os.path.join(work, "logs"))):
        with open(os.path.join(work, "logs", name), errors="replace") as f:
            text.append(f"--- {name}\n{f.read()}")
    return "\n".join(text)


# --- the test -----------------------------------------------------------------

def in_cluster(args):
    work = os.environ["QM_SLURM_DIR"]
    docs = os.path.join(work, "docs")
    for sub in ("reports", "logs", "array", "single"):
        os.makedirs(os.path.join(work, sub))
    if args.corpus and os.path.isdir(args.corpus):
        fill_from_corpus(args.corpus, docs)
        print(f"documents from the corpus {args.corpus}")
    else:
        fill_generated(args.source_dir, docs)
        print("no corpus: generated documents and our fixtures")
    sources = document_list(docs)
    listing = os.path.join(work, "docs.list")
    with open(listing, "w") as f:
        f.write("".join(s + "\n" for s in sources))
    print(f"{len(sources)} documents")

    # The reference: one run on this machine.
    single_report = os.path.join(work, "single.jsonl")
    single = run([args.batch, "-j", "2", "--quiet", "--report", single_report, docs,
                  "-o", os.path.join(work, "single")])
    check(single.returncode in (0, 1),
          f"single run exited {single.returncode}: {single.stderr.strip()}")
    reference = {r["source"]: r for r in read_report(single_report)}
    check(sorted(reference) == sources, "the single run did not report every document once")
    for source, record in reference.items():
        if source.endswith(kEncrypted):
            check(record["reason"] == "password-protected", f"{source}: {record}")
        if source.endswith(kBroken) or source.endswith("broken.docx"):
            check(record["status"] in ("failed", "partial"), f"{source}: {record}")

    # The array.
    job = submit(args, work, f"0-{kTasks - 1}")
    states = wait_for(job)
    check(sorted(states) == list(range(kTasks)), f"tasks of job {job}: {sorted(states)}")
    for task, (state, code) in states.items():
        check(state == "COMPLETED", f"task {task}: {state} exit {code}\n{logs(work)}")

    reports = [os.path.join(work, "reports", f"quillmere-{job}_{task}.jsonl")
               for task in range(kTasks)]
    seen = {}
    for task, path in enumerate(reports):
        check(os.path.exists(path), f"task {task} wrote no report {path}")
        for record in read_report(path):
            check(record["source"] not in seen,
                  f"{record['source']} in tasks {seen.get(record['source'])} and {task}")
            seen[record["source"]] = task
    check(sorted(seen) == sources,
          f"missing from the reports: {sorted(set(sources) - set(seen))}")
    tasks_used = set(seen.values())
    check(len(tasks_used) == kTasks, f"only tasks {sorted(tasks_used)} had documents")

    array_records = {}
    for path in reports:
        array_records.update({r["source"]: r for r in read_report(path)})
    for source, record in array_records.items():
        want = reference[source]
        check((record["status"], record.get("reason"), os.path.basename(record["target"]))
              == (want["status"], want.get("reason"), os.path.basename(want["target"])),
              f"{source}: array {record['status']} {record.get('target')} vs "
              f"single {want['status']} {want.get('target')}")

    single_tree = tree(os.path.join(work, "single"))
    array_tree = tree(os.path.join(work, "array"))
    check(sorted(single_tree) == sorted(array_tree),
          f"different files: {sorted(set(single_tree) ^ set(array_tree))}")
    for name in single_tree:
        check(single_tree[name][0] == array_tree[name][0], f"{name}: contents differ")

    merge = os.path.join(args.source_dir, "scripts", "cluster", "merge-reports")
    merged = run([sys.executable, merge, "--expect", listing, "--tasks", str(kTasks), *reports])
    check(merged.returncode == 0, f"merge-reports: {merged.stdout}{merged.stderr}")
    print(merged.stdout.strip())

    # Resubmitting a task without the task count must be refused, not reshard.
    refused = submit(args, work, "2", tag="refused")
    state, code = wait_for(refused)[2]
    check(state == "FAILED" and code == "2:0", f"partial array without QM_SHARDS: {state} {code}")
    check(not os.path.exists(os.path.join(work, "reports", f"quillmere-{refused}_2.jsonl")),
          "a refused task wrote a report")

    # Resubmitting task 2 converts nothing again.
    again = submit(args, work, "2", {"QM_SHARDS": str(kTasks)}, tag="again")
    state, code = wait_for(again)[2]
    check(state == "COMPLETED", f"resubmitted task: {state} exit {code}\n{logs(work)}")
    resumed = read_report(os.path.join(work, "reports", f"quillmere-{again}_2.jsonl"))
    first = [r for r in array_records.values() if seen[r["source"]] == 2]
    check(sorted(r["source"] for r in resumed) == sorted(r["source"] for r in first),
          "the resubmitted task covered other documents")
    check(any(r["status"] == "converted" for r in first), "task 2 converted nothing at first")
    for record in resumed:
        check(record["status"] in ("skipped", "failed"),
              f"{record['source']} was {record['status']} again")
    check(tree(os.path.join(work, "array")) == array_tree, "the resubmission rewrote outputs")

    remerged = run([sys.executable, merge, "--expect", listing, "--tasks", str(kTasks),
                    *reports, os.path.join(work, "reports", f"quillmere-{again}_2.jsonl")])
    totals = lambda text: text.split(" (")[0]
    check(remerged.returncode == 0 and totals(remerged.stdout) == totals(merged.stdout),
          f"merge after the resubmission: {remerged.stdout}{remerged.stderr}")
    print("cluster array: all checks passed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--corpus")
    args = parser.parse_args()
    # The tasks run in another folder.
    args.batch = os.path.abspath(args.batch)
    args.source_dir = os.path.abspath(args.source_dir)

    if "QM_SLURM_DIR" not in os.environ:
        if os.geteuid() != 0:
            print("SKIPPED: a Slurm cluster needs root (slurmd, munged as munge)")
            return kSkipped
        if not os.access(args.batch, os.X_OK):
            print(f"quillmere-batch not built: {args.batch}")
            return 1
        harness = os.path.join(os.path.dirname(os.path.abspath(__file__)), "local-slurm")
        os.execv(harness, [harness, sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

    try:
        in_cluster(args)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
