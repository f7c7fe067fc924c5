// Desktop entry details of the POSIX file association, open for tests.
#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// The Exec value that starts `exe` with one file: the path quoted and
// escaped as desktop entries want, then "%f".
std::string desktopExecLine(std::string_view exe);

}  // namespace vesk::platform
