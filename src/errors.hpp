// The user-facing text of every error the command channel answers: one
// table from code to text, the error's detail set into it.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace vesk::errors {

// The message the page reads for `error`.
std::string message(const Error& error);

}  // namespace vesk::errors
