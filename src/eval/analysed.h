// The analysed evaluator: closure bodies analysed once into a tree of
// operations and run over native slots.
//
// The first call of a LAMBDA closure (with no local functions around it and
// no special variable among its optional, rest, key or aux parameters)
// analyses its body: variables
// bound in the body resolve to slots (a vector made per call when the body
// binds any; a parameter the body never assigns is read in the caller's
// argument frame), the special forms IF, WHEN, UNLESS, COND, AND, OR, PROGN,
// SETQ, QUOTE, FUNCTION (of a symbol), SETF (of variables and of AREF, CAR
// and CDR places), LET, LET*, BLOCK, RETURN, RETURN-FROM, TAGBODY, GO, PROG,
// PROG*, DO, DO*, DOLIST, DOTIMES, CATCH and THROW become operations of their
// own, and every other cons form is a call (a function looked up at each
// call, as evaluation does) or, when its head is a macro or another special
// form, a form evaluated the classic way.
//
// What a program can see stays as evaluation has it: each operation counts
// the evaluation counter, checks *EVALHOOK* and *APPLYHOOK* and the trace
// list as evaluation does, and pushes the argument frames a back trace
// shows.  The association lists of the lexical environment are made only
// when something can see them (materialisation): a form evaluated the
// classic way, an evaluation hook, the break loop, a read-time evaluation,
// a built-in that evaluates.  From then on that activation keeps lex_env as
// its current frame and finds every variable in its entry, so both sides
// see the same bindings.  Blocks and tagbodies register their context
// frames as evaluation does, and get their lexical markers when
// materialised, so GO and RETURN-FROM from the break loop or from classic
// code find them.
//
// An analysis is stale once code_epoch moves (kernel/code_writes.h): a write
// to a cons of analysed code, a redefined special form, a changed special
// or constant flag, a restored image.  A running activation then evaluates
// the rest of its forms the classic way; the next call analyses the body
// again.
#pragma once

#include "kernel/node.h"

namespace vorle {

// False under VORLE_EVAL=classic: every closure runs the classic way (the
// reference for the differential runner).
extern bool analysed_evaluation;

// Runs closure on argc arguments at args through its analysis when it has
// one (making it at the first call); returns false when the closure is to
// be run the classic way.
bool run_analysed(Node* closure, int argc, Node** args, Node*& value);

// Installs the environment hook and the collector's sweep hook.
void analysed_init();
// Drops every analysis (the heap was replaced by an image).
void analysed_forget_all();

}  // namespace vorle
