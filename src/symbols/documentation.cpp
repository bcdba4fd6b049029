// The documentation store: a list of entries (symbol kind . string), the
// kind a FIXNUM, in the value of VORLE::%DOCUMENTATION.
#include "symbols/documentation.h"

#include "kernel/symbols.h"
#include "kernel/roots.h"
#include "kernel/code_writes.h"
#include "kernel/store.h"
#include "symbols/package.h"

namespace vorle {

namespace {

constexpr const char* STORE_NAME = "%DOCUMENTATION";

// The entry of the symbol and kind in the list, or NIL.
Node* find_entry(Node* list, Node* sym, Node* kind) {
  for (Node* p = list; consp(p); p = p->cdr) {
    Node* e = p->car;
    if (consp(e) && e->car == sym && consp(e->cdr) && e->cdr->car == kind) return e;
  }
  return NIL;
}

}  // namespace

void set_documentation(Node* sym, DocKind kind, Node* doc) {
  Node* holder = NIL;
  Node* entry = NIL;
  Protect guard{sym, doc, holder, entry};
  if (find_symbol(STORE_NAME, pkg_vorle, holder) == SYM_NOT_FOUND) {
    if (doc == NIL) return;
    holder = create_symbol(STORE_NAME, pkg_vorle, false);
    set_symbol_value(holder, NIL);
  }
  // Reachable through the holder, which is protected.
  Node* list = symbol_value(holder);
  if (list == unbound || !(list == NIL || consp(list))) list = NIL;
  Node* k = make_fixnum(static_cast<int>(kind));
  entry = find_entry(list, sym, k);
  if (entry != NIL) {
    note_code_write(entry->cdr);
    entry->cdr->cdr = doc;
    return;
  }
  if (doc == NIL) return;
  entry = cons(k, doc);
  entry = cons(sym, entry);
  set_symbol_value(holder, cons(entry, list));
}

Node* get_documentation(Node* sym, DocKind kind) {
  Node* holder = NIL;
  if (find_symbol(STORE_NAME, pkg_vorle, holder) == SYM_NOT_FOUND) return NIL;
  Node* list = symbol_value(holder);
  Node* e = find_entry(list, sym, make_fixnum(static_cast<int>(kind)));
  return e != NIL && stringp(e->cdr->cdr) ? e->cdr->cdr : NIL;
}

}  // namespace vorle
