// Win32 + WebView2 backend of the window shell.
#pragma once

#include <string>
#include <vector>

#include "commands.hpp"
#include "state.hpp"

namespace vesk::win32 {

// The process's command line as UTF-8, the program path first.
std::vector<std::string> commandLine();

// Runs the application: single instance, window, web view, event loop.
// Returns the process exit status.
int run(const std::vector<std::string>& argv, vesk::PendingFile& pending, vesk::DirtyFlag& dirty,
        const Dispatcher& dispatcher);

}  // namespace vesk::win32
