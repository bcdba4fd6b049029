// Help at the prompt: DESCRIBE, APROPOS, APROPOS-LIST, DOCUMENTATION and
// ARGLIST.
//
// Built-ins answer from the reference table compiled in (kernel/reference.h);
// functions defined in Lisp from their closures (a string first in a body of
// more forms is the documentation); variables and structure types from the
// documentation store (symbols/documentation.h).  Nothing here runs until it
// is called.
#include "data/hashtable.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/functable.h"
#include "kernel/reference.h"
#include "kernel/symbols.h"
#include "printer/print.h"
#include "reader/reader.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/documentation.h"
#include "symbols/package.h"
#include "symbols/symbol.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace vorle {

namespace {

// ---------------------------------------------------------------------------
// What the help functions know about a function.

// The documentation string of a closure: the first form of a body of two or
// more forms, when it is a string.
Node* closure_documentation(Node* c) {
  Node* body = closure_body(c);
  if (consp(body) && stringp(body->car) && consp(body->cdr)) return body->car;
  return NIL;
}

bool builtin_function_p(const Node* fn) { return type_of(fn) == SUBR || type_of(fn) == FSUBR; }

// The reference entry of a built-in function object.
const ReferenceEntry* builtin_reference(const Node* fn) {
  int index = fn->subr.index;
  if (index < 0 || index >= FUNCTION_TABLE_ENTRIES || !function_table[index].name) return nullptr;
  return reference_function(function_table[index].name);
}

// The reference entry for the function of a symbol.  The names that share
// a routine with another built-in answer as themselves (FIRST as FIRST, not
// as CAR) while they hold that routine; any other built-in function
// answers as the routine it is, whatever symbol holds it.
const ReferenceEntry* symbol_function_reference(Node* sym) {
  Node* fn = symbol_function(sym);
  if (!builtin_function_p(fn)) return nullptr;
  static const char* const aliases[][2] = {{"NOT", "NULL"},    {"FIRST", "CAR"},     {"SECOND", "CADR"},
                                           {"THIRD", "CADDR"}, {"FOURTH", "CADDDR"}, {"REST", "CDR"}};
  const char* routine = fn->subr.index < FUNCTION_TABLE_ENTRIES ? function_table[fn->subr.index].name : nullptr;
  if (routine && symbol_package(sym) == pkg_vorle)
    for (const auto& a : aliases)
      if (std::strcmp(symbol_name(sym), a[0]) == 0 && std::strcmp(routine, a[1]) == 0) return reference_function(a[0]);
  return builtin_reference(fn);
}

// The lambda list text of a built-in read as a list, its symbols interned in
// the current package as if the user had typed them.
Node* read_lambda_list(const char* text) {
  Node* stream = NIL;
  Node* list = NIL;
  Protect guard{stream, list};
  stream = new_unnamed_stream();
  stream_put_string(stream, text);
  if (!read_object(stream, false, false, list)) return NIL;
  return list;
}

std::string upcase(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------
// Output on *STANDARD-OUTPUT*.

Node* out() { return symbol_value(sv_standard_output); }
void put(const char* text) { stream_put_string(out(), text); }
void put(const std::string& text) { stream_put_string(out(), text.c_str()); }
void put_object(Node* x, bool escape = true) {
  Node* stream = out();
  Protect guard{stream};
  print_object(stream, x, escape);
}
void newline() { stream_put_char(out(), '\n'); }

// "a" or "an" and the word.
std::string with_article(const std::string& word) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(word.empty() ? 'x' : word[0])));
  return (std::strchr("AEIOU", c) ? "an " : "a ") + word;
}

// One line naming a function object and its lambda list, then its
// documentation on a line of its own.
void describe_function(Node* fn, const ReferenceEntry* ref, const char* indent, bool capital = false) {
  Protect guard{fn};
  if (builtin_function_p(fn)) {
    put(capital ? "The" : "the");
    put(type_of(fn) == FSUBR ? " built-in special form " : " built-in function ");
    const char* name = ref ? ref->name : function_table[fn->subr.index].name;
    put(name ? name : "?");
    if (ref) {
      put(", lambda list ");
      put(upcase(ref->lambda_list));
    }
    newline();
    if (ref) {
      put(indent);
      put(ref->text);
      newline();
    }
    return;
  }
  put(capital ? "A" : "a");
  put(closure_type(fn) == s_macro ? " macro" : " function");
  if (closure_name(fn) != NIL) {
    put(" named ");
    put_object(closure_name(fn));
  }
  put(", lambda list ");
  if (closure_lambda_list(fn) == NIL) put("()");
  else put_object(closure_lambda_list(fn));
  newline();
  Node* doc = closure_documentation(fn);
  if (doc != NIL) {
    put(indent);
    put_object(doc, false);
    newline();
  }
}

// The home package of a symbol and how it stands there.
void describe_home(Node* sym) {
  Node* home = symbol_package(sym);
  if (!packagep(home)) {
    put(" without a home package");
    return;
  }
  put(" in the package ");
  put_object(package_name(home), false);
  Node* found = NIL;
  int status = find_symbol(symbol_name(sym), string_length(symbol_pname(sym)), home, found);
  if (found == sym && status == SYM_EXTERNAL) put(" (external)");
  else if (found == sym && status == SYM_INTERNAL) put(" (internal)");
}

void describe_symbol(Node* sym) {
  put_object(sym);
  put(" is a symbol");
  describe_home(sym);
  put(".\n");
  Node* value = symbol_value(sym);
  Node* fn = symbol_function(sym);
  Protect guard{sym, value, fn};
  const ReferenceEntry* var_ref = symbol_package(sym) == pkg_vorle ? reference_variable(symbol_name(sym)) : nullptr;
  if (value != unbound) {
    put("  Value: ");
    put_object(value);
    if (symbol_constant(sym)) put(" (constant)");
    else if (symbol_special(sym)) put(" (special variable)");
    newline();
    Node* doc = get_documentation(sym, DocKind::Variable);
    if (doc != NIL) {
      put("    ");
      put_object(doc, false);
      newline();
    } else if (var_ref) {
      put("    ");
      put(var_ref->text);
      newline();
    }
  }
  if (fn != unbound) {
    put("  Function: ");
    if (builtin_function_p(fn) || closurep(fn)) {
      describe_function(fn, builtin_function_p(fn) ? symbol_function_reference(sym) : nullptr, "    ");
    } else {
      put_object(fn);
      newline();
    }
  }
  Node* sdoc = get_documentation(sym, DocKind::Structure);
  if (sdoc != NIL) {
    put("  Structure: ");
    put_object(sdoc, false);
    newline();
  }
  if (symbol_plist(sym) != NIL) {
    put("  Property list: ");
    put_object(symbol_plist(sym));
    newline();
  }
}

// The number of conses of a proper list; -1 for a dotted list, -2 for a
// circular one.
int64_t proper_length(Node* x) {
  int64_t n = 0;
  Node* slow = x;
  Node* fast = x;
  for (;;) {
    if (!consp(fast)) return fast == NIL ? n : -1;
    fast = fast->cdr;
    ++n;
    if (!consp(fast)) return fast == NIL ? n : -1;
    fast = fast->cdr;
    ++n;
    slow = slow->cdr;
    if (fast == slow) return -2;
  }
}

const char* type_name(Node* x) {
  switch (type_of(x)) {
    case FIXNUM: return "FIXNUM";
    case FLONUM: return "FLONUM";
    case BIGNUM: return "BIGNUM";
    case RATIO: return "RATIO";
    case COMPLEX: return "COMPLEX";
    case STRING: return "STRING";
    case CHARACTER: return "CHARACTER";
    case CONS: return "CONS";
    case ARRAY: return "ARRAY";
    case FILE_STREAM: return "FILE-STREAM";
    case UNNAMED_STREAM: return "UNNAMED-STREAM";
    case OBJECT: return "OBJECT";
    case PACKAGE: return "PACKAGE";
    default: return nullptr;
  }
}

void describe_other(Node* x) {
  if (builtin_function_p(x) || closurep(x)) {
    describe_function(x, builtin_function_p(x) ? builtin_reference(x) : nullptr, "  ", true);
    return;
  }
  if (is_hash_table(x)) {
    // Its printed form shows only its address.
    int64_t n = 0;
    for (int64_t i = HASH_TABLE_FIRST_BUCKET; i < vector_size(x); ++i)
      for (Node* p = vector_ref(x, i); consp(p); p = p->cdr) ++n;
    put("A hash table of " + std::to_string(n) + (n == 1 ? " entry" : " entries") + ", test ");
    Node* test = vector_ref(x, HASH_TABLE_TEST);
    if (builtin_function_p(test) && function_table[test->subr.index].name) put(function_table[test->subr.index].name);
    else if (closurep(test) && closure_name(test) != NIL) put_object(closure_name(test));
    else if (closurep(test)) put("a closure");
    else put_object(test);
    put(".\n");
    return;
  }
  if (consp(x) && proper_length(x) == -2) {
    put("A circular list.\n");
    return;
  }
  put_object(x);
  if (type_of(x) == STRUCT) {
    {
      put(" is a structure of type ");
      put_object(vector_size(x) > 0 ? vector_ref(x, 0) : NIL);
      put(".\n");
    }
    return;
  }
  const char* name = type_name(x);
  put(" is ");
  put(with_article(name ? name : "object"));
  if (stringp(x)) {
    put(" of length " + std::to_string(string_length(x)));
  } else if (arrayp(x)) {
    put(" of " + std::to_string(vector_size(x)) + (vector_size(x) == 1 ? " element" : " elements"));
  } else if (consp(x)) {
    int64_t n = proper_length(x);
    if (n >= 0) put(": a list of " + std::to_string(n) + (n == 1 ? " element" : " elements"));
    else put(": a dotted list");
  } else if (characterp(x)) {
    put(" of code " + std::to_string(char_code(x)));
  }
  put(".\n");
}

// ---------------------------------------------------------------------------
// APROPOS.

bool contains_folded(const char* name, const std::string& part) {
  if (part.empty()) return true;
  const size_t n = std::strlen(name);
  for (size_t i = 0; i + part.size() <= n; ++i) {
    size_t k = 0;
    while (k < part.size() &&
           std::toupper(static_cast<unsigned char>(name[i + k])) == std::toupper(static_cast<unsigned char>(part[k])))
      ++k;
    if (k == part.size()) return true;
  }
  return false;
}

// Pushes onto list every symbol of one of the package's tables whose name
// contains the text (in either case) and that is not in seen yet.
void collect_table(Node* table, const std::string& text, Node*& list, std::unordered_set<Node*>& seen) {
  if (!arrayp(table)) return;
  // The walk holds its place protected: a *GC-HOOK* run by the CONS below
  // may unintern symbols, unlinking conses of the bucket being walked.
  Node* p = NIL;
  Protect guard{table, p};
  for (int64_t b = 0; b < vector_size(table); ++b) {
    for (p = vector_ref(table, b); consp(p); p = p->cdr) {
      Node* sym = p->car;
      if (!symbolp(sym) || !contains_folded(symbol_name(sym), text)) continue;
      // The symbol stays reachable through the table while the cons is made.
      if (seen.insert(sym).second) list = cons(sym, list);
    }
  }
}

// The matching symbols, sorted by name and then by home package name: of
// every package, or those accessible in the package given.
Node* apropos_symbols() {
  if (!more_arguments()) too_few_arguments();
  Node* what = next_argument();
  if (!stringp(what) && !symbolp(what)) bad_argument(what);
  Node* package = more_arguments() ? next_argument() : NIL;
  last_argument();
  const std::string text(string_chars(stringp(what) ? what : symbol_pname(what)),
                         static_cast<size_t>(string_length(stringp(what) ? what : symbol_pname(what))));
  Node* list = NIL;
  Node* packages = NIL;
  Protect guard{list, packages, package};
  std::unordered_set<Node*> seen;
  if (package != NIL) {
    package = package_argument(package);
    collect_table(vector_ref(package, 0), text, list, seen);
    collect_table(vector_ref(package, 1), text, list, seen);
    for (packages = vector_ref(package, 3); consp(packages); packages = packages->cdr)
      if (packagep(packages->car)) collect_table(vector_ref(packages->car, 1), text, list, seen);
  } else {
    for (packages = package_list; consp(packages); packages = packages->cdr) {
      if (!packagep(packages->car)) continue;
      collect_table(vector_ref(packages->car, 0), text, list, seen);
      collect_table(vector_ref(packages->car, 1), text, list, seen);
    }
  }
  // Sorting moves no node: the symbols stay reachable through the list.
  std::vector<Node*> found;
  for (Node* p = list; consp(p); p = p->cdr) found.push_back(p->car);
  auto home_name = [](Node* s) {
    Node* home = symbol_package(s);
    return packagep(home) ? string_chars(package_name(home)) : "";
  };
  std::stable_sort(found.begin(), found.end(), [&](Node* a, Node* b) {
    int c = std::strcmp(symbol_name(a), symbol_name(b));
    return c != 0 ? c < 0 : std::strcmp(home_name(a), home_name(b)) < 0;
  });
  Node* p = list;
  for (Node* s : found) {
    p->car = s;
    p = p->cdr;
  }
  return list;
}

}  // namespace

// (DESCRIBE object): what the object is, on *STANDARD-OUTPUT*; no values.
Node* bi_describe() {
  Node* x = next_argument();
  last_argument();
  Protect guard{x};
  if (symbolp(x)) describe_symbol(x);
  else describe_other(x);
  mv_count = 0;
  return NIL;
}

// (APROPOS text [package]): one line for each matching symbol, marked with
// what it names; no values.
Node* bi_apropos() {
  Node* list = apropos_symbols();
  Protect guard{list};
  for (Node* p = list; consp(p); p = p->cdr) {
    Node* sym = p->car;
    put_object(sym);
    std::vector<const char*> marks;
    Node* fn = symbol_function(sym);
    if (type_of(fn) == FSUBR) marks.push_back("special form");
    else if (closurep(fn) && closure_type(fn) == s_macro) marks.push_back("macro");
    else if (fn != unbound) marks.push_back("function");
    if (symbol_value(sym) != unbound && sym != NIL && !(symbol_constant(sym) && sym == symbol_value(sym) && symbol_package(sym) == pkg_keyword))
      marks.push_back(symbol_constant(sym) ? "constant" : "variable");
    if (!marks.empty()) {
      put(" (");
      for (size_t i = 0; i < marks.size(); ++i) {
        if (i) put(", ");
        put(marks[i]);
      }
      put(")");
    }
    newline();
  }
  mv_count = 0;
  return NIL;
}

Node* bi_apropos_list() { return apropos_symbols(); }

// (DOCUMENTATION name type): the documentation string of a symbol as a
// FUNCTION, VARIABLE, STRUCTURE or TYPE (the type named by a symbol of any
// package), or of a function object; NIL when there is none.
Node* bi_documentation() {
  Node* x = next_argument();
  Node* type = next_symbol_argument();
  last_argument();
  const char* kind = symbol_name(type);
  const bool function_kind = std::strcmp(kind, "FUNCTION") == 0 || type == s_t;
  Node* fn = symbolp(x) ? symbol_function(x) : x;
  if (function_kind && (builtin_function_p(fn) || closurep(fn))) {
    if (closurep(fn)) return closure_documentation(fn);
    const ReferenceEntry* e = symbolp(x) ? symbol_function_reference(x) : builtin_reference(fn);
    return e ? make_string(e->text) : NIL;
  }
  if (!symbolp(x)) return NIL;
  if (std::strcmp(kind, "VARIABLE") == 0) {
    Node* doc = get_documentation(x, DocKind::Variable);
    if (doc != NIL) return doc;
    const ReferenceEntry* e = symbol_package(x) == pkg_vorle ? reference_variable(symbol_name(x)) : nullptr;
    return e ? make_string(e->text) : NIL;
  }
  if (std::strcmp(kind, "STRUCTURE") == 0 || std::strcmp(kind, "TYPE") == 0)
    return get_documentation(x, DocKind::Structure);
  return NIL;
}

// (ARGLIST function): the lambda list of a function, a macro or a built-in,
// given itself or by its symbol.
Node* bi_arglist() {
  Node* x = next_argument();
  last_argument();
  Node* fn = symbolp(x) ? get_function(x) : x;
  if (closurep(fn)) return closure_lambda_list(fn);
  if (!builtin_function_p(fn)) bad_argument(x);
  const ReferenceEntry* e = symbolp(x) ? symbol_function_reference(x) : builtin_reference(fn);
  return e ? read_lambda_list(e->lambda_list) : NIL;
}

}  // namespace vorle
