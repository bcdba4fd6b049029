// The FORMAT directive interpreter: scanning of directives and their
// parameters, the matching of ~( ~[ ~{ with their closing directives, the
// layout directives, argument motion, indirection, case conversion,
// conditionals and iteration, the escape ~^, the character, plural and
// WRITE directives (~C ~P ~W), and the built-in FORMAT.
//
// A control text is read in place: a STRING node's characters never move
// while the node lives, and its length never changes, so the interpreter
// keeps a pointer and a length and never copies the text.  The node itself
// is protected by whoever holds it (FORMAT's argument frame, or the guard of
// the interpreter for a text taken from a list).
#include "printer/format.h"

#include "kernel/case_table.h"
#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "printer/format_internal.h"
#include "printer/format_messages.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "streams/stream_messages.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstring>

namespace vorle {

void (*format_pass_hook)() = nullptr;

namespace fmt {

namespace {

namespace cs = char_case;

// A control text: the STRING node it lives in (NIL for a system text) and
// its characters.
struct Text {
  Node* node;
  const char* s;
  int64_t n;
};

Text text_of(Node* string) { return Text{string, string_chars(string), string_length(string)}; }

// The control text as a STRING for an error report.
Node* whole_text(const Text& t) { return t.node != NIL ? t.node : make_string(t.s, t.n); }

[[noreturn]] void signal_with_text(const char* message, const Text& t) {
  Node* shown = whole_text(t);
  signal_error(message, shown);
}

[[noreturn]] void signal_with_rest(const char* message, const Text& t, int64_t from) {
  Node* shown = make_string(t.s + from, t.n - from);
  signal_error(message, shown);
}

// Parses the directive whose tilde stands at `tilde`.  Interpreting
// (take_args), V and # read the argument cursor and the errors are
// signalled; scanning for a closing directive, nothing is consumed and a
// text that ends inside a directive answers false.
bool parse_directive(const Text& t, int64_t tilde, Directive& d, bool take_args) {
  int64_t p = tilde + 1;
  d.count = 0;
  d.colon = false;
  d.at = false;
  d.tilde = tilde;
  for (;;) {
    int v = ABSENT;
    bool written = true;
    int c = p < t.n ? static_cast<unsigned char>(t.s[p]) : -1;
    if (c == '\'') {
      if (p + 1 >= t.n) {
        if (take_args) signal_with_rest(msg::format_expecting_directive, t, tilde);
        return false;
      }
      v = static_cast<unsigned char>(t.s[p + 1]);
      p += 2;
    } else if (c == 'V' || c == 'v') {
      if (take_args) {
        Node* a = next_argument();
        if (!fixnump(a)) bad_argument(a);
        int32_t x = fixnum_value(a);
        v = x < 0 ? 0 : x > PARAM_LIMIT ? PARAM_LIMIT : x;
      }
      ++p;
    } else if (c == '#') {
      v = take_args ? arg_count : 0;
      ++p;
    } else if (c >= '0' && c <= '9') {
      v = 0;
      while (p < t.n && t.s[p] >= '0' && t.s[p] <= '9') {
        v = v * 10 + (t.s[p] - '0');
        if (v > PARAM_LIMIT) v = PARAM_LIMIT;
        ++p;
      }
    } else {
      written = false;
    }
    bool comma = p < t.n && t.s[p] == ',';
    if (comma || written) {
      if (d.count >= MAX_PARAMS) {
        if (take_args) signal_with_text(msg::format_too_many_parameters, t);
      } else {
        d.param[d.count++] = v;
      }
    }
    if (!comma) break;
    ++p;
  }
  while (p < t.n && (t.s[p] == ':' || t.s[p] == '@')) {
    if (t.s[p] == ':')
      d.colon = true;
    else
      d.at = true;
    ++p;
  }
  if (p >= t.n) {
    if (take_args) signal_with_rest(msg::format_expecting_directive, t, tilde);
    return false;
  }
  int ch = static_cast<unsigned char>(t.s[p]);
  if (ch >= 'a' && ch <= 'z') ch -= 32;
  d.ch = ch;
  d.end = p + 1;
  return true;
}

inline bool opener(int ch) { return ch == '(' || ch == '[' || ch == '{'; }
inline bool closer(int ch) { return ch == ')' || ch == ']' || ch == '}'; }

// The next ~; or closing directive at nesting depth 0 from `from`; false at
// the end of the text.
bool next_at_depth0(const Text& t, int64_t from, Directive& d) {
  int depth = 0;
  for (int64_t p = from; p < t.n; ++p) {
    if (t.s[p] != '~') continue;
    if (!parse_directive(t, p, d, false)) return false;
    p = d.end - 1;
    if (opener(d.ch)) {
      ++depth;
    } else if (closer(d.ch)) {
      if (depth == 0) return true;
      --depth;
    } else if (d.ch == ';' && depth == 0) {
      return true;
    }
  }
  return false;
}

// The closing directive `wanted` that matches an opener whose text starts at
// `from`.
bool find_match(const Text& t, int64_t from, int wanted, Directive& d) {
  int64_t p = from;
  for (;;) {
    if (!next_at_depth0(t, p, d)) return false;
    if (d.ch == wanted) return true;
    if (d.ch != ';') return false;  // a closer of another kind: depth below 0
    p = d.end;
  }
}

// The place the argument cursor started at for the text being interpreted,
// and, in a pass of ~:{ or ~:@{, how many sublists are left after this one
// (-1 elsewhere), which ~:^ tests.
struct Start {
  Node** ptr;
  int count;
  int sublists_left = -1;
};

// What interpret answers when ~^ ends the text (ESCAPE), or ~:^ ends it and
// the colon iteration around it (ESCAPE_ALL).  The constructs between the
// ~^ and the iteration or control string it ends pass these on; the
// clause terminators are characters, so they never collide.
constexpr int ESCAPE = 0x100;
constexpr int ESCAPE_ALL = 0x101;
inline bool escaped(int r) { return r >= ESCAPE; }

// Puts the argument stack and the cursor back when a construct that pushed
// arguments of its own ends (or is unwound).
struct ArgumentsSave : RestoringGuard {
  Node** sp = arg_sp;
  Node** ptr = arg_ptr;
  int count = arg_count;
  ~ArgumentsSave() {
    arg_sp = sp;
    arg_ptr = ptr;
    arg_count = count;
  }
};

// Pushes the elements of a list (NIL or a cons, else "bad argument type") as
// new arguments and makes them the cursor.  A circular list runs into the
// argument stack's limit.
void push_list_arguments(Node* list) {
  if (list != NIL && !consp(list)) bad_argument(list);
  Node** base = arg_sp;
  int n = 0;
  for (Node* p = list; consp(p); p = p->cdr) {
    arg_push(p->car);
    ++n;
  }
  arg_ptr = base;
  arg_count = n;
}

inline void count_pass() {
  if (--eval_counter <= 0) [[unlikely]] {
    eval_counter = 1000;
    break_check();
    if (format_pass_hook) format_pass_hook();
  }
}

void check_parameter_count(const Directive& d, int most, const Text& t) {
  if (d.count > most) signal_with_text(msg::format_too_many_parameters, t);
}

int interpret(Node* stream, const Text& t, int64_t& pos, Start start);

// ~^: without parameters it ends the text when no arguments remain (for
// ~:^ in a colon iteration: when no sublists remain); with one it ends it
// when that is 0, with two when they are equal, with three when the second
// lies between the others.
int escape_upward(const Directive& d, const Text& t, const Start& start) {
  check_parameter_count(d, 3, t);
  int v[MAX_PARAMS];
  int n = 0;
  for (int i = 0; i < d.count; ++i)
    if (d.param[i] != ABSENT) v[n++] = d.param[i];
  bool stop;
  if (n == 0)
    stop = (d.colon && start.sublists_left >= 0) ? start.sublists_left == 0 : arg_count <= 0;
  else if (n == 1)
    stop = v[0] == 0;
  else if (n == 2)
    stop = v[0] == v[1];
  else
    stop = v[0] <= v[1] && v[1] <= v[2];
  if (!stop) return 0;
  return d.colon ? ESCAPE_ALL : ESCAPE;
}

// The names ~:C spells out; the printer's C- form for other control
// characters.
void put_character(Node* stream, Node* arg, const Directive& d) {
  if (!characterp(arg)) bad_argument(arg);
  int c = char_code(arg) & 0xFF;
  if (!d.colon) {
    if (d.at)
      print_object(stream, arg, true);
    else
      stream_put_char(stream, c);
    return;
  }
  const char* name = nullptr;
  switch (c) {
    case 0: name = "Null"; break;
    case 8: name = "Backspace"; break;
    case 9: name = "Tab"; break;
    case 10: name = "Newline"; break;
    case 12: name = "Page"; break;
    case 13: name = "Return"; break;
    case 27: name = "Escape"; break;
    case 32: name = "Space"; break;
    case 127: name = "Rubout"; break;
    case 255: name = "M-Rubout"; break;
    default: break;
  }
  if (name != nullptr) {
    stream_put_string(stream, name);
  } else if (c < 32) {
    stream_put_string(stream, "C-");
    stream_put_char(stream, c + 64);
  } else {
    stream_put_char(stream, c);
  }
}

// ~P: "s" unless the argument is 1; at-sign: "y" or "ies"; colon: the
// previous argument is used again.
void put_plural(Node* stream, const Directive& d, const Start& start) {
  if (d.colon) {
    if (arg_ptr - start.ptr < 1) too_few_arguments();
    --arg_ptr;
    ++arg_count;
  }
  Node* a = next_argument();
  bool one = fixnump(a) && fixnum_value(a) == 1;
  if (d.at)
    stream_put_string(stream, one ? "y" : "ies");
  else if (!one)
    stream_put_char(stream, 's');
}

// ~W: escaped, under *PRINT-LEVEL* and *PRINT-LENGTH* (at-sign: without
// limits); colon: laid out as PPRINT does, from the current column.
void put_written(Node* stream, Node* arg, const Directive& d) {
  Protect guard{stream, arg};
  PrintLimitsSave saved;
  if (d.at) {
    print_level = PRINT_NO_LIMIT;
    print_length = PRINT_NO_LIMIT;
  } else {
    print_set_limits();
  }
  if (d.colon)
    pprint_layout(stream, arg);
  else
    print_node(stream, arg, true);
}

void put_repeated(Node* stream, int c, int n) {
  for (int i = 0; i < n; ++i) stream_put_char(stream, c);
}

void tabulate(Node* stream, const Directive& d) {
  int colnum = param(d, 0, 1);
  int colinc = param(d, 1, 1);
  int c = stream_column(stream);
  if (d.at) {
    if (colinc == 0) colinc = 1;
    put_repeated(stream, ' ', colnum + ((colinc - (c + colnum) % colinc) % colinc));
    return;
  }
  if (c < colnum) {
    put_repeated(stream, ' ', colnum - c);
    return;
  }
  if (colinc <= 0) return;
  int64_t k = (c - colnum) / colinc;
  if (k < 1) k = 1;
  int64_t target = colnum + k * colinc;
  while (target < c) target += colinc;
  put_repeated(stream, ' ', target == c ? colinc : static_cast<int>(target - c));
}

void move_arguments(const Directive& d, const Text& t, const Start& start) {
  check_parameter_count(d, 1, t);
  if (d.at) {
    int n = param(d, 0, 0);
    if (n > start.count) too_few_arguments();
    arg_ptr = start.ptr + n;
    arg_count = start.count - n;
  } else if (d.colon) {
    int n = param(d, 0, 1);
    if (arg_ptr - start.ptr < n) too_few_arguments();
    arg_ptr -= n;
    arg_count += n;
  } else {
    int n = param(d, 0, 1);
    for (int i = 0; i < n; ++i) next_argument();
  }
}

void skip_after_newline(const Text& t, int64_t& pos) {
  while (pos < t.n) {
    char c = t.s[pos];
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r')
      ++pos;
    else
      break;
  }
}

void indirect(Node* stream, const Directive& d) {
  Node* control = next_argument();
  if (!stringp(control)) bad_argument(control);
  Protect guard{control};
  Text inner = text_of(control);
  int64_t p = 0;
  // A ~^ in the inner text ends only that text.
  if (d.at) {
    interpret(stream, inner, p, Start{arg_ptr, arg_count});
    return;
  }
  Node* list = next_argument();
  ArgumentsSave saved;
  push_list_arguments(list);
  interpret(stream, inner, p, Start{arg_ptr, arg_count});
}

// Writes the collected text of ~( ... ~) with the case conversion of the
// modifiers, a UTF-8 sequence as a whole (see kernel/case_table.h).
void put_converted(Node* stream, Node* scratch, const Directive& d) {
  Protect guard{stream, scratch};
  std::string text;
  for (Node* p = scratch->car; consp(p); p = p->cdr) text += static_cast<char>(char_code(p->car) & 0xFF);
  auto* s = reinterpret_cast<unsigned char*>(text.data());
  const auto n = static_cast<int64_t>(text.size());
  if (d.colon && d.at) {
    cs::upcase_text(s, 0, n);
  } else if (d.colon || d.at) {
    // ~:( raises the first letter of each word, ~@( the first letter of
    // all; every other letter is lowered.
    bool in_word = false;
    bool first_letter_done = false;
    for (int64_t i = 0; i < n;) {
      cs::Unit u = cs::unit_at(s, i, n);
      bool letter = cs::unit_letter(u);
      bool raise = d.colon ? letter && !in_word : letter && !first_letter_done;
      if (d.colon) in_word = letter;
      else if (letter) first_letter_done = true;
      if (u.flags & (raise ? cs::LOWER_PAIRED : cs::UPPER_PAIRED))
        std::memcpy(s + i, u.partner, static_cast<size_t>(u.length));
      i += u.length;
    }
  } else {
    cs::downcase_text(s, 0, n);
  }
  for (unsigned char c : text) stream_put_char(stream, c);
}

// A ~^ inside writes what was converted so far and passes the escape on.
int convert_case(Node* stream, const Directive& d, const Text& t, int64_t& pos, const Start& start) {
  Directive close;
  if (!find_match(t, pos, ')', close)) signal_with_text(msg::format_incomplete_case, t);
  Node* scratch = NIL;
  Protect guard{scratch};
  scratch = new_unnamed_stream();
  int64_t p = pos;
  int r = interpret(scratch, t, p, start);
  put_converted(stream, scratch, d);
  pos = close.end;
  return escaped(r) ? r : 0;
}

// A ~^ in the chosen clause passes its escape on.
int conditional(Node* stream, const Directive& d, const Text& t, int64_t& pos, const Start& start) {
  // The clauses are found first, so a malformed text fails before any
  // argument is used.
  int64_t first = pos;
  int64_t second = -1;   // the clause after the first ~;
  int64_t fallback = -1; // the clause after a ~:;
  int64_t end = -1;
  int clauses = 0;       // separators seen
  Directive sep;
  for (int64_t p = pos;;) {
    if (!next_at_depth0(t, p, sep) || (sep.ch != ';' && sep.ch != ']'))
      signal_with_text(msg::format_incomplete_conditional, t);
    if (sep.ch == ']') {
      end = sep.end;
      break;
    }
    ++clauses;
    if (clauses == 1) second = sep.end;
    if (sep.colon) fallback = sep.end;
    p = sep.end;
  }
  int64_t chosen = -1;
  if (d.at) {
    if (arg_count <= 0) too_few_arguments();
    if (*arg_ptr == NIL)
      next_argument();
    else
      chosen = first;
  } else if (d.colon) {
    if (next_argument() == NIL) {
      chosen = first;
    } else {
      if (second < 0) signal_with_text(msg::format_missing_true_clause, t);
      chosen = second;
    }
  } else {
    int n;
    if (d.count > 0 && d.param[0] != ABSENT) {
      n = d.param[0];
    } else {
      Node* a = next_argument();
      if (!fixnump(a)) bad_argument(a);
      n = fixnum_value(a);
    }
    if (n <= 0) {
      chosen = first;
    } else if (n <= clauses) {
      // The clause after the n-th separator.
      Directive s;
      int64_t p = pos;
      for (int k = 0; k < n; ++k) {
        next_at_depth0(t, p, s);
        p = s.end;
      }
      chosen = p;
    } else {
      chosen = fallback;
    }
  }
  pos = end;
  if (chosen >= 0) {
    int64_t p = chosen;
    int r = interpret(stream, t, p, start);
    if (escaped(r)) return r;
  }
  return 0;
}

void iterate(Node* stream, const Directive& d, const Text& t, int64_t& pos) {
  Directive close;
  if (!find_match(t, pos, '}', close)) signal_with_text(msg::format_incomplete_iteration, t);
  bool once = close.colon;
  int limit = param(d, 0, ABSENT);
  Node* body_node = NIL;
  Protect guard{body_node};
  Text body = t;
  int64_t body_pos = pos;
  if (close.tilde == pos) {
    body_node = next_argument();
    if (!stringp(body_node)) bad_argument(body_node);
    body = text_of(body_node);
    body_pos = 0;
  }
  pos = close.end;
  int passes = 0;
  auto more = [&](bool have) { return (have || (once && passes == 0)) && (limit == ABSENT || passes < limit); };
  // One pass; its answer tells whether a ~^ ended it.
  auto run = [&](int sublists_left) {
    count_pass();
    int64_t p = body_pos;
    int r = interpret(stream, body, p, Start{arg_ptr, arg_count, sublists_left});
    ++passes;
    return r;
  };
  // In the plain and at-sign forms a ~^ ends the whole iteration.
  if (!d.colon) {
    if (d.at) {
      while (more(arg_count > 0))
        if (escaped(run(-1))) return;
      return;
    }
    Node* list = next_argument();
    ArgumentsSave saved;
    push_list_arguments(list);
    Start inner{arg_ptr, arg_count};
    while (more(arg_count > 0)) {
      count_pass();
      int64_t p = body_pos;
      int r = interpret(stream, body, p, inner);
      ++passes;
      if (escaped(r)) return;
    }
    return;
  }
  // Each pass takes one sublist as its arguments; a ~^ ends the pass, a ~:^
  // the iteration.
  auto run_sublist = [&](Node* sublist, int left) {
    ArgumentsSave saved;
    push_list_arguments(sublist);
    return run(left) == ESCAPE_ALL;
  };
  if (d.at) {
    while (more(arg_count > 0)) {
      Node* sublist = arg_count > 0 ? next_argument() : NIL;
      if (run_sublist(sublist, arg_count)) return;
    }
    return;
  }
  Node* lists = next_argument();
  if (lists != NIL && !consp(lists)) bad_argument(lists);
  Node* p = lists;
  Protect guard2{p};
  int64_t bound = store.total_nodes;
  while (more(consp(p))) {
    if (--bound < 0) signal_error(msg::circular_list);
    Node* sublist = consp(p) ? p->car : NIL;
    p = consp(p) ? p->cdr : NIL;
    if (run_sublist(sublist, consp(p) ? 1 : 0)) return;
  }
}

// Interprets the text from pos on; returns the clause terminator that ended
// it (or 0 at the end of the text), with pos after it, or ESCAPE or
// ESCAPE_ALL when a ~^ ended it.
int interpret(Node* stream, const Text& t, int64_t& pos, Start start) {
  check_system_stack();
  Protect guard{stream};
  Directive d;
  while (pos < t.n) {
    char c = t.s[pos];
    if (c != '~') {
      stream_put_char(stream, static_cast<unsigned char>(c));
      ++pos;
      continue;
    }
    parse_directive(t, pos, d, true);
    pos = d.end;
    switch (d.ch) {
      case 'A':
      case 'S':
        put_aesthetic(stream, next_argument(), d, d.ch == 'S');
        break;
      case 'D':
      case 'B':
      case 'O':
      case 'X': {
        check_parameter_count(d, d.colon ? 4 : 2, t);
        int radix = d.ch == 'D' ? 10 : d.ch == 'B' ? 2 : d.ch == 'O' ? 8 : 16;
        put_integer(stream, next_argument(), d, radix, d.ch != 'B', 0);
        break;
      }
      case 'R': {
        if (d.count == 0) {
          put_words(stream, next_argument(), d);
          break;
        }
        check_parameter_count(d, d.colon ? 5 : 3, t);
        int radix = param(d, 0, ABSENT);
        if (radix < 2 || radix > 36) {
          Node* shown = make_fixnum(radix);
          signal_error(msg::format_bad_radix, shown);
        }
        put_integer(stream, next_argument(), d, radix, false, 1);
        break;
      }
      case 'E':
      case 'F':
      case 'G':
        check_parameter_count(d, 3, t);
        put_float(stream, next_argument(), d);
        break;
      case '%':
        put_repeated(stream, '\n', param(d, 0, 1));
        break;
      case '&': {
        int n = param(d, 0, 1);
        if (n > 0) {
          stream_fresh_line(stream);
          put_repeated(stream, '\n', n - 1);
        }
        break;
      }
      case '|':
        put_repeated(stream, 12, param(d, 0, 1));
        break;
      case '~': {
        int n = param(d, 0, 1);
        put_repeated(stream, '~', n == 0 ? 1 : n);
        break;
      }
      case '\n':
        if (d.at) stream_put_char(stream, '\n');
        if (!d.colon) skip_after_newline(t, pos);
        break;
      case 'T':
        tabulate(stream, d);
        break;
      case '*':
        move_arguments(d, t, start);
        break;
      case '?':
        indirect(stream, d);
        break;
      case '(': {
        int r = convert_case(stream, d, t, pos, start);
        if (r != 0) return r;
        break;
      }
      case '[': {
        int r = conditional(stream, d, t, pos, start);
        if (r != 0) return r;
        break;
      }
      case '^': {
        int r = escape_upward(d, t, start);
        if (r != 0) return r;
        break;
      }
      case 'C':
        check_parameter_count(d, 0, t);
        put_character(stream, next_argument(), d);
        break;
      case 'P':
        check_parameter_count(d, 0, t);
        put_plural(stream, d, start);
        break;
      case '$':
        check_parameter_count(d, 4, t);
        put_money(stream, next_argument(), d);
        break;
      case 'W':
        check_parameter_count(d, 0, t);
        put_written(stream, next_argument(), d);
        break;
      case '{':
        iterate(stream, d, t, pos);
        break;
      case ')':
      case ';':
      case ']':
      case '}':
        return d.ch;
      default:
        signal_with_rest(msg::format_unknown_directive, t, d.tilde);
    }
  }
  return 0;
}

}  // namespace

}  // namespace fmt

void format_directives(Node* control, Node* stream) {
  Protect guard{control, stream};
  fmt::Text t = fmt::text_of(control);
  int64_t pos = 0;
  fmt::interpret(stream, t, pos, fmt::Start{arg_ptr, arg_count});
}

void format_directives(const char* control, Node* stream) {
  Protect guard{stream};
  fmt::Text t{NIL, control, static_cast<int64_t>(std::strlen(control))};
  int64_t pos = 0;
  fmt::interpret(stream, t, pos, fmt::Start{arg_ptr, arg_count});
}

void format_with_arguments(Node* stream, const char* control, std::initializer_list<Node*> args) {
  Protect guard{stream};
  fmt::ArgumentsSave saved;
  Node** base = arg_sp;
  for (Node* a : args) arg_push(a);
  arg_ptr = base;
  arg_count = static_cast<int>(args.size());
  format_directives(control, stream);
}

// FORMAT destination control-string &rest arguments.
Node* bi_format() {
  // The arguments are taken and checked in order: the destination first.
  Node* destination = next_argument();
  Node* stream = NIL;
  Protect guard{stream};
  if (destination == NIL) {
    stream = new_unnamed_stream();
  } else if (destination == s_t) {
    stream = symbol_value(sv_standard_output);
  } else if (type_of(destination) == FILE_STREAM) {
    if (destination->handle == -1) signal_error(msg::file_not_open);
    stream = destination;
  } else if (type_of(destination) == UNNAMED_STREAM) {
    stream = destination;
  } else {
    bad_argument(destination);
  }
  Node* control = next_string_argument();
  format_directives(control, stream);
  return destination == NIL ? stream_drain_to_string(stream) : NIL;
}

}  // namespace vorle
