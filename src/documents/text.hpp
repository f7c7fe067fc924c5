// Unicode text helpers shared by the host and the document service.
#pragma once

#include <string>
#include <string_view>

namespace vesk::text {

// Full Unicode lower-case mapping of UTF-8 text (invalid sequences become U+FFFD).
std::string lowerFull(std::string_view utf8);

}  // namespace vesk::text
