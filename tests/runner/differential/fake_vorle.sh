#!/bin/sh
# A stand-in for the interpreter in the differential runner's self-test.  It
# reads its standard input and answers each marker word found there or in
# DIFFRUN_FAKE (for programs the self-test does not write itself); the
# answers to some differ when VORLE_EVAL=classic is set, those to the others
# only in what the runner masks (addresses and memory and time figures, here
# made from the process id so that two runs never print the same ones).
input="$(cat) ${DIFFRUN_FAKE:-}"
mode=${VORLE_EVAL:-analysed}
has() { case "$input" in *"$1"*) return 0 ;; esac; return 1; }
n=$$
if has masked; then
  printf '#<Closure-FOO: #%x>\n' $((n * 4096 + 140000000000))
  printf '(#<Subr-CAR: #%x> #<a POINT: #%X>)\n' $((n * 16 + 139637976727552)) $((n * 32 + 139637976727552))
  printf 'Nodes:       %7d  Free nodes:  %7d  Segments:  %4d\n' $((n * 10)) $n $((n % 9000))
  printf 'Allocate:    %7d  Total:       %7d\n' $((n % 5000)) $((n * 100))
  printf 'Collections: %7d  Time (sec):   %6d\n' $((n % 77)) $((n % 3))
  printf '[ gc: total %d, %d free ]\n' $((n * 10)) $n
  printf 'The evaluation took %d.%02d seconds.\n' $((n % 3)) $((n % 100)) >&2
fi
if has same-text; then
  printf '%s\n' "$input"
fi
if has stdout-differs; then
  echo "evaluated by the $mode path"
fi
if has stderr-differs; then
  echo "error: $mode" >&2
fi
if has file-differs; then
  echo "$mode" > out.txt
fi
if has file-missing && [ "$mode" = classic ]; then
  echo "x" > out.txt
fi
if has gensym-differs; then
  # A GENSYM counter is the same in both paths: it is not masked.
  [ "$mode" = classic ] && echo '#:G12' || echo '#:G13'
fi
if has status-differs && [ "$mode" = classic ]; then
  exit 3
fi
exit 0
