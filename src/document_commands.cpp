// Glue between the dispatcher and the document service. Filled in with the
// document commands; until then none are registered.
#include "commands.hpp"

namespace vesk {

void addDocumentCommands(Dispatcher&) {}

}  // namespace vesk
