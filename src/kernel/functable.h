// The function table: every built-in, in the fixed order that SUBR and FSUBR
// nodes record as their index (workspace images depend on the order).
#pragma once

#include "kernel/node.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vorle {

enum FunctionKind : uint8_t { K_SUBR = 1, K_FSUBR = 2, K_VALUES = 0x20 };

struct FunctionEntry {
  const char* name;  // nullptr for the internal entries
  uint8_t kind;      // K_SUBR or K_FSUBR, with K_VALUES when it sets its own values
  Builtin entry;     // nullptr marks the end entry
};

// The internal entries without names.
Node* bi_rm_hash();
Node* bi_rm_quote();
Node* bi_rm_double_quote();
Node* bi_rm_backquote();
Node* bi_rm_comma();
Node* bi_rm_left_paren();
Node* bi_rm_right_paren();
Node* bi_rm_semicolon();
Node* bi_not_implemented();
Node* bi_class_new();
Node* bi_class_isnew();
Node* bi_class_answer();
Node* bi_object_isnew();
Node* bi_object_class();
Node* bi_object_show();
Node* bi_object_prin1();

#define VORLE_ENTRY(index, name, kind, fn) Node* fn();
#include "kernel/functable.inc"
#undef VORLE_ENTRY

// The entries up to GET-KEY (index 430) have fixed indices; the built-ins
// added after them follow from 431 on.
constexpr int FIXED_TABLE_ENTRIES = 431;
constexpr int FUNCTION_TABLE_ENTRIES = 17
#define VORLE_ENTRY(index, name, kind, fn) +1
#include "kernel/functable.inc"
#undef VORLE_ENTRY
    ;
// 12 bytes an entry in the image's terms, the end entry included.
constexpr int FUNCTION_TABLE_BYTES = (FUNCTION_TABLE_ENTRIES + 1) * 12;
// The compatibility word of images: the byte size of the table of fixed
// entries, 5184, whatever was added after them.  The added built-ins keep
// their places from build to build, so an image that refers to one is read
// by every build that has it; a built-in index beyond the table is refused
// as a damaged image.
constexpr int IMAGE_COMPATIBILITY_WORD = (FIXED_TABLE_ENTRIES + 1) * 12;
static_assert(IMAGE_COMPATIBILITY_WORD == 5184);

inline constexpr std::array<FunctionEntry, FUNCTION_TABLE_ENTRIES + 1> function_table = {{
    {nullptr, K_SUBR, bi_rm_hash},
    {nullptr, K_SUBR, bi_rm_quote},
    {nullptr, K_SUBR, bi_rm_double_quote},
    {nullptr, K_SUBR, bi_rm_backquote},
    {nullptr, K_SUBR, bi_rm_comma},
    {nullptr, K_SUBR, bi_rm_left_paren},
    {nullptr, K_SUBR, bi_rm_right_paren},
    {nullptr, K_SUBR, bi_rm_semicolon},
    {nullptr, K_SUBR, bi_not_implemented},
    {nullptr, K_SUBR, bi_not_implemented},
    {nullptr, K_SUBR, bi_class_new},
    {nullptr, K_SUBR, bi_class_isnew},
    {nullptr, K_SUBR, bi_class_answer},
    {nullptr, K_SUBR, bi_object_isnew},
    {nullptr, K_SUBR, bi_object_class},
    {nullptr, K_SUBR, bi_object_show},
    {nullptr, K_SUBR, bi_object_prin1},
#define VORLE_ENTRY(index, name, kind, fn) {name, static_cast<uint8_t>(kind), fn},
#include "kernel/functable.inc"
#undef VORLE_ENTRY
    {nullptr, 0, nullptr},
}};

static_assert(function_table.size() == FUNCTION_TABLE_ENTRIES + 1);
static_assert(std::string_view(function_table[FIXED_TABLE_ENTRIES - 1].name) == "GET-KEY");
static_assert(std::string_view(function_table[17].name) == "EVAL");

// Finds the index of a named entry; -1 when there is none.
int function_index(const char* name);

}  // namespace vorle
