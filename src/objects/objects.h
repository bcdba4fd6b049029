// The object system: classes, instances, message sending and the built-in
// methods of the classes CLASS and OBJECT.
//
// An object is a vector-like OBJECT node: slot 0 its class, slots 1..k its
// instance variables.  A class is an object of the class CLASS whose eight
// instance variables are the ClassSlot values below.  Classes form a single
// inheritance chain that ends in OBJECT.
#pragma once

#include "kernel/node.h"

namespace vorle {

// Object slots of a class.
enum ClassSlot {
  CLASS_MESSAGES = 1,    // ((selector . method) ...), newest first
  CLASS_IVARS = 2,       // the instance-variable symbols this class adds
  CLASS_CVARS = 3,       // the class-variable symbols
  CLASS_CVALS = 4,       // vector of class-variable values, or NIL
  CLASS_SUPERCLASS = 5,  // the superclass, NIL for OBJECT
  CLASS_IVARCNT = 6,     // FIXNUM: length of IVARS
  CLASS_IVARTOTAL = 7,   // FIXNUM: IVARCNT plus the superclass's IVARTOTAL
  CLASS_PNAME = 8,       // STRING or NIL
};
constexpr int CLASS_IVAR_COUNT = 8;

// The classes made at start-up (collector roots through their symbols'
// values; these references are re-read after an image restore).
extern Node* class_class;
extern Node* object_class;

// Builds CLASS and OBJECT with their built-in methods, binds the symbols
// CLASS and OBJECT to them as constants and installs the object-frame lookup
// and the printer hook.  Part of building the initial environment.
void objects_init();
// After the heap was replaced (an image restore): finds the classes again
// through their symbols and reinstalls the hooks.
void objects_relink();

// Sends selector to object with the given further arguments (an array that
// need not lie on the argument stack), dispatching from the object's class.
// Returns the method's value.
Node* send_message(Node* object, Node* selector, int argc, Node** args);

}  // namespace vorle
