// The user-facing text of every error the command channel answers: one
// table from code to text, the error's detail set into it.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace vesk::errors {

// The message the page reads for `error`.
std::string message(const Error& error);

// Why the window could not start; the message is shown once, then the
// program ends.
enum class StartFailure {
  NoLoader,       // detail: where the web view's loader was looked for
  NoRuntime,      // the WebView2 runtime is not installed
  ProfileDenied,  // detail: the web view's profile folder
  ProfileInUse,   // detail: the web view's profile folder
  DiskFull,       // detail: the web view's profile folder
  Other,          // detail: the system's error code
};

// The start-up message for `failure`.
std::string startMessage(StartFailure failure, const std::string& detail);

}  // namespace vesk::errors
