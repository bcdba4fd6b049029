#!/bin/sh
# The interpreter under Emacs's run-lisp (see run_lisp.el); skipped (status
# 77) where emacs is not installed.
vorle="$1"
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v emacs >/dev/null 2>&1; then
  echo "skipped: emacs is not installed (apt-get install emacs-nox)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && HOME="$dir" VORLE="$vorle" emacs --batch -Q -l "$here/run_lisp.el"
