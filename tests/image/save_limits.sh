#!/bin/sh
# SAVE under a file size limit and SAVE cut short by a kill: the session
# goes on, an older image of the name stays as it was, and no temporary file
# is left beside it.
#   save_limits.sh VORLE-BINARY
set -u
vorle=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "FAIL: $*"; ls -la; exit 1; }
leftovers() { ls -a | grep -q 'tmp-' && fail "temporary file left: $(ls -a | grep tmp-)"; }

# An older image of the name, to be kept.
printf "(setq x 'old)\n(save \"w\")\n" | "$vorle" -w >/dev/null 2>&1 || fail "first save"
cp w.wks old.wks

# 400 blocks hold an image of the fresh heap (under 100 KB) but not one with
# the 800 KB vector.
out=$( (ulimit -f 400; printf "(progn (setq v (make-array 200000)) t)\n(save \"w\")\n'alive\n(setq v nil)\n(save \"w\")\n" | "$vorle" -w 2>&1); echo "status $?")
expected="T
NIL
ALIVE
NIL
T
status 0"
case "$out" in
  *"$expected") ;;
  *) fail "under ulimit -f: $out" ;;
esac
leftovers
printf "x\n" | "$vorle" -ww 2>/dev/null | grep -q '^OLD$' && fail "the second SAVE did not replace the image"

# A SAVE under the limit that fails leaves the older image alone.
cp old.wks w.wks
(ulimit -f 400; printf "(progn (setq v (make-array 200000)) t)\n(save \"w\")\n" | "$vorle" -w >/dev/null 2>&1)
cmp -s w.wks old.wks || fail "the older image changed"
leftovers

# Killed while writing a large image, many times over: never a temporary file.
i=0
while [ $i -lt 12 ]; do
  rm -f big.wks
  printf "(setq l nil)\n(progn (dotimes (i 8) (setq l (cons (make-array 1000000) l))) t)\n(save \"big\")\n" |
    "$vorle" -w >/dev/null 2>&1 &
  pid=$!
  sleep 0.$((i % 6 + 1))
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  leftovers
  i=$((i + 1))
done
echo "PASS"
