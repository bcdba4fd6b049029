// The printer: the text form of any object on a stream.
//
// Escaped output (PRIN1 style) is meant to read back with the reader; plain
// output (PRINC style) writes strings and characters bare and symbols without
// escapes.  Every character goes through stream_put_char, so a stream keeps
// its column, and printing to an UNNAMED-STREAM allocates a cons for each
// character: every routine here may allocate and may signal.
#pragma once

#include "kernel/node.h"
#include "kernel/context.h"

#include <cstdint>
#include <string>

namespace vorle {

// The print-level counter and the print-length limit.  print_object sets both
// from *PRINT-LEVEL* and *PRINT-LENGTH* (a FIXNUM in 0..32767, anything else
// 32767) and puts back the values it found when it returns or is unwound, so
// a print that runs inside another one (a *GC-HOOK*, a structure print
// function calling PRIN1) leaves the outer print's counters alone.
extern int print_level;
extern int print_length;
constexpr int PRINT_NO_LIMIT = 32767;

// Sets print_level and print_length from the variables.
void print_set_limits();

// Saves the counters and restores them on scope exit.
class PrintLimitsSave : RestoringGuard {
 public:
  PrintLimitsSave() : level_(print_level), length_(print_length) {}
  ~PrintLimitsSave() {
    print_level = level_;
    print_length = length_;
  }
  PrintLimitsSave(const PrintLimitsSave&) = delete;
  PrintLimitsSave& operator=(const PrintLimitsSave&) = delete;

 private:
  int level_;
  int length_;
};

// Prints obj on the stream, with escapes (PRIN1 style) or plain (PRINC
// style), after setting the counters from the variables.  This is the entry
// point for everything outside the printer.
void print_object(Node* stream, Node* obj, bool escape);

// The recursive printer; it shares the counters of the print it runs in.
void print_node(Node* stream, Node* obj, bool escape);

// Lays out an object as PPRINT does, with the current counters, starting at
// the stream's column (line breaks return there) and without the final
// newline.  FORMAT's ~:W uses it.
void pprint_layout(Node* stream, Node* obj);

// Writes a symbol or package name (a STRING) under the escaping rules and
// the case modes of *READTABLE-CASE* and *PRINT-CASE*.
void print_symbol_name(Node* stream, Node* name, bool escape);

// An integer (FIXNUM or BIGNUM) in the given radix (2..36; anything else
// means 10), digits above 9 as upper-case letters, "-" for negative values.
void print_integer(Node* stream, Node* n, int radix);

// The default text of a flonum: the "%g" form, with ".0" appended when it
// has no period and no exponent.
std::string default_flonum_text(double x);

// A flonum in the default format or the one in *FLOAT-FORMAT*.
void print_flonum(Node* stream, double x);

// Objects of the object system print through this hook (it sends :PRIN1);
// until the object system sets it, objects print in their default form.
using ObjectPrinter = void (*)(Node* stream, Node* object);
extern ObjectPrinter object_printer;

// The default printed form of an object: "#<class NAME: #...>" for a class,
// "#<a NAME: #...>" for an instance.
void print_object_default(Node* stream, Node* object);

// Structures other than hash tables print through this hook with the
// current print-level counter and the escape flag; the default is
// print_struct_default.
using StructPrinter = void (*)(Node* stream, Node* structure, int depth, bool escape);
extern StructPrinter struct_printer;

// A structure's print function (the *STRUCT-PRINT-FUNCTION* property of its
// type) applied to the structure, the stream and the depth; without one,
// "#S(" the type, each slot name and value, ")".
void print_struct_default(Node* stream, Node* structure, int depth, bool escape);

// The generic "#<kind: #id>" form of any object, which runs no Lisp code and
// prints no part of the object: "#<Struct-NAME: #id>" for a structure of type
// NAME, "#<Cons: #id>", "#<Array: #id>", "#<Object: #id>" and so on.  Error
// reports fall back on it when printing their object fails.
void print_generic(Node* stream, Node* obj);

// The node identity used in the "#<...: #id>" forms.
inline uintptr_t print_identity(const Node* n) { return reinterpret_cast<uintptr_t>(n); }

// The value lines of the standard stream variables that the top level, LOAD,
// tracing and error reporting use: printed with escapes and ended with a
// newline (the trace value without one).
void stream_print_value_line(Node* obj);        // *STANDARD-OUTPUT*
void stream_print_error_value_line(Node* obj);  // *ERROR-OUTPUT*
void stream_print_debug_value_line(Node* obj);  // *DEBUG-IO*
void stream_print_trace_value(Node* obj);       // *TRACE-OUTPUT*

}  // namespace vorle
