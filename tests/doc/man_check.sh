#!/bin/sh
# The manual page: groff finds nothing to warn about, and every switch the
# start-up code knows is described under OPTIONS.  Skipped without groff.
#   man_check.sh SOURCE_DIR
src=$1
page=$src/doc/vorle.1
command -v groff >/dev/null 2>&1 || { echo "groff not installed: skipped"; exit 77; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns:"; echo "$warnings"; exit 1; }
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page")
status=0
for letter in $(sed -n "s/^ *case '\(.\)':.*/\1/p" "$src/src/toplevel/startup.cpp"); do
  printf '%s\n' "$options" | grep -q "^\.BI\{0,1\} \\\\-$letter" ||
    { echo "switch -$letter is not described under OPTIONS"; status=1; }
done
# The long options, and "--", which the start-up code compares whole.
for long in $(sed -n 's/.*strcmp(a, "--\([a-z]*\)").*/\1/p' "$src/src/toplevel/startup.cpp"); do
  printf '%s\n' "$options" | grep -q "^\.B \\\\-\\\\-$long\( \|\$\)" ||
    { echo "switch --$long is not described under OPTIONS"; status=1; }
done
exit $status
