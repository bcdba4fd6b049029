// The package built-ins, from MAKE-PACKAGE to FIND-ALL-SYMBOLS.
#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/store.h"
#include "symbols/messages.h"
#include "symbols/package.h"
#include "symbols/package_internal.h"
#include "symbols/package_index.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/list_builder.h"
#include "kernel/messages.h"

namespace vorle {

using namespace package_detail;

// The status keyword of a find_symbol result: :INTERNAL, :EXTERNAL,
// :INHERITED, or NIL when nothing was found.
Node* status_keyword(int status) {
  switch (status) {
    case SYM_INTERNAL: return k_internal;
    case SYM_EXTERNAL: return k_external;
    case SYM_INHERITED: return k_inherited;
    default: return NIL;
  }
}

namespace {

inline Node* boolean(bool b) { return b ? s_t : NIL; }

bool string_or_symbol(const Node* x) { return stringp(x) || symbolp(x); }

// The print name of a STRING or SYMBOL as a STRING node.
Node* name_string(Node* x) { return symbolp(x) ? symbol_pname(x) : x; }

// Needs a STRING or SYMBOL, as name_string hands back anything else unchanged and its characters
// would then be read as a string's. Callers test with string_or_symbol first.
Node* find_package_named(Node* x) {
  Node* s = name_string(x);
  return find_package(string_chars(s), string_length(s));
}

// The optional package argument: package_argument of it, or the value of
// *PACKAGE* when it is absent.
Node* optional_package() {
  // Consumes an argument, so it must be called in argument order and before last_argument. An
  // explicit package has been checked by package_argument; the value of *PACKAGE* is returned
  // unchecked, so item_operation tests it with package_live, while find_symbol simply finds
  // nothing in a non-package.
  return more_arguments() ? package_argument(next_argument()) : symbol_value(sv_package);
}

// A nickname list of MAKE-PACKAGE or RENAME-PACKAGE: NIL or a list of
// STRINGs and SYMBOLs none of which names a package other than self.
void check_nicknames(Node* nicknames, Node* self) {
  if (!listp(nicknames)) signal_error(msg::must_be_a_list, nicknames);
  for (Node* n = nicknames; consp(n); n = n->cdr) {
    Node* nick = n->car;
    if (!string_or_symbol(nick)) signal_error(msg::not_a_string_or_symbol, nick);
    Node* other = find_package_named(nick);
    // MAKE-PACKAGE passes NIL as self, so any existing owner of the name is an error.
    // RENAME-PACKAGE passes the package itself, which may therefore keep names it already has.
    if (other != NIL && other != self) signal_error(msg::package_already_exists, nick);
  }
}

// A fresh copy of a list (the elements shared).
Node* copy_list(Node* list) {
  // The package queries return copies, so a program that alters the result does not disturb the
  // package's own lists.
  Protect guard{list};
  ListBuilder copy;
  for (Node* p = list; consp(p); p = p->cdr) copy.add(p->car);
  return copy.list();
}

// The operations sharing one argument routine: the items (one item or a
// list of them) and an optional package.
enum class ItemOp { Export, Unexport, Import, ShadowingImport, Shadow, Use, Unuse };

// Works by name, not by symbol: a symbol present in the package is only marked as shadowing, while
// an inherited or missing one gets a new internal symbol, which find_symbol meets before the use
// list.
void shadow_one(Node* item, Node* package) {
  Node* name = name_string(item);
  Node* sym = NIL;
  int status = find_symbol(string_chars(name), string_length(name), package, sym);
  if (status == SYM_NOT_FOUND || status == SYM_INHERITED)
    sym = create_symbol(string_chars(name), string_length(name), package, false);
  if (!member(package->slots[PKG_SHADOWING], sym)) push_front(package->slots[PKG_SHADOWING], sym);
}

// Puts this very symbol into the package in place of any other of its name. If FOO of A is present
// and FOO of B is imported, the first leaves its table and the shadowing list, and the second
// becomes internal and shadowing. No conflict check is needed because the old symbol gives way.
void shadowing_import_one(Node* sym, Node* package) {
  Node* found = NIL;
  Name n = name_of(sym);
  int status = find_symbol(n.bytes, n.length, package, found);
  bool present = status == SYM_INTERNAL || status == SYM_EXTERNAL;
  if (present && found != sym) {
    bucket_remove(package, status == SYM_INTERNAL ? PKG_INTERNALS : PKG_EXTERNALS, found);
    // The evicted symbol loses its home only if that was this package; one that had been imported
    // from elsewhere keeps its own.
    if (symbol_package(found) == package) set_symbol_package(found, NIL);
    package->slots[PKG_SHADOWING] = remove_first(package->slots[PKG_SHADOWING], found);
  }
  if (!present || found != sym) bucket_push(package, PKG_INTERNALS, sym);
  if (!member(package->slots[PKG_SHADOWING], sym)) push_front(package->slots[PKG_SHADOWING], sym);
}

// Moves a symbol back to the internal table only if it is external in this package itself. An
// internal, inherited or unknown symbol is left as it is, without an error.
void unexport_one(Node* sym, Node* package) {
  Node* found = NIL;
  Name n = name_of(sym);
  if (find_symbol(n.bytes, n.length, package, found) == SYM_EXTERNAL && found == sym) {
    bucket_remove(package, PKG_EXTERNALS, sym);
    bucket_push(package, PKG_INTERNALS, sym);
  }
}

// Undoes both halves of use_package, as a leftover used-by entry would keep the used package from
// being deleted. Packages that were not in use are left unchanged.
void unuse_package(Node* used, Node* user) {
  if (used == user) return;
  user->slots[PKG_USES] = remove_first(user->slots[PKG_USES], used);
  used->slots[PKG_USED_BY] = remove_first(used->slots[PKG_USED_BY], user);
}

// Runs in stages: read the arguments, validate the items, settle conflicts for export and import,
// then apply the operation to each item in order. Protection spans the last stages because they
// can allocate.
Node* item_operation(ItemOp op) {
  Node* items = next_argument();
  Node* package = optional_package();
  last_argument();
  Protect guard{items, package};
  if (!package_live(package)) signal_error(msg::bad_package, package);
  // NIL counts as the empty list and not as an item, so the call then changes nothing and returns
  // T.
  if (!listp(items)) items = cons(items, NIL);

  // Every item is checked before anything changes.
  for (Node* p = items; consp(p); p = p->cdr) {
    Node* item = p->car;
    switch (op) {
      case ItemOp::Use:
        if (package_argument(item) == pkg_keyword) signal_error(msg::cant_use_keyword);
        break;
      case ItemOp::Unuse:
        // Called only for its errors on an unknown or deleted package; the result is looked up
        // again when the item is processed.
        package_argument(item);
        break;
      case ItemOp::Shadow:
        // Shadowing needs just a name, so strings are welcome here, while the operations under
        // default act on a particular symbol and demand one.
        if (!string_or_symbol(item)) bad_argument(item);
        break;
      default:
        if (!symbolp(item)) bad_argument(item);
        break;
    }
  }
  // Comes after the item checks, so a wrong argument is still an error for KEYWORD. Otherwise all
  // operations but unexport succeed there without doing anything.
  if (package == pkg_keyword) {
    if (op == ItemOp::Unexport) signal_error(msg::cant_unexport_keyword);
    return s_t;
  }

  // The checks that may report conflicts run over all items, and again after
  // the user continues, until none is left.
  if (op == ItemOp::Export || op == ItemOp::Import) {
    // One pass covers every item, so the user sees all conflicts before the single error. Use is
    // not included because use_package runs its own loop, and the shadowing operations settle a
    // clash themselves.
    for (;;) {
      bool conflict = false;
      for (Node* p = items; consp(p); p = p->cdr) {
        Protect p_guard{p};
        if (op == ItemOp::Export ? export_conflicts(p->car, package) : import_conflict(p->car, package))
          conflict = true;
      }
      if (!conflict) break;
      if (op == ItemOp::Export)
        signal_cerror(msg::recheck_for_conflicts, msg::name_conflict, unbound);
      else
        signal_cerror(msg::try_importing_again, msg::name_conflict, unbound);
    }
  }

  for (Node* p = items; consp(p); p = p->cdr) {
    Protect p_guard{p};
    Node* item = p->car;
    switch (op) {
      case ItemOp::Export: export_one(item, package); break;
      case ItemOp::Unexport: unexport_one(item, package); break;
      case ItemOp::Import: import_one(item, package); break;
      case ItemOp::ShadowingImport: shadowing_import_one(item, package); break;
      case ItemOp::Shadow: shadow_one(item, package); break;
      case ItemOp::Use: use_package(package_argument(item), package); break;
      case ItemOp::Unuse: unuse_package(package_argument(item), package); break;
    }
  }
  return s_t;
}

}  // namespace

Node* bi_export() { return item_operation(ItemOp::Export); }
Node* bi_unexport() { return item_operation(ItemOp::Unexport); }
Node* bi_import() { return item_operation(ItemOp::Import); }
Node* bi_shadowing_import() { return item_operation(ItemOp::ShadowingImport); }
Node* bi_shadow() { return item_operation(ItemOp::Shadow); }
Node* bi_use_package() { return item_operation(ItemOp::Use); }
Node* bi_unuse_package() { return item_operation(ItemOp::Unuse); }

// (MAKE-PACKAGE name &key :NICKNAMES :USE)
Node* bi_make_package() {
  Node* name = next_argument();
  if (!string_or_symbol(name)) bad_argument(name);
  Node* nicknames = NIL;
  Node* uses = NIL;
  Protect guard{name, nicknames, uses};
  get_keyword_argument(k_nicknames, nicknames);
  get_keyword_argument(k_use, uses);
  check_nicknames(nicknames, NIL);
  if (!listp(uses)) signal_error(msg::must_be_a_list, uses);
  for (Node* u = uses; consp(u); u = u->cdr)
    if (package_argument(u->car) == pkg_keyword) signal_error(msg::cant_use_keyword);
  check_no_other_keywords();
  // All arguments have been checked by this point, so a bad name, nickname or used package is
  // refused before anything is created.
  if (find_package_named(name) != NIL) signal_error(msg::package_already_exists, name);

  Node* package = new_package();
  Protect package_guard{package};
  Node* names = names_list(name_string(name), nicknames);
  package->slots[PKG_NAMES] = names;
  for (Node* u = uses; consp(u); u = u->cdr) {
    Protect u_guard{u};
    // The new package has no symbols of its own, so a conflict can only come from two used
    // packages: if A and B export different symbols named FOO, using A passes and using B reports
    // the clash.
    use_package(package_argument(u->car), package);
  }
  // The package is listed last, so find_package cannot find it before its names and use list are
  // complete. Until then only the guard above keeps it reachable.
  push_front(package_list, package);
  return package;
}

// (IN-PACKAGE name), the name not evaluated.
Node* bi_in_package() {
  Node* name = next_argument();
  last_argument();
  if (!string_or_symbol(name)) bad_argument(name);
  Node* package = find_package_named(name);
  if (package == NIL) signal_error(msg::package_not_found, name);
  if (!package_live(package)) signal_error(msg::bad_package, package);
  set_symbol_value(sv_package, package);
  return package;
}

Node* bi_find_package() {
  Node* x = next_argument();
  last_argument();
  // Bypasses package_argument, since a deleted package or an unknown name should yield NIL here
  // and not an error.
  if (packagep(x)) return package_live(x) ? x : NIL;
  if (!string_or_symbol(x)) bad_argument(x);
  return find_package_named(x);
}

Node* bi_find_symbol() {
  Node* name = next_string_argument();
  Node* package = optional_package();
  last_argument();
  Node* sym = NIL;
  int status = find_symbol(string_chars(name), string_length(name), package, sym);
  // Both values matter: when the first is NIL, the status tells a symbol NIL that was found from a
  // name that was not.
  mv_count = 2;
  mv_buffer[0] = sym;
  mv_buffer[1] = status_keyword(status);
  return sym;
}

Node* bi_symbol_package() {
  Node* sym = next_symbol_argument();
  last_argument();
  return symbol_package(sym);
}

Node* bi_unintern() {
  Node* sym = next_symbol_argument();
  Node* package = optional_package();
  last_argument();
  Node* found = NIL;
  Name n = name_of(sym);
  int status = find_symbol(n.bytes, n.length, package, found);
  // Only a symbol present in the package can be removed. An inherited one, or a different symbol
  // of the same name, gives NIL and changes nothing.
  if ((status != SYM_INTERNAL && status != SYM_EXTERNAL) || found != sym) return NIL;
  if (shadowed(package, n.bytes, n.length)) {
    // Removing a shadowing symbol must not uncover two different inherited
    // symbols of the same name.
    Node* first = NIL;
    bool have_first = false;
    int b = bucket_of(n.bytes, n.length);
    for (Node* u = package->slots[PKG_USES]; consp(u); u = u->cdr) {
      Node* other = NIL;
      if (!packagep(u->car) || !find_in_bucket(bucket(u->car, PKG_EXTERNALS, b), n.bytes, n.length, other)) continue;
      // The same symbol reached through two used packages is no conflict; only a second, different
      // one is. The error below comes before any change, so the symbol is then still in place.
      if (!have_first) {
        first = other;
        have_first = true;
      } else if (other != first) {
        report_conflict(msg::unintern_conflict_report, first, other, sym, package);
        signal_error(msg::name_conflict);
      }
    }
  }
  bucket_remove(package, status == SYM_INTERNAL ? PKG_INTERNALS : PKG_EXTERNALS, sym);
  if (symbol_package(sym) == package) set_symbol_package(sym, NIL);
  package->slots[PKG_SHADOWING] = remove_first(package->slots[PKG_SHADOWING], sym);
  return s_t;
}

Node* bi_package_name() {
  Node* package = package_argument(next_argument());
  last_argument();
  return package_name(package);
}

Node* bi_package_nicknames() {
  Node* package = package_argument(next_argument());
  last_argument();
  // The primary name heads the list, so the nicknames are everything after it; right after
  // package_setup VORLE gives ("CL" "COMMON-LISP" "LISP").
  return copy_list(cdr_or_nil(package->slots[PKG_NAMES]));
}

Node* bi_package_use_list() {
  Node* package = package_argument(next_argument());
  last_argument();
  return copy_list(package->slots[PKG_USES]);
}

Node* bi_package_used_by_list() {
  Node* package = package_argument(next_argument());
  last_argument();
  return copy_list(package->slots[PKG_USED_BY]);
}

Node* bi_package_shadowing_symbols() {
  Node* package = package_argument(next_argument());
  last_argument();
  return copy_list(package->slots[PKG_SHADOWING]);
}

// (PACKAGE-OBARRAY package [external-flag]): the table itself.
Node* bi_package_obarray() {
  Node* package = package_argument(next_argument());
  // An absent flag means the external table; only an explicit NIL selects the internal one.
  bool external = more_arguments() ? next_argument() != NIL : true;
  last_argument();
  // The program may change the table as it likes from now on: the package
  // is searched by walking its buckets.
  package_index_expose(package);
  return package->slots[external ? PKG_EXTERNALS : PKG_INTERNALS];
}

Node* bi_package_valid_p() {
  Node* x = next_argument();
  last_argument();
  return boolean(package_live(x));
}

// Oldest first: the reverse of the package list.
Node* bi_list_all_packages() {
  last_argument();
  Node* result = NIL;
  Protect guard{result};
  for (Node* p = package_list; consp(p); p = p->cdr) {
    Protect p_guard{p};
    // Pushing each package on the front turns the newest-first list round, so after package_setup
    // the result is VORLE, KEYWORD, USER.
    push_front(result, p->car);
  }
  return result;
}

Node* bi_delete_package() {
  Node* package = package_argument(next_argument());
  last_argument();
  // These two are refused quietly with NIL, whereas the current package and one still in use are
  // errors.
  if (package == pkg_vorle || package == pkg_keyword) return NIL;
  if (package == symbol_value(sv_package)) signal_error(msg::cant_delete_current_package);
  if (package->slots[PKG_USED_BY] != NIL) signal_error(msg::package_is_used, package->slots[PKG_USED_BY]);
  for (Node* u = package->slots[PKG_USES]; consp(u); u = u->cdr)
    if (packagep(u->car)) u->car->slots[PKG_USED_BY] = remove_first(u->car->slots[PKG_USED_BY], package);
  package->slots[PKG_USES] = NIL;
  for (int table : {PKG_INTERNALS, PKG_EXTERNALS}) {
    for (int b = 0; b < PACKAGE_BUCKETS; ++b) {
      // Only symbols whose home is this package become homeless; imported ones keep theirs. The
      // check for a symbol is needed because a program can put other things into a table through
      // PACKAGE-OBARRAY.
      for (Node* l = bucket(package, table, b); consp(l); l = l->cdr)
        if (symbolp(l->car) && symbol_package(l->car) == package) set_symbol_package(l->car, NIL);
      vector_set(package->slots[table], b, NIL);
    }
  }
  package_index_drop(package);
  package->slots[PKG_SHADOWING] = NIL;
  package->slots[PKG_NAMES] = NIL;
  // Code that still holds the node sees a PACKAGE whose names are NIL, which package_live and
  // package_argument take as deleted.
  package_list = remove_first(package_list, package);
  return s_t;
}

// (RENAME-PACKAGE package new-name [nicknames])
Node* bi_rename_package() {
  Node* package = package_argument(next_argument());
  Node* new_name = next_argument();
  if (!string_or_symbol(new_name)) bad_argument(new_name);
  Node* nicknames = more_arguments() ? next_list_argument() : NIL;
  last_argument();
  Protect guard{package, new_name, nicknames};
  // For the three standard packages the requested name is replaced below by the present primary
  // name, yet the nicknames are still exchanged: renaming USER to FOO without nicknames leaves
  // just ("USER").
  Node* name = name_string(new_name);
  // The standard packages keep their primary names.
  if (package == pkg_vorle || package == pkg_keyword || package == pkg_user) name = package->slots[PKG_NAMES]->car;
  Protect name_guard{name};
  Node* other = find_package(string_chars(name), string_length(name));
  // A name the package already has, such as one of its nicknames, is allowed as its new primary
  // name.
  if (other != NIL && other != package) signal_error(msg::packages_already_exists, new_name);
  check_nicknames(nicknames, package);
  // Builds a complete new list, so old nicknames vanish unless they are given again.
  Node* names = names_list(name, nicknames);
  package->slots[PKG_NAMES] = names;
  return package;
}

// The distinct symbols of that name that any package finds, the most
// recently found first.
Node* bi_find_all_symbols() {
  Node* x = next_argument();
  last_argument();
  if (!string_or_symbol(x)) bad_argument(x);
  Node* name = name_string(x);
  Node* result = NIL;
  Protect guard{name, result};
  for (Node* p = package_list; consp(p); p = p->cdr) {
    Node* sym = NIL;
    if (find_symbol(string_chars(name), string_length(name), p->car, sym) == SYM_NOT_FOUND) continue;
    // A symbol is often found through several packages: *PACKAGE* is external in VORLE and
    // inherited in USER, and must appear once.
    if (member(result, sym)) continue;
    Protect p_guard{p};
    push_front(result, sym);
  }
  return result;
}

}  // namespace vorle
