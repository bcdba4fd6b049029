// Placeholder for the hash-table store operation until the hash tables land;
// delete this file when data/hashtable.cpp defines hash_table_store.
#include "data/hashtable.h"

#include "toplevel/errors.h"
#include "toplevel/messages.h"

namespace vorle {

void hash_table_store(Node*, Node*, Node*) { signal_error(msg::function_not_implemented); }

}  // namespace vorle
