// Registering the program as a handler for Markdown files, for the current
// user only.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace vesk::documents {

// register_md_association: the executable's path (UTF-8) on success.
Result<std::string> registerMarkdownAssociation();

}  // namespace vesk::documents
