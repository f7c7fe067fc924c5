// Windows details of the platform layer, open for the shell and for tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace vesk::platform::win32 {

// UTF-8 to UTF-16; a path in the long "\\?\" form also gets "\" for every
// "/", since the system takes such paths literally.
std::wstring toWide(std::string_view utf8);
// UTF-16 to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string toUtf8(std::wstring_view wide);

// Length of a path's prefix and root: "C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\" or "C:"; 0 for a relative path.
std::size_t rootLength(std::string_view path);

// A canonical "\\?\" path as users know it: "\\?\C:\x" as "C:\x",
// "\\?\UNC\srv\share\x" as "\\srv\share\x". Other paths stay as they are.
std::string displayPath(std::string_view path);

// The system's ReplaceFileW(target, replacement, backup), answering 0 or
// its error code. Replaceable, so that tests can make it fail part way as
// it does on real disks (a scanner holding the new file).
using ReplaceFileCall = unsigned long (*)(const wchar_t* target, const wchar_t* replacement, const wchar_t* backup);
extern ReplaceFileCall replaceFileCall;

// Whether Windows can hold an entry called `name` (one path component):
// no "." or " " at its end, and not a device name (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, in any case, with any extension).
bool isAcceptedName(std::string_view name);

// The per-user rows that offer `exePath` for opening .md files.
struct RegistryRow {
  const wchar_t* key;    // under HKEY_CURRENT_USER
  const wchar_t* value;  // empty: the key's default value
  std::wstring data;
};
struct AssociationRows {
  RegistryRow rows[4];
};
AssociationRows associationRows(const std::wstring& exePath);

}  // namespace vesk::platform::win32
