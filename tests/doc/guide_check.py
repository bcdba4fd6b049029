#!/usr/bin/env python3
"""Runs the transcripts of the user guide through the interpreter.

    guide_check.py VORLE GUIDE.md

A fenced block whose info string is `vorle` is a transcript.  A line
"$ vorle ARGS" starts a session with those arguments, and "$ NAME=value
vorle ARGS" one with that environment variable as well (a block without
such a line is one session with -w).  A line that starts with a prompt ("> ", "1> ", "PKG> ",
"PKG 1> ") is input; while its parentheses are open, the lines after it
belong to it too.  Every other line is what the session shows on the console,
standard output and standard error together, without the banner.

A fenced block whose info string is `lisp file=NAME` is a file the following
transcripts find.  All sessions run in one scratch folder (also HOME), in the
order of the guide, so a later session sees the files and images an earlier
one left.  Standard output is unbuffered (stdbuf) so that it mixes with
standard error as it would at a terminal.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

PROMPT = re.compile(r"^(?:[A-Z][A-Z0-9-]* ?)?\d*> ")
BREAK_PROMPT = re.compile(r"^(?:[A-Z][A-Z0-9-]* )?\d+> ?")
BANNER_LINES = 4


def open_parens(text):
    """Parentheses left open at the end of text (strings, comments and
    character names such as #\\( are skipped)."""
    depth, i, n = 0, 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c == ";":
            while i < n and text[i] != "\n":
                i += 1
        elif c == "#" and i + 1 < n and text[i + 1] == "\\":
            i += 2
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return depth


def parse(path):
    """The guide's blocks in order: ('file', line, name, text) and
    ('session', line, env, args, input, expected)."""
    items = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\S*)\s*(.*)$", lines[i])
        if not m or not m.group(1):
            i += 1
            continue
        kind, info, start = m.group(1), m.group(2), i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        if kind == "lisp" and info.startswith("file="):
            items.append(("file", start, info[5:].strip(), "\n".join(body) + "\n"))
        elif kind == "vorle":
            items.extend(parse_sessions(body, start))
    return items


def parse_sessions(body, start):
    sessions = []
    env, args, inputs, expected, first = {}, ["-w"], [], [], start + 1
    started = False
    j = 0
    while j < len(body):
        line = body[j]
        if line.startswith("$ "):
            if started:
                sessions.append(("session", first, env, args, inputs, expected))
            words = shlex.split(line[2:])
            env = {}
            while words and "=" in words[0]:
                name, value = words.pop(0).split("=", 1)
                env[name] = value
            if not words or words[0] != "vorle":
                raise SystemExit(f"line {start + j + 1}: a command line must run vorle: {line}")
            args, inputs, expected, first = words[1:], [], [], start + j + 1
            started = True
            j += 1
            continue
        started = True
        m = PROMPT.match(line)
        if m:
            form = line[m.end():]
            while open_parens(form) > 0 and j + 1 < len(body):
                j += 1
                form += "\n" + body[j]
            inputs.append(form)
        else:
            expected.append(line)
        j += 1
    if started:
        sessions.append(("session", first, env, args, inputs, expected))
    return sessions


def run(vorle, folder, extra_env, args, inputs):
    env = {k: v for k, v in os.environ.items() if k != "VORLEPATH"}
    env["HOME"] = folder
    env.update(extra_env)
    # The sanitizer runtime of a stress build must not refuse stdbuf's preload.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "detect_leaks=0") + ":verify_asan_link_order=0"
    command = [vorle] + args
    if shutil.which("stdbuf"):
        command = ["stdbuf", "-o0"] + command
    text = "".join(form + "\n" for form in inputs)
    done = subprocess.run(command, input=text.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=folder, env=env, timeout=600)
    out = done.stdout.decode("utf-8", "replace").split("\n")[BANNER_LINES:]
    while out and out[-1] == "":
        out.pop()
    # A break loop prompts even though the input is redirected, and without
    # the echo of the typed line its prompt stands alone or before the next
    # output: the transcript shows it on the input line instead.
    shown = []
    for line in out:
        bare = line
        while BREAK_PROMPT.match(bare):
            bare = bare[BREAK_PROMPT.match(bare).end():]
        if bare != line and bare.strip() == "":
            continue
        shown.append(bare.rstrip())
    return shown


def main():
    vorle, guide = os.path.abspath(sys.argv[1]), sys.argv[2]
    items = parse(guide)
    failures = sessions = 0
    with tempfile.TemporaryDirectory() as folder:
        for item in items:
            if item[0] == "file":
                _, line, name, text = item
                path = os.path.join(folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                continue
            _, line, extra_env, args, inputs, expected = item
            sessions += 1
            want = [l.rstrip() for l in expected]
            while want and want[-1] == "":
                want.pop()
            got = run(vorle, folder, extra_env, args, inputs)
            if got != want:
                failures += 1
                print(f"FAIL: transcript at {guide}:{line} ({' '.join(args)})")
                print("--- expected:")
                print("\n".join(want))
                print("--- actual:")
                print("\n".join(got))
    print(f"{sessions - failures} transcripts passed, {failures} failed")
    if sessions == 0:
        print("no transcripts found")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
