// Packages: the name spaces of symbols.
//
// A PACKAGE node has six slots: the internal and external symbol tables
// (ARRAYs of PACKAGE_BUCKETS lists, indexed by the string hash of a name),
// the shadowing list, the use list, the used-by list and the names (primary
// name first, then the nicknames; NIL once the package is deleted).  Every
// live package is on package_list, newest first.
//
// find_symbol, find_package and the small accessors never allocate; every
// other operation may.
#pragma once

#include "kernel/node.h"
#include "kernel/context.h"

#include <cstdint>

namespace vorle {

enum PackageSlot {
  PKG_INTERNALS = 0,
  PKG_EXTERNALS = 1,
  PKG_SHADOWING = 2,
  PKG_USES = 3,
  PKG_USED_BY = 4,
  PKG_NAMES = 5,
};

// The results of find_symbol.
enum SymbolStatus { SYM_NOT_FOUND = 0, SYM_INTERNAL = 1, SYM_EXTERNAL = 2, SYM_INHERITED = 3 };

// The status keyword of a find_symbol result: :INTERNAL, :EXTERNAL,
// :INHERITED, or NIL when nothing was found.
Node* status_keyword(int status);

inline Node* package_slot(const Node* p, int slot) { return p->slots[slot]; }
inline bool package_live(const Node* p) { return packagep(p) && p->slots[PKG_NAMES] != NIL; }

// Looks a name up (exact bytes) in the internal table, the external table,
// then the external tables of the use list in order.  Sets sym (NIL when not
// found).  Anything but a PACKAGE finds nothing.
int find_symbol(const char* name, int64_t length, Node* package, Node*& sym);
int find_symbol(const char* name, Node* package, Node*& sym);

// The symbol found by name, else a new internal one; NIL (nothing made) when
// package is not a live package.  The name is copied before anything is
// allocated, so it may point into any string.
Node* intern_symbol(const char* name, int64_t length, Node* package);
Node* intern_symbol(const char* name, Node* package);

// A new symbol of that name with its home in package, pushed on the front of
// its bucket of the internal table, or of the external table when external
// is true or the package is KEYWORD (keywords also get themselves as value
// and become constants).  An external symbol passes the export-conflict check
// first.
Node* create_symbol(const char* name, int64_t length, Node* package, bool external);
Node* create_symbol(const char* name, Node* package, bool external);

// The first package on package_list one of whose names is the name; NIL.
Node* find_package(const char* name, int64_t length);
Node* find_package(const char* name);

// A package designator: a STRING or a SYMBOL's print name by find_package, or
// a PACKAGE itself.  "package not found" with x when that gives no package,
// "deleted package" when it is deleted.
Node* package_argument(Node* x);

// The primary name STRING; the print name of NIL for a deleted package or a
// non-package.
Node* package_name(Node* package);

// The single-symbol forms of IMPORT and EXPORT (with their conflict checks),
// and USE-PACKAGE of used by user.
void import_symbol(Node* sym, Node* package);
void export_symbol(Node* sym, Node* package);

// While one of these is alive, making, importing and exporting symbols does
// not check for name conflicts.  An image restore renews the built-in symbols
// while the heap is rebuilt, where nobody could answer a continuable error;
// a symbol that a using package already sees under that name then simply
// stays visible there in front of the new one.
struct ConflictChecksOff : RestoringGuard {
  ConflictChecksOff();
  ~ConflictChecksOff();
  ConflictChecksOff(const ConflictChecksOff&) = delete;
  ConflictChecksOff& operator=(const ConflictChecksOff&) = delete;
};
void use_package(Node* used, Node* user);

// Writes a conflict report: the control string with ~& (fresh line), ~%
// (newline), ~~ and ~s / ~a taking the arguments in order (printed with and
// without escapes).  The one place that builds these texts.  The printer's
// FORMAT does the writing, through a hook the top level installs; while it
// is null nothing is written.
void write_conflict_report(Node* stream, const char* control, Node* a, Node* b, Node* c, Node* d);
using ConflictReportHook = void (*)(Node* stream, const char* control, Node* a, Node* b, Node* c, Node* d);
extern ConflictReportHook conflict_report_hook;

// Package set-up of the initial environment: VORLE, KEYWORD and USER, and the
// symbol *PACKAGE* (value VORLE, special, present and external in VORLE).
void package_setup();

}  // namespace vorle
