// The simple type predicates.  Each takes exactly one argument and returns T
// or NIL.
#include "kernel/args.h"
#include "kernel/store.h"
#include "kernel/symbols.h"

namespace vorle {

namespace {

Node* truth(bool b) { return b ? s_t : NIL; }

Node* only_argument() {
  Node* x = next_argument();
  last_argument();
  return x;
}

bool numberp(const Node* x) {
  switch (type_of(x)) {
    case FIXNUM:
    case FLONUM:
    case BIGNUM:
    case RATIO:
    case COMPLEX:
      return true;
    default:
      return false;
  }
}

// The stream predicates: an UNNAMED-STREAM is always open for both
// directions; a FILE-STREAM is open while it has a host handle, and then
// readable or writable by its flags.  Anything else is refused.
Node* stream_test(uint8_t required_flags) {
  Node* x = next_argument();
  bool result;
  switch (type_of(x)) {
    case UNNAMED_STREAM:
      result = true;
      break;
    case FILE_STREAM:
      result = x->handle != -1 && (x->fs.flags & required_flags) == required_flags;
      break;
    default:
      bad_argument(x);
  }
  last_argument();
  return truth(result);
}

}  // namespace

Node* bi_atom() { return truth(!consp(only_argument())); }
Node* bi_symbolp() { return truth(symbolp(only_argument())); }
Node* bi_numberp() { return truth(numberp(only_argument())); }

Node* bi_integerp() {
  int t = type_of(only_argument());
  return truth(t == FIXNUM || t == BIGNUM);
}

Node* bi_rationalp() {
  int t = type_of(only_argument());
  return truth(t == FIXNUM || t == BIGNUM || t == RATIO);
}

Node* bi_floatp() { return truth(flonump(only_argument())); }
Node* bi_complexp() { return truth(type_of(only_argument()) == COMPLEX); }
Node* bi_characterp() { return truth(characterp(only_argument())); }
Node* bi_stringp() { return truth(stringp(only_argument())); }
Node* bi_arrayp() { return truth(arrayp(only_argument())); }

Node* bi_streamp() {
  int t = type_of(only_argument());
  return truth(t == FILE_STREAM || t == UNNAMED_STREAM);
}

Node* bi_objectp() { return truth(objectp(only_argument())); }
Node* bi_null() { return truth(only_argument() == NIL); }
Node* bi_listp() { return truth(listp(only_argument())); }
Node* bi_consp() { return truth(consp(only_argument())); }

Node* bi_endp() {
  Node* x = next_list_argument();
  last_argument();
  return truth(x == NIL);
}

Node* bi_open_stream_p() { return stream_test(0); }
Node* bi_input_stream_p() { return stream_test(FS_INPUT); }
Node* bi_output_stream_p() { return stream_test(FS_OUTPUT); }

}  // namespace vorle
