#!/usr/bin/env python3
"""The differential run: the classic evaluator against the analysed one.

    differential.py --runner build/tests/case_runner --vorle build/vorle
                    [--dirs eval forms ...] [--cases-root tests/cases]
                    [--seeds A-B | --time SECONDS | --no-campaign]
                    [--jobs N] [--findings DIR]

Every case file (of the folders given with --dirs, else of all of
tests/cases) goes through `case_runner --differential`, which runs each case
with VORLE_EVAL=classic and without it and compares the two runs with each
other (addresses and the figures of ROOM, *GC-FLAG* reports and TIME
masked).  Then the random-program campaign compares the same two ways of
running the interpreter (campaign.py --eval-paths) over the seeds given with
--seeds, or for --time seconds.  The cases in EXCLUDED are left out, each
for its reason.  The exit status is 1 when anything differs.
"""
import argparse
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))

# Case files (relative to tests/cases, without .case), or single cases of
# them (the name in place of None), that the two evaluators cannot be
# expected to run alike.
EXCLUDED = [
    ("store/big_heap", None,
     "reads ROOM's collection, node and free-node counts back as numbers and checks them; its heap of "
     "millions of nodes fills at the rate its evaluator conses"),
]


def case_files(root, dirs):
    found = []
    for top in ([os.path.join(root, d) for d in dirs] if dirs else [root]):
        if not os.path.isdir(top):
            sys.exit("differential: no folder %s" % top)
        for base, _, names in os.walk(top):
            found += [os.path.join(base, n) for n in names if n.endswith(".case")]
    return sorted(found)


def run_file(args, path, rel):
    command = [args.runner, "--differential"]
    for name, case, _ in EXCLUDED:
        if name == rel and case is not None:
            command += ["--skip", case]
    command += [args.vorle, path]
    p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return rel, p.returncode, p.stdout.decode("utf-8", "replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runner", required=True, help="the case runner (build/tests/case_runner)")
    ap.add_argument("--vorle", required=True, help="the interpreter (build/vorle)")
    ap.add_argument("--cases-root", default=os.path.join(TESTS, "cases"))
    ap.add_argument("--dirs", nargs="*", default=None, help="folders of the cases root (default: all)")
    ap.add_argument("--seeds", help="campaign seeds A-B")
    ap.add_argument("--time", type=float, help="campaign time in seconds")
    ap.add_argument("--no-campaign", action="store_true")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--findings", default=None, help="where the campaign leaves its findings")
    args = ap.parse_args()
    args.runner, args.vorle = os.path.abspath(args.runner), os.path.abspath(args.vorle)
    start = time.monotonic()

    root = os.path.abspath(args.cases_root)
    whole = {name for name, case, _ in EXCLUDED if case is None}
    files, left_out = [], []
    for path in case_files(root, args.dirs):
        rel = os.path.relpath(path, root)[:-len(".case")]
        (left_out if rel in whole else files).append((path, rel))
    failed = []
    skipped = 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for rel, status, output in pool.map(lambda f: run_file(args, *f), files):
            m = re.search(r"(\d+) skipped", output)
            skipped += int(m.group(1)) if m else 0
            if status != 0:
                failed.append(rel)
                print("== %s\n%s" % (rel, output), end="" if output.endswith("\n") else "\n", flush=True)
    print("differential: %d case files, %d with differences, %d left out (%s), %d single cases left out; %.0f s"
          % (len(files), len(failed), len(left_out), " ".join(r for _, r in left_out) or "none", skipped,
             time.monotonic() - start), flush=True)

    campaign_status = 0
    if not args.no_campaign and (args.seeds or args.time is not None):
        command = [sys.executable, os.path.join(TESTS, "fuzz", "campaign.py"), "--eval-paths", "--quiet",
                   "--release", args.vorle, "--jobs", str(args.jobs)]
        command += ["--seeds", args.seeds] if args.seeds else ["--time", str(args.time)]
        if args.findings:
            command += ["--findings", args.findings]
        campaign_status = subprocess.call(command)
    for rel in failed:
        print("  different: %s" % rel)
    return 1 if failed or campaign_status else 0


if __name__ == "__main__":
    sys.exit(main())
