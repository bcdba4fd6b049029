// The reference of the built-ins: the lambda list and one-line description
// of every built-in function and special form, and the description of every
// built-in variable and constant (generated into reference.inc from
// tools/reference.txt).  Static data: nothing here allocates.
#pragma once

namespace vorle {

struct ReferenceEntry {
  bool variable;            // a variable or constant, else a function or special form
  const char* name;
  const char* lambda_list;  // "(...)" text; empty for a variable
  const char* text;
};

// The entry of a built-in function or special form by name, or nullptr.
const ReferenceEntry* reference_function(const char* name);
// The entry of a built-in variable or constant by name, or nullptr.
const ReferenceEntry* reference_variable(const char* name);

}  // namespace vorle
