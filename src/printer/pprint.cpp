// The pretty printer: PPRINT writes an object escaped, breaking lists that
// do not fit in the margin over several lines.  A list whose first element
// is an atom keeps that atom on the first line and aligns the other elements
// under the second one; a list whose first element is a list aligns every
// element one column right of its opening parenthesis.  Atoms and lists that
// fit are printed by print_node, so the printer's own rules (and its level
// and length counters) apply to them.
#include "kernel/args.h"
#include "kernel/context.h"
#include "kernel/env.h"
#include "kernel/stacks.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"

#include <cstdint>
#include <string>

namespace vorle {

namespace {

constexpr int PP_MARGIN = 40;

// The layout state of one PPRINT call.
struct Layout {
  Node* stream;
  int position;  // characters written on the current line
  int indent;    // the column a line break returns to
};

// The escaped text of an object as print_node writes it with the current
// counters, which are left as they were; false when it is longer than limit
// characters, in which case text holds the first limit of them and the
// printing stopped there (so a list is never printed whole just to learn
// that it does not fit in the margin).
bool flat_text(Node* obj, std::string& text, int64_t limit) {
  Node* scratch = NIL;
  Protect guard{obj, scratch};
  scratch = new_unnamed_stream();
  bool complete = true;
  {
    // The scratch stream is the catch tag: no THROW can name it.
    Context cx(CX_CATCH, scratch);
    try {
      StreamBound bound(scratch, limit, &cx);
      PrintLimitsSave saved;
      print_node(scratch, obj, true);
    } catch (Jump& j) {
      if (j.target != &cx) throw;
      cx.restore();
      complete = false;
    }
  }
  text.clear();
  for (Node* p = scratch->car; consp(p); p = p->cdr) text.push_back(static_cast<char>(char_code(p->car)));
  return complete;
}

std::string flat_text(Node* obj) {
  std::string text;
  flat_text(obj, text, INT64_MAX);
  return text;
}

void put(Layout& l, const std::string& text) {
  for (char c : text) stream_put_char(l.stream, static_cast<unsigned char>(c));
  l.position += static_cast<int>(text.size());
}

void put(Layout& l, const char* text) { put(l, std::string(text)); }

void line_break(Layout& l) {
  stream_put_char(l.stream, '\n');
  l.position = 0;
  while (l.position < l.indent) {
    stream_put_char(l.stream, ' ');
    ++l.position;
  }
}

void pp(Layout& l, Node* x);

// An atom: printed once into a scratch stream, which also gives its size.
void pp_atom(Layout& l, Node* x) { put(l, flat_text(x)); }

void pp_list(Layout& l, Node* x) {
  check_system_stack();
  Node* tail = x;
  Protect guard{x, tail};
  std::string flat;
  if (flat_text(x, flat, PP_MARGIN) && static_cast<int>(flat.size()) < PP_MARGIN) {
    put(l, flat);
    return;
  }
  if (print_level == 0) {
    put(l, "#");
    return;
  }
  --print_level;
  int saved_indent = l.indent;
  put(l, "(");
  if (!consp(car(x))) {
    pp(l, car(x));
    put(l, " ");
    l.indent = l.position;
    tail = cdr(x);
  } else {
    l.indent = l.position;
  }
  int remaining = print_length;
  for (;;) {
    if (!consp(tail)) {
      if (tail != NIL) {
        put(l, " . ");
        pp_atom(l, tail);
      }
      put(l, ")");
      break;
    }
    if (remaining == 0) {
      put(l, "... )");
      break;
    }
    pp(l, car(tail));
    if (consp(cdr(tail))) line_break(l);
    tail = cdr(tail);
    --remaining;
  }
  l.indent = saved_indent;
  ++print_level;
}

void pp(Layout& l, Node* x) {
  if (consp(x))
    pp_list(l, x);
  else
    pp_atom(l, x);
}

}  // namespace

void pprint_layout(Node* stream, Node* obj) {
  Protect guard{stream, obj};
  int column = stream_column(stream);
  Layout l{stream, column, column};
  pp(l, obj);
}

// PPRINT object &optional stream; returns no values.
Node* bi_pprint() {
  Node* obj = next_argument();
  Node* stream = more_arguments() ? next_stream_argument(true) : symbol_value(sv_standard_output);
  last_argument();
  Protect guard{obj, stream};
  PrintLimitsSave saved;
  print_set_limits();
  Layout l{stream, 0, 0};
  pp(l, obj);
  line_break(l);
  mv_count = 0;
  return NIL;
}

}  // namespace vorle
