// The user-facing text of every error the command channel answers: one
// table from code to text, the error's detail set into it.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::errors {

// The text around an error's detail: before + detail + after.
struct Text {
  std::string_view before;
  std::string_view after;
};

Text textOf(ErrorCode code);

// The message the page reads for `error`.
std::string message(const Error& error);

}  // namespace vesk::errors
