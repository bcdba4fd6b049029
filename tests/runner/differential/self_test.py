#!/usr/bin/env python3
"""Self-test of the differential run: it must see a difference that is there.

    self_test.py CASE-RUNNER

fake_vorle.sh stands in for the interpreter: asked by a marker word, it
prints one thing with VORLE_EVAL=classic and another without, or the same
thing with only addresses and memory and time figures changed.  The case
runner's differential mode, the campaign's --eval-paths mode and the driver
must report exactly the cases and seeds that differ.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
FAKE = os.path.join(HERE, "fake_vorle.sh")
CASES = os.path.join(HERE, "self_test.case")

DIFFERENT = {"standard output differs", "standard error differs", "the exit status differs",
             "an expected file differs", "an expected file is written by one run only",
             "a gensym counter is not masked"}

problems = []


def expect(ok, what, output=""):
    if not ok:
        problems.append("%s\n%s" % (what, output))


def run(command, env_extra=None):
    env = dict(os.environ)
    env.pop("DIFFRUN_FAKE", None)
    env.update(env_extra or {})
    p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def main():
    runner = os.path.abspath(sys.argv[1])

    status, out = run([runner, "--differential", "--skip", "a skipped case", FAKE, CASES])
    reported = set(re.findall(r"^DIFF: (.*) \(line \d+\)$", out, re.M))
    expect(status == 1, "case runner: exit status %d, expected 1" % status, out)
    expect(reported == DIFFERENT, "case runner: reported %s" % sorted(reported), out)
    expect("3 the same, 6 different, 2 skipped" in out, "case runner: wrong summary", out)
    status, out = run([runner, "--differential", FAKE, CASES, "masked figures compare equal"])
    expect(status == 0, "case runner: masked figures reported as different", out)

    with tempfile.TemporaryDirectory(prefix="vorle-diffrun-") as findings:
        campaign = [sys.executable, os.path.join(TESTS, "fuzz", "campaign.py"), "--eval-paths", "--seeds", "1-3",
                    "--jobs", "3", "--quiet", "--release", FAKE, "--findings", findings]
        status, out = run(campaign, {"DIFFRUN_FAKE": "masked stdout-differs"})
        expect(status == 1 and len(re.findall(r"^FAIL seed=\d stdout-differs", out, re.M)) == 3,
               "campaign: the classic path's output was not reported", out)
        expect(os.path.exists(os.path.join(findings, "seed-1", "classic.out")), "campaign: no classic.out", out)
        status, out = run(campaign, {"DIFFRUN_FAKE": "masked same-text"})
        expect(status == 0, "campaign: masked figures reported as different", out)

    driver = [sys.executable, os.path.join(HERE, "differential.py"), "--runner", runner, "--vorle", FAKE,
              "--cases-root", HERE, "--no-campaign"]
    status, out = run(driver)
    expect(status == 1 and "1 case files, 1 with differences" in out, "driver: difference not reported", out)

    for p in problems:
        print("FAIL: " + p)
    print("self-test: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
