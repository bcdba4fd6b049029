/*
 * Saves a marked cons's old CAR and CDR, so it must precede the write.
 */
#include "kernel/code_writes.h"

namespace vorle {

uint64_t code_epoch = 1;
std::vector<Node*> code_write_remains;

void note_analysed_code_write(Node* cell) {
  ++code_epoch;
  code_write_remains.push_back(cell->car);
  code_write_remains.push_back(cell->cdr);
}

}  // namespace vorle
