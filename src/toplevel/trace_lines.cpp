// The lines of traced calls: "Entering: " with the arguments, "Exiting: "
// with the values, indented by the depth of the call.
#include "toplevel/trace_lines.h"

#include "eval/eval.h"
#include "kernel/symbols.h"
#include "objects/objects.h"
#include "printer/print.h"
#include "streams/stream.h"

namespace vorle {

namespace {

Node* trace_stream() { return symbol_value(sv_trace_output); }

void put_blanks(int n) {
  Node* out = trace_stream();
  for (int i = 0; i < n; ++i) stream_put_char(out, ' ');
}

// The name a trace line shows: the symbol's print name, or for a method
// entry (class selector) the selector's.
const char* entry_name(Node* entry) {
  if (consp(entry) && consp(entry->cdr) && symbolp(entry->cdr->car)) return symbol_name(entry->cdr->car);
  if (symbolp(entry)) return symbol_name(entry);
  return "?";
}

// The name of a method entry's class: the string in its PNAME variable.
const char* class_name(Node* klass) {
  if (objectp(klass) && klass->count > CLASS_PNAME && stringp(klass->slots[CLASS_PNAME]))
    return string_chars(klass->slots[CLASS_PNAME]);
  return "";
}

// The values printed one blank apart.
void print_values_line(int argc, Node** args) {
  for (int i = 0; i < argc; ++i) {
    if (i > 0) stream_put_char(trace_stream(), ' ');
    print_object(trace_stream(), args[i], true);
  }
}

void write_trace_line(bool entering, int depth, Node* entry, int count, Node** values) {
  put_blanks(depth);
  Node* out = trace_stream();
  if (entering) {
    stream_put_string(out, "Entering: ");
    if (consp(entry)) {
      stream_put_string(out, class_name(entry->car));
      stream_put_char(out, ',');
    }
    stream_put_string(out, entry_name(entry));
    stream_put_string(out, ", Argument list: (");
    print_values_line(count, values);
    stream_put_string(out, ")\n");
  } else {
    stream_put_string(out, "Exiting: ");
    stream_put_string(out, entry_name(entry));
    stream_put_string(out, count == 0 ? ", No values. " : count == 1 ? ", Value: " : ", Values: ");
    print_values_line(count, values);
    stream_put_string(out, "\n");
  }
}

}  // namespace

void install_trace_lines() { trace_line_writer = write_trace_line; }

}  // namespace vorle
