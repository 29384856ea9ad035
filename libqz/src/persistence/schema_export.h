#pragma once

#include "persistence/context.h"

namespace persistence {

enum class SchemaForm { ForwardCompatible, Standard };

/// Describes every type that `root` declares, directly or through other types.
int exportSchema(const Context& context, SaveHandler& root, SchemaForm form, Document& schema);

}  // namespace persistence
