#!/usr/bin/env bash
# Writes the generated benchmarks into DIR: the programs (*.lsp) and the data
# files they read, which they find in the directory they run in.
#
#   loadsrc    LOAD of a 10 MB source file of DEFUNs and data lists, 52,000
#              distinct function names
#   loadnames  the same with 500 distinct names, so that the symbol tables
#              stay small and the code kept stays small
#   readline   READ-LINE over a 100 MB text file
#   readchar   READ-CHAR over the same file
#
#   bench/gen_files.sh DIR
set -eu
dir=$1
mkdir -p "$dir"

# About 10 MB: each group defines a function, replaces a data list and calls
# the function, so the checksum depends on every group having run.
awk 'BEGIN {
  for (i = 0; i < 52000; i++) {
    printf "(defun fn-%d (a b) (if (< a b) (+ a b %d) (- a b)))\n", i, i
    printf "(setq *data* (quote (%d \"string %d\" alpha (nested beta (list 1 2 3) 4.5 -6) gamma 8 9 10)))\n", i, i
    printf "(setq *count* (+ *count* (fn-%d 1 2)))\n", i
  }
}' > "$dir/loadsrc-data.lsp"
cat > "$dir/loadsrc.lsp" <<'LISP'
; LOADSRC: loads a 10 MB source file of DEFUNs and data lists.
(defvar *count* 0)
(defvar *data* nil)
(load "loadsrc-data.lsp" :verbose nil)
(print *count*)
LISP
awk 'BEGIN {
  for (i = 0; i < 52000; i++) {
    printf "(defun fn-%d (a b) (if (< a b) (+ a b %d) (- a b)))\n", i % 500, i
    printf "(setq *data* (quote (%d \"string %d\" alpha (nested beta (list 1 2 3) 4.5 -6) gamma 8 9 10)))\n", i, i
    printf "(setq *count* (+ *count* (fn-%d 1 2)))\n", i % 500
  }
}' > "$dir/loadnames-data.lsp"
cat > "$dir/loadnames.lsp" <<'LISP'
; LOADNAMES: loads a 10 MB source file of DEFUNs with 500 distinct names.
(defvar *count* 0)
(defvar *data* nil)
(load "loadnames-data.lsp" :verbose nil)
(print *count*)
LISP

# About 100 MB of lines of 76 characters.
awk 'BEGIN { for (i = 0; i < 1370000; i++) printf "line %08d of the text file, with words to fill it up to about eighty\n", i }' \
  > "$dir/text-data.txt"
cat > "$dir/readline.lsp" <<'LISP'
; READLINE: counts the lines of a 100 MB file with READ-LINE.
(defvar *s* (open "text-data.txt"))
(defvar *n* 0)
(loop (if (read-line *s* nil nil) (setq *n* (+ *n* 1)) (return)))
(close *s*)
(print *n*)
LISP
cat > "$dir/readchar.lsp" <<'LISP'
; READCHAR: counts the characters of a 100 MB file with READ-CHAR.
(defvar *s* (open "text-data.txt"))
(defvar *n* 0)
(loop (if (read-char *s* nil nil) (setq *n* (+ *n* 1)) (return)))
(close *s*)
(print *n*)
LISP
