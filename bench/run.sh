#!/usr/bin/env bash
# Runs every bench/*.lsp, and the programs that bench/gen_files.sh writes, on
# VORLE and on the peer Lisps found on this machine (SBCL with its
# interpreter, CLISP, ECL), each as a whole process, RUNS times (default 5;
# GEN_RUNS, default 1, for the generated ones, which read large files), and
# prints the median wall-clock times and each peer's time as a multiple of
# VORLE's (above 1: VORLE is faster).  VORLE runs each program twice over: on
# standard input (column VORLE) and as a command-line file, `vorle -w
# prog.lsp` (column file).  A peer that is not installed is skipped.  The
# last line a program prints is its checksum; a run whose checksum differs
# from VORLE's on standard input is flagged with !.  The script reports only:
# it always exits with status 0.  Every program runs in one scratch
# directory, where the generated data files lie.
#
# BENCH_ONLY, when set, is an extended regular expression: only the programs
# whose names match it run.
#
#   bench/run.sh [path/to/vorle]
set -u
vorle=${1:-build/vorle}
runs=${RUNS:-5}
limit=${BENCH_TIMEOUT:-300}
cd "$(dirname "$0")/.." || exit 0
case $vorle in /*) ;; *) vorle=$PWD/$vorle ;; esac
if [ ! -x "$vorle" ]; then
  echo "bench: $vorle is not built" >&2
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

peers=()
command -v sbcl > /dev/null 2>&1 && peers+=(sbcl)
command -v clisp > /dev/null 2>&1 && peers+=(clisp)
command -v ecl > /dev/null 2>&1 && peers+=(ecl)

gen=$tmp/gen
bench/gen_files.sh "$gen" || echo "bench: the generated programs could not be written" >&2

# run_one SYSTEM FILE: runs once; prints "seconds checksum" or "fail".
run_one() {
  local sys=$1 file=$2 out=$tmp/out start end status
  start=$(date +%s.%N)
  case $sys in
    vorle) (cd "$gen" && timeout "$limit" "$vorle" -w < "$file" > "$out" 2> /dev/null) ;;
    vorle-file) (cd "$gen" && timeout "$limit" "$vorle" -w "$file" < /dev/null > "$out" 2> /dev/null) ;;
    sbcl)
      { echo '(setf sb-ext:*evaluator-mode* :interpret)'; cat "$file"; } > "$tmp/sbcl.lisp"
      start=$(date +%s.%N)
      (cd "$gen" && timeout "$limit" sbcl --script "$tmp/sbcl.lisp" > "$out" 2> /dev/null) ;;
    clisp) (cd "$gen" && timeout "$limit" clisp -q -norc "$file" > "$out" 2> /dev/null) ;;
    ecl) (cd "$gen" && timeout "$limit" ecl --norc --shell "$file" > "$out" 2> /dev/null) ;;
  esac
  status=$?
  end=$(date +%s.%N)
  if [ $status -ne 0 ]; then
    echo fail
    return
  fi
  local sum
  sum=$(grep -v '^[[:space:]]*$' "$out" | tail -n 1 | tr -d '[:space:]')
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') ${sum:-?}"
}

# median SYSTEM FILE N: prints "median checksum" of N runs, or "fail".
median() {
  local sys=$1 file=$2 n=$3 i r times=() sum=
  for ((i = 0; i < n; i++)); do
    r=$(run_one "$sys" "$file")
    if [ "$r" = fail ]; then
      echo fail
      return
    fi
    times+=("${r%% *}")
    sum=${r#* }
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }') $sum"
}

printf '%-12s %10s %10s' benchmark VORLE file
for p in "${peers[@]}"; do printf ' %10s %9s' "$p" "x$p"; done
printf '\n'
programs=()
for f in bench/*.lsp; do programs+=("$PWD/$f"); done
generated=$(ls "$gen"/*.lsp 2> /dev/null | grep -v -- '-data\.lsp$')
for f in $generated; do programs+=("$f"); done
for f in "${programs[@]}"; do
  name=$(basename "$f" .lsp)
  if [ -n "${BENCH_ONLY:-}" ] && ! [[ $name =~ ^(${BENCH_ONLY})$ ]]; then continue; fi
  n=$runs
  case $f in "$gen"/*) n=${GEN_RUNS:-1} ;; esac
  v=$(median vorle "$f" "$n")
  vt=${v%% *}
  vsum=${v#* }
  printf '%-12s %10s' "$name" "$vt"
  r=$(median vorle-file "$f" "$n")
  if [ "$r" = fail ]; then
    printf ' %10s' fail
  else
    ft=${r%% *}
    [ "${r#* }" != "$vsum" ] && ft="$ft!"
    printf ' %10s' "$ft"
  fi
  for p in "${peers[@]}"; do
    r=$(median "$p" "$f" "$n")
    if [ "$r" = fail ]; then
      printf ' %10s %9s' fail -
      continue
    fi
    pt=${r%% *}
    psum=${r#* }
    ratio=-
    if [ "$vt" != fail ]; then
      ratio=$(awk -v a="$pt" -v b="$vt" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      [ "$psum" != "$vsum" ] && ratio="$ratio!"
    fi
    printf ' %10s %9s' "$pt" "$ratio"
  done
  printf '\n'
done
echo "(median of $runs runs, ${GEN_RUNS:-1} for the generated programs, in seconds; file = VORLE with the program"
echo " as a command-line file; xPEER = PEER time / VORLE time; ! = checksum differs)"
exit 0
