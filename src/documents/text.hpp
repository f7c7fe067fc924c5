// Unicode text helpers shared by the host and the document service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::text {

// Full Unicode lower-case mapping of UTF-8 text (invalid sequences become U+FFFD).
std::string lowerFull(std::string_view utf8);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
std::string toUtf8Lossy(std::string_view bytes);

// `utf8` without Unicode White_Space at either end.
std::string_view trimWhiteSpace(std::string_view utf8);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t countChars(std::string_view utf8);

// Byte offset of the character with index `chars` (clamped to the end).
std::size_t byteOffsetOfChar(std::string_view utf8, std::size_t chars);

}  // namespace vesk::text
