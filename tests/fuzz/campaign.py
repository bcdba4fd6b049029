#!/usr/bin/env python3
"""Differential campaign: random programs on the release and the GC-stress build.

    campaign.py [--seeds A-B | --time SECONDS] [--jobs N] [--defects]
                [--release build/vorle] [--stress build-stress/vorle]
                [--eval-paths] [--findings DIR] [--size N]

Each program (gen_program.py, deterministic from its seed) is fed on standard
input to the release interpreter and to the GC-stress one, which collects at
every n-th allocation (n from the seed: mostly 1), poisons the freed nodes and
runs under AddressSanitizer and UBSan.  Their standard output, standard error
(with node addresses masked) and exit statuses must agree; a difference is a
collector fault until shown otherwise.  A crash, a sanitizer report or a run
over its wall-clock budget is a finding too.  Every finding prints its seed and
leaves the program and both runs' output under the findings folder.

With --eval-paths the two runs are instead the release interpreter with
VORLE_EVAL=classic (the classic evaluator) and without it (closures through
the analysed path), with the same masks; a difference is a fault of one of
the two evaluators.  --stress is not used then.

--seeds runs a fixed slice (what CI runs); --time draws seeds from a counter
until the time is up.  The exit status is 1 when anything was found.
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_program  # noqa: E402

# A node address in a printed form; a program may have upcased the text.
ADDRESS = re.compile(r"#[0-9a-fA-F]{4,}>")
# The figures of ROOM, of a *GC-FLAG* report and of TIME, which differ
# between the evaluators (the case runner's differential mode masks the same).
FIGURES = [(re.compile(r"(Nodes:|Free nodes:|Segments:|Allocate:|Total:|Collections:|Time \(sec\):|\[ gc: total) *\d+"),
            r"\1 N"),
           (re.compile(r"\d+( free \])"), r"N\1"),
           (re.compile(r"(The evaluation took) *\d[\d.]*"), r"\1 N")]
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")
INTERVALS = [1, 1, 1, 2, 3, 7]


def gc_interval(seed):
    return INTERVALS[seed % len(INTERVALS)]


def run(binary, program, env_extra, budget):
    """Runs one interpreter on the program; returns (status, out, err, seconds).
    The status is the exit code, a negative signal number, or 'timeout'."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VORLE")}
    with tempfile.TemporaryDirectory(prefix="vorle-fuzz-") as home:
        env["HOME"] = home
        env.update(env_extra)
        start = time.monotonic()
        for attempt in range(60):
            try:
                p = subprocess.run([binary, "-w"], input=program.encode(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=home, env=env, timeout=budget)
                status = p.returncode
                out, err = p.stdout, p.stderr
                break
            except subprocess.TimeoutExpired as e:
                status = "timeout"
                out, err = e.stdout or b"", e.stderr or b""
                break
            except OSError:
                # The binary is being rebuilt: wait for the new one.
                if attempt == 59:
                    raise
                time.sleep(1)
                start = time.monotonic()
        return status, out.decode("latin-1"), err.decode("latin-1"), time.monotonic() - start


def normal(text):
    text = ADDRESS.sub("#ADDR>", text)
    for pattern, replacement in FIGURES:
        text = pattern.sub(replacement, text)
    return text


def sides(args):
    """The names of the two runs compared."""
    return ("classic", "analysed") if args.eval_paths else ("release", "stress")


def check(seed, args):
    program = gen_program.Gen(seed, args.defects, args.size).program()
    interval = gc_interval(seed)
    if args.eval_paths:
        rel = run(args.release, program, {"VORLE_EVAL": "classic"}, args.release_budget)
        st = run(args.release, program, {}, args.release_budget)
    else:
        rel = run(args.release, program, {}, args.release_budget)
        stress_env = {"VORLE_GC_STRESS": str(interval), "VORLE_GC_POISON": "1",
                      "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0", "UBSAN_OPTIONS": "print_stacktrace=1"}
        st = run(args.stress, program, stress_env, args.stress_budget)
    kinds = []
    for name, r in zip(sides(args), (rel, st)):
        status, out, err, _ = r
        if status == "timeout":
            kinds.append("%s-hang" % name)
        elif SANITIZER.search(err):
            kinds.append("%s-sanitizer" % name)
        elif status != 0:
            kinds.append("%s-status-%s" % (name, status))
    if not kinds:
        if normal(rel[1]) != normal(st[1]):
            kinds.append("stdout-differs")
        if normal(rel[2]) != normal(st[2]):
            kinds.append("stderr-differs")
    if kinds:
        save(seed, interval, program, rel, st, kinds, args)
    return seed, kinds, st[3]


def save(seed, interval, program, rel, st, kinds, args):
    d = os.path.join(args.findings, "seed-%d" % seed)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "program.lsp"), "w") as f:
        f.write(program)
    names = sides(args)
    for name, r in zip(names, (rel, st)):
        with open(os.path.join(d, name + ".out"), "w") as f:
            f.write(r[1])
        with open(os.path.join(d, name + ".err"), "w") as f:
            f.write(r[2])
    with open(os.path.join(d, "info.txt"), "w") as f:
        f.write("seed %d\nkinds %s\n%s status %s\n%s status %s\n"
                % (seed, " ".join(kinds), names[0], rel[0], names[1], st[0]))
        if args.eval_paths:
            f.write("replay: VORLE_EVAL=classic %s -w < program.lsp; %s -w < program.lsp\n"
                    % (args.release, args.release))
        else:
            f.write("replay: VORLE_GC_STRESS=%d VORLE_GC_POISON=1 ASAN_OPTIONS=detect_leaks=0 %s -w < program.lsp\n"
                    % (interval, args.stress))
        f.write("generate: tests/fuzz/gen_program.py %d%s\n" % (seed, " --defects" if args.defects else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seeds", help="a fixed range A-B (inclusive)")
    ap.add_argument("--time", type=float, help="run until this many seconds have passed")
    ap.add_argument("--first-seed", type=int, default=1000, help="first seed of a timed run")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--defects", action="store_true", help="also generate forms that reach known open faults")
    ap.add_argument("--size", type=int, default=None, help="top-level forms a program (default: from the seed)")
    ap.add_argument("--release", default="build/vorle")
    ap.add_argument("--stress", default="build-stress/vorle")
    ap.add_argument("--eval-paths", action="store_true",
                    help="compare the release build with VORLE_EVAL=classic against it without")
    ap.add_argument("--findings", default=os.path.join(HERE, "findings"))
    ap.add_argument("--release-budget", type=float, default=20)
    ap.add_argument("--stress-budget", type=float, default=120)
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()
    args.release, args.stress = os.path.abspath(args.release), os.path.abspath(args.stress)
    for b in (args.release,) if args.eval_paths else (args.release, args.stress):
        if not os.access(b, os.X_OK):
            sys.exit("campaign: no interpreter at %s" % b)

    lock = threading.Lock()
    found = []
    count = [0]
    slowest = [0.0, None]
    start = time.monotonic()

    def one(seed):
        s, kinds, secs = check(seed, args)
        with lock:
            count[0] += 1
            if secs > slowest[0]:
                slowest[0], slowest[1] = secs, s
            if kinds:
                found.append((s, kinds))
                print("FAIL seed=%d %s (saved in %s/seed-%d)" % (s, " ".join(kinds), args.findings, s), flush=True)
            elif not args.quiet and count[0] % 50 == 0:
                print("... %d programs, %.0f s" % (count[0], time.monotonic() - start), flush=True)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        if args.seeds:
            a, _, b = args.seeds.partition("-")
            list(pool.map(one, range(int(a), int(b or a) + 1)))
        else:
            limit = args.time if args.time is not None else 300
            seed = args.first_seed
            pending = set()
            while time.monotonic() - start < limit:
                while len(pending) < args.jobs * 2:
                    pending.add(pool.submit(one, seed))
                    seed += 1
                done = {f for f in pending if f.done()}
                for f in done:
                    f.result()
                pending -= done
                time.sleep(0.05)
            for f in pending:
                f.result()

    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("campaign: %d programs, %d findings, %.0f s wall, %.0f s CPU; slowest %s run %.1f s (seed %s)"
          % (count[0], len(found), time.monotonic() - start, cpu.ru_utime + cpu.ru_stime, sides(args)[1],
             slowest[0], slowest[1]))
    for s, kinds in sorted(found):
        print("  seed %d: %s" % (s, " ".join(kinds)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
