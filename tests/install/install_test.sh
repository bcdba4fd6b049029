#!/bin/sh
# make install into a scratch DESTDIR, run the installed interpreter from
# another folder (and again after moving the tree) with the library loaded,
# then make uninstall and check that only the shared folders are left.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
fail() { echo "FAIL: $*"; exit 1; }

make -s -C "$src" install DESTDIR="$root" PREFIX=/usr BUILD="$build" >"$tmp/make.log" 2>&1 ||
  { cat "$tmp/make.log"; fail "make install"; }
[ -x "$root/usr/bin/vorle" ] || fail "usr/bin/vorle missing"
[ -s "$root/usr/share/man/man1/vorle.1" ] || fail "usr/share/man/man1/vorle.1 missing"
cmp -s "$src/doc/reference.md" "$root/usr/share/doc/vorle/reference.md" || fail "usr/share/doc/vorle/reference.md missing"
for f in "$src"/lib/*.lsp; do
  cmp -s "$f" "$root/usr/share/vorle/$(basename "$f")" || fail "library file $(basename "$f") not installed"
done

# The library comes from beside the binary, not from the current folder
# or VORLEPATH (which points at an empty folder here).
mkdir "$tmp/elsewhere" "$tmp/empty"
run() {
  (cd "$tmp/elsewhere" && VORLEPATH="$tmp/empty" HOME="$tmp/elsewhere" "$1" -w 2>/dev/null <<'LISP'
(load "common")
(let ((l (list 3))) (push 1 l) (incf (car l) 10) l)
LISP
  )
}
out=$(run "$root/usr/bin/vorle")
[ "$out" = "T
(11 3)" ] || fail "installed binary: unexpected output: $out"
mkdir "$tmp/moved"
mv "$root/usr" "$tmp/moved/opt"
out=$(run "$tmp/moved/opt/bin/vorle")
[ "$out" = "T
(11 3)" ] || fail "moved installation: unexpected output: $out"
mv "$tmp/moved/opt" "$root/usr"

# Without share/vorle the binary has no library: PREFIX/lib, the system's
# folder of libraries, is not taken for it.
mv "$root/usr/share/vorle" "$tmp/library"
mkdir -p "$root/usr/lib"
echo "(setq wrong-library t)" >"$root/usr/lib/common.lsp"
out=$(cd "$tmp/elsewhere" && HOME="$tmp/elsewhere" "$root/usr/bin/vorle" -w 2>/dev/null <<'LISP'
(load "common")
LISP
)
[ "$out" = "NIL" ] || fail "without share/vorle: unexpected output: $out"
rm -r "$root/usr/lib"
mv "$tmp/library" "$root/usr/share/vorle"

make -s -C "$src" uninstall DESTDIR="$root" PREFIX=/usr BUILD="$build" >"$tmp/make.log" 2>&1 ||
  { cat "$tmp/make.log"; fail "make uninstall"; }
left=$(cd "$root" && find . ! -type d)
[ -z "$left" ] || fail "files left after uninstall: $left"
[ ! -e "$root/usr/share/vorle" ] || fail "usr/share/vorle left after uninstall"
[ ! -e "$root/usr/share/doc/vorle" ] || fail "usr/share/doc/vorle left after uninstall"
[ -d "$root/usr/bin" ] && [ -d "$root/usr/share/man/man1" ] && [ -d "$root/usr/share/doc" ] || fail "uninstall removed a shared folder"
echo "install test passed"
