// Lookup in the reference table, which the generator writes sorted by kind
// (functions first) and then by name.
#include "kernel/reference.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vorle {

namespace {

constexpr ReferenceEntry entries[] = {
#define VORLE_REFERENCE(variable, name, lambda_list, text) {variable, name, lambda_list, text},
#include "kernel/reference.inc"
#undef VORLE_REFERENCE
};

const ReferenceEntry* find(bool variable, const char* name) {
  auto less = [](const ReferenceEntry& e, std::pair<bool, const char*> key) {
    if (e.variable != key.first) return !e.variable;
    return std::strcmp(e.name, key.second) < 0;
  };
  const auto key = std::make_pair(variable, name);
  const ReferenceEntry* end = entries + std::size(entries);
  const ReferenceEntry* e = std::lower_bound(entries, end, key, less);
  return e != end && e->variable == variable && std::strcmp(e->name, name) == 0 ? e : nullptr;
}

}  // namespace

const ReferenceEntry* reference_function(const char* name) { return find(false, name); }
const ReferenceEntry* reference_variable(const char* name) { return find(true, name); }

}  // namespace vorle
