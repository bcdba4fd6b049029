#!/usr/bin/env bash
# Workspace images: SAVE and RESTORE of a heap of about a million live nodes
# (a list of a million fixnums and 50,000 strings), timed inside VORLE, and
# the start-up time with a restored image of an ordinary session against
# start-up without one (median of RUNS whole-process runs).  Reports only.
#
#   bench/image.sh [path/to/vorle]
set -u
vorle=${1:-build/vorle}
runs=${RUNS:-5}
case $vorle in /*) ;; *) vorle=$PWD/$vorle ;; esac
[ -x "$vorle" ] || { echo "image bench: $vorle is not built" >&2; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 0

cat > big.lsp <<'LISP'
(setq big nil)
(dotimes (i 1000000) (setq big (cons i big)))
(setq strings nil)
(dotimes (i 50000) (setq strings (cons (symbol-name (gensym)) strings)))
(gc)
(setq t0 (get-internal-real-time))
(save "big")
(setq t1 (get-internal-real-time))
(print (list (quote save-ms) (- t1 t0)))
(setq *startup-time* t1)
LISP
"$vorle" -w < big.lsp 2>/dev/null | grep -a -m1 SAVE-MS
# The restored heap holds the saving process's variables, so RESTORE is
# timed from outside: a start-up that restores the image and checks it,
# less a start-up without one.
echo '(print (list (quote check) (length big) (length strings)))' > check.lsp
echo '(print (list (quote check)))' > plain.lsp

echo '(defun f (x) x) (setq v (list 1 2 3))' | "$vorle" -w > /dev/null 2>&1
echo '(save "vorle")' | "$vorle" -w > /dev/null 2>&1
median() {
  sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}
time_start() {
  local i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$vorle" "$@" < /dev/null > /dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | median
}
time_input() {
  local input=$1 i start end
  shift
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$vorle" "$@" < "$input" > /dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | median
}
"$vorle" -wbig < check.lsp 2>/dev/null | grep -a -m1 CHECK
big_restore=$(time_input check.lsp -wbig)
plain=$(time_input plain.lsp -w)
echo "restore of the million-node image: $(((big_restore - plain) / 1000)) ms"
without=$(time_start -w)
with=$(time_start)
echo "start-up without image: ${without} us; with the default image: ${with} us"
exit 0
