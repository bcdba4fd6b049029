// Lookup in the function table.
#include "kernel/functable.h"

#include <cstring>

namespace vorle {

int function_index(const char* name) {
  for (int i = 0; i < FUNCTION_TABLE_ENTRIES; ++i) {
    const char* n = function_table[i].name;
    if (n && std::strcmp(n, name) == 0) return i;
  }
  return -1;
}

}  // namespace vorle
