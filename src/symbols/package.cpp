// Packages: symbol tables, lookup and interning, the conflict checks and the
// package set-up of the initial environment.
#include "symbols/package.h"

#include "kernel/stacks.h"
#include "kernel/code_writes.h"
#include "kernel/store.h"
#include "symbols/messages.h"
#include "symbols/package_index.h"
#include "symbols/package_internal.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstring>
#include <string>

namespace vorle {

namespace {
// A counter and not a flag, so that nested guards work: checks resume only when the last guard is
// gone. use_package does not consult it and checks in any case.
int conflict_checks_off = 0;
}  // namespace

ConflictChecksOff::ConflictChecksOff() { ++conflict_checks_off; }
ConflictChecksOff::~ConflictChecksOff() { --conflict_checks_off; }


using namespace package_detail;

namespace {

// One table of a package, through its index when it has one, else by the
// walk of the name's bucket (b: the bucket, computed once when needed).
inline bool find_in_table(Node* package, int table, const char* name, int64_t length, int& b, Node*& sym) {
  switch (package_index_find(package, table, name, length, sym)) {
    case IndexAnswer::Found:
      return true;
    case IndexAnswer::Missing:
      return false;
    case IndexAnswer::NoIndex:
      break;
  }
  // A negative b means not computed yet. The bucket depends on the name alone, so the caller hands
  // the same b to each table of each package, and a lookup answered by indexes alone never hashes
  // the name.
  if (b < 0) b = bucket_of(name, length);
  return find_in_bucket(bucket(package, table, b), name, length, sym);
}

}  // namespace

int find_symbol(const char* name, int64_t length, Node* package, Node*& sym) {
  sym = NIL;
  if (!packagep(package)) return SYM_NOT_FOUND;
  int b = -1;
  if (find_in_table(package, PKG_INTERNALS, name, length, b, sym)) return SYM_INTERNAL;
  if (find_in_table(package, PKG_EXTERNALS, name, length, b, sym)) return SYM_EXTERNAL;
  // Only the external tables of directly used packages are searched, so inheritance does not
  // chain. If A uses B and B uses C, an external symbol of C is invisible in A until B has it in
  // its own external table, which export_one arranges for inherited symbols.
  for (Node* u = package->slots[PKG_USES]; consp(u); u = u->cdr) {
    if (!packagep(u->car)) continue;
    if (find_in_table(u->car, PKG_EXTERNALS, name, length, b, sym)) return SYM_INHERITED;
  }
  return SYM_NOT_FOUND;
}

int find_symbol(const char* name, Node* package, Node*& sym) {
  return find_symbol(name, static_cast<int64_t>(std::strlen(name)), package, sym);
}

Node* find_package(const char* name, int64_t length) {
  // Nicknames count as much as primary names, and the newest package wins if two share a name.
  // After package_setup "CL" finds VORLE and "CL-USER" finds USER.
  for (Node* p = package_list; consp(p); p = p->cdr) {
    Node* package = p->car;
    if (!packagep(package)) continue;
    for (Node* n = package->slots[PKG_NAMES]; consp(n); n = n->cdr)
      if (stringp(n->car) && name_equal(n->car, name, length)) return package;
  }
  return NIL;
}

Node* find_package(const char* name) { return find_package(name, static_cast<int64_t>(std::strlen(name))); }

Node* package_argument(Node* x) {
  Node* package = x;
  if (stringp(x))
    package = find_package(string_chars(x), string_length(x));
  else if (symbolp(x))
    package = find_package(string_chars(symbol_pname(x)), string_length(symbol_pname(x)));
  // Catches both a name that no package has and an x of some other type, which passes through the
  // tests above unchanged. It must come before the next line, which reads a slot that only a
  // PACKAGE has.
  if (!packagep(package)) signal_error(msg::package_not_found, x);
  if (package->slots[PKG_NAMES] == NIL) signal_error(msg::deleted_package);
  return package;
}

Node* package_name(Node* package) {
  if (package_live(package) && consp(package->slots[PKG_NAMES])) return package->slots[PKG_NAMES]->car;
  return symbol_pname(NIL);
}

namespace package_detail {

// The argument is a reference to the place that holds the list, so the new head is stored there
// directly. Only x is protected here; the list has to be reachable by other means, such as a slot
// of a protected package or a protected local.
void push_front(Node*& list, Node* x) {
  Protect guard{x};
  list = cons(x, list);
}

// Removes the first cell holding that very node, changing the list in place, and returns the head,
// which the caller must store back because it differs when the first cell goes. Taking b from (a b
// c b) leaves (a c b); a missing x leaves the list as it was.
Node* remove_first(Node* list, Node* x) {
  if (!consp(list)) return list;
  if (list->car == x) return list->cdr;
  for (Node* p = list; consp(p->cdr); p = p->cdr) {
    if (p->cdr->car == x) {
      note_code_write(p);
      p->cdr = p->cdr->cdr;
      break;
    }
  }
  return list;
}

bool member(Node* list, Node* x) {
  for (; consp(list); list = list->cdr)
    if (list->car == x) return true;
  return false;
}

// The one way a symbol enters a table, so that the list and the package's index stay in step. The
// bucket number is worked out from the name before cons allocates, and the name is not used
// afterwards.
void bucket_push(Node* package, int table, Node* sym) {
  Protect guard{package, sym};
  Name n = name_of(sym);
  int b = bucket_of(n.bytes, n.length);
  Node* cell = cons(sym, bucket(package, table, b));
  vector_set(package->slots[table], b, cell);
  package_index_pushed(package, table, sym);
}

// The counterpart of bucket_push. The callers have already established with find_symbol that the
// symbol sits in this table. Its home package is left alone; callers that drop the symbol for good
// clear that themselves.
void bucket_remove(Node* package, int table, Node* sym) {
  Name n = name_of(sym);
  int b = bucket_of(n.bytes, n.length);
  vector_set(package->slots[table], b, remove_first(bucket(package, table, b), sym));
  package_index_removed(package, table, sym);
}

// Compares names and not nodes: a shadowing symbol settles every conflict over its name, whichever
// two symbols are involved.
bool shadowed(Node* package, const char* name, int64_t length) {
  for (Node* s = package->slots[PKG_SHADOWING]; consp(s); s = s->cdr)
    if (symbolp(s->car) && name_equal(symbol_pname(s->car), name, length)) return true;
  return false;
}

namespace {
Node* conflict_stream() { return sv_debug_io == NIL ? NIL : symbol_value(sv_debug_io); }
}  // namespace

void report_conflict(const char* control, Node* a, Node* b, Node* c, Node* d) {
  Node* stream = conflict_stream();
  // Without a usable stream only the text is lost. The caller still counts the conflict and
  // signals the error.
  if (type_of(stream) != FILE_STREAM && type_of(stream) != UNNAMED_STREAM) return;
  write_conflict_report(stream, control, a, b, c, d);
}

// For every package using the package: a symbol of the same name other than
// sym that is not shadowed there is a conflict.
bool export_conflicts(Node* sym, Node* package) {
  Protect guard{sym, package};
  bool found = false;
  for (Node* users = package->slots[PKG_USED_BY]; consp(users); users = users->cdr) {
    Protect users_guard{users};
    Node* user = users->car;
    Node* other = NIL;
    Name n = name_of(sym);
    if (find_symbol(n.bytes, n.length, user, other) != SYM_NOT_FOUND && other != sym &&
        !shadowed(user, n.bytes, n.length)) {
      // The loop goes on after a conflict, so one call reports every affected user before the
      // caller signals a single error.
      report_conflict(msg::export_conflict_report, other, user, sym, package);
      found = true;
    }
  }
  return found;
}

// Makes an accessible symbol external: an internal one changes tables, an inherited one is added
// to the external table, and one already external stays put. Conflicts are not looked for here, so
// callers run export_conflicts first.
void export_one(Node* sym, Node* package) {
  Node* found = NIL;
  Name n = name_of(sym);
  int status = find_symbol(n.bytes, n.length, package, found);
  if (found != sym) signal_error(msg::symbol_not_accessible, sym);
  if (status == SYM_INTERNAL) {
    // The symbol must leave the internal table, since find_symbol looks there first and would go
    // on answering SYM_INTERNAL.
    bucket_remove(package, PKG_INTERNALS, sym);
    bucket_push(package, PKG_EXTERNALS, sym);
  } else if (status == SYM_INHERITED) {
    bucket_push(package, PKG_EXTERNALS, sym);
  }
}

bool import_conflict(Node* sym, Node* package) {
  Node* found = NIL;
  Name n = name_of(sym);
  if (find_symbol(n.bytes, n.length, package, found) != SYM_NOT_FOUND && found != sym) {
    report_conflict(msg::import_conflict_report, sym, package, NIL, NIL);
    return true;
  }
  return false;
}

void import_one(Node* sym, Node* package) {
  Node* found = NIL;
  Name n = name_of(sym);
  int status = find_symbol(n.bytes, n.length, package, found);
  // An inherited symbol is entered too, which keeps it present even if the package later stops
  // using its source. When the name already finds a different symbol nothing happens, so with the
  // checks off the old symbol stays visible.
  if (status == SYM_NOT_FOUND || (status == SYM_INHERITED && found == sym))
    bucket_push(package, PKG_INTERNALS, sym);
}

// A STRING holding a copy of the name of a STRING or SYMBOL.
Node* name_string_copy(Node* x) {
  Node* s = symbolp(x) ? symbol_pname(x) : x;
  return make_string(string_chars(s), string_length(s));
}

Node* names_list(Node* name, Node* nicknames) {
  Protect guard{name, nicknames};
  Node* first = name_string_copy(name);
  Node* names = cons(first, NIL);
  Protect names_guard{names};
  for (Node* n = nicknames; consp(n); n = n->cdr) {
    Node* nick = name_string_copy(n->car);
    // Each nickname goes in right behind the primary name, so they end up in reverse: the name N
    // with nicknames (A B) gives (N B A).
    names->cdr = cons(nick, names->cdr);
  }
  return names;
}

}  // namespace package_detail

// Makes the symbol without looking for an existing one of that name; intern_symbol does that
// lookup first.
Node* create_symbol(const char* name, int64_t length, Node* package, bool external) {
  Protect guard{package};
  // The name is copied before anything allocates, so it may point anywhere.
  std::string copy(name, static_cast<size_t>(length));
  Node* sym;
  // new_symbol takes a C string, which ends at the first zero byte: a three-byte name with a zero
  // in the middle would be cut to one byte. Such a name is built as a counted string and put into
  // the slot instead, before bucket_push hashes it.
  if (std::memchr(copy.data(), 0, copy.size()) == nullptr) {
    sym = new_symbol(copy.c_str());
  } else {
    sym = new_symbol("");
    Protect sym_guard{sym};
    Node* pname = make_string(copy.data(), length);
    sym->slots[SYM_PNAME] = pname;
  }
  Protect sym_guard{sym};
  // The home is set first so that a conflict report shows where the symbol
  // belongs.
  set_symbol_package(sym, package);
  bool keyword = package == pkg_keyword;
  // An internal symbol is not seen by the packages using this one, so only external symbols and
  // keywords can cause a conflict. The symbol enters a table after the loop, so it is not found
  // here while a conflict stands.
  if ((external || keyword) && conflict_checks_off == 0) {
    while (export_conflicts(sym, package)) signal_cerror(msg::recheck_for_conflicts, msg::name_conflict, unbound);
  }
  bucket_push(package, (external || keyword) ? PKG_EXTERNALS : PKG_INTERNALS, sym);
  if (keyword) define_constant(sym, sym);
  return sym;
}

Node* create_symbol(const char* name, Node* package, bool external) {
  return create_symbol(name, static_cast<int64_t>(std::strlen(name)), package, external);
}

Node* intern_symbol(const char* name, int64_t length, Node* package) {
  if (!package_live(package)) return NIL;
  Node* sym = NIL;
  if (find_symbol(name, length, package, sym) != SYM_NOT_FOUND) return sym;
  return create_symbol(name, length, package, false);
}

Node* intern_symbol(const char* name, Node* package) {
  return intern_symbol(name, static_cast<int64_t>(std::strlen(name)), package);
}

void import_symbol(Node* sym, Node* package) {
  Protect guard{sym, package};
  while (conflict_checks_off == 0 && import_conflict(sym, package)) signal_cerror(msg::try_importing_again, msg::name_conflict, unbound);
  import_one(sym, package);
}

void export_symbol(Node* sym, Node* package) {
  Protect guard{sym, package};
  while (conflict_checks_off == 0 && export_conflicts(sym, package)) signal_cerror(msg::recheck_for_conflicts, msg::name_conflict, unbound);
  export_one(sym, package);
}

void use_package(Node* used, Node* user) {
  if (used == user || used == pkg_keyword || user == pkg_keyword) return;
  Protect guard{used, user};
  // Looks up every external symbol of the used package in the user and reports all clashes before
  // one continuable error. After the user continues, the whole scan starts over, and the use and
  // used-by lists change only once a scan finds nothing.
  for (;;) {
    bool conflict = false;
    for (int b = 0; b < PACKAGE_BUCKETS; ++b) {
      for (Node* l = bucket(used, PKG_EXTERNALS, b); consp(l); l = l->cdr) {
        Protect list_guard{l};
        Node* sym = l->car;
        if (!symbolp(sym)) continue;  // a program may have put anything in a table
        Node* other = NIL;
        Name n = name_of(sym);
        if (find_symbol(n.bytes, n.length, user, other) != SYM_NOT_FOUND && other != sym &&
            !shadowed(user, n.bytes, n.length)) {
          report_conflict(msg::use_conflict_report, sym, other, used, user);
          conflict = true;
        }
      }
    }
    if (!conflict) break;
    signal_cerror(msg::recheck_for_conflicts, msg::name_conflicts, unbound);
  }
  // The two lists mirror each other: lookup follows the use list, while export_conflicts and
  // DELETE-PACKAGE rely on the used-by list. The member tests keep a repeated call from entering a
  // package twice.
  if (!member(user->slots[PKG_USES], used)) push_front(user->slots[PKG_USES], used);
  if (!member(used->slots[PKG_USED_BY], user)) push_front(used->slots[PKG_USED_BY], user);
}

ConflictReportHook conflict_report_hook = nullptr;

void write_conflict_report(Node* stream, const char* control, Node* a, Node* b, Node* c, Node* d) {
  if (conflict_report_hook) conflict_report_hook(stream, control, a, b, c, d);
}

namespace {

// A new package with its names, pushed on the front of the package list.
Node* make_standard_package(const char* name, std::initializer_list<const char*> nicknames) {
  Node* package = new_package();
  Protect guard{package};
  Node* names = make_string(name);
  // The list is hung on the protected package before any nickname is made, which keeps it
  // reachable while the strings are allocated. Nicknames end up reversed, so VORLE gets ("VORLE"
  // "CL" "COMMON-LISP" "LISP").
  names = cons(names, NIL);
  package->slots[PKG_NAMES] = names;
  for (const char* nick : nicknames) {
    Node* s = make_string(nick);
    names->cdr = cons(s, names->cdr);
  }
  push_front(package_list, package);
  return package;
}

}  // namespace

void package_setup() {
  package_list = NIL;
  pkg_vorle = make_standard_package("VORLE", {"LISP", "COMMON-LISP", "CL"});
  pkg_keyword = make_standard_package("KEYWORD", {});
  pkg_user = make_standard_package("USER", {"COMMON-LISP-USER", "CL-USER"});
  use_package(pkg_vorle, pkg_user);

  Node* sym = new_symbol("*PACKAGE*");
  Protect guard{sym};
  set_symbol_package(sym, pkg_vorle);
  set_symbol_value(sym, pkg_vorle);
  sym->flags = SYM_SPECIAL;
  sv_package = sym;
  // The import has to precede the export, because export_one refuses a symbol that its package
  // cannot find. USER already uses VORLE, so it inherits the symbol from here on.
  import_symbol(sym, pkg_vorle);
  export_symbol(sym, pkg_vorle);
}

}  // namespace vorle
