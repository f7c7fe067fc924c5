// The start-up message for an HRESULT from the web view's loader, its
// environment or its controller.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "errors.hpp"
#include "platform/win32/win32.hpp"

namespace vesk::win32 {

constexpr HRESULT fromWin32(DWORD error) { return static_cast<HRESULT>((error & 0xFFFF) | 0x80070000); }

constexpr errors::StartFailure startFailureFor(HRESULT hr) {
  using enum errors::StartFailure;
  // What the loader answers when no runtime is installed.
  if (hr == fromWin32(ERROR_FILE_NOT_FOUND)) return NoRuntime;
  if (hr == E_ACCESSDENIED || hr == fromWin32(ERROR_WRITE_PROTECT)) return ProfileDenied;
  // ERROR_INVALID_STATE: the profile is open in another process with other options.
  if (hr == fromWin32(ERROR_INVALID_STATE) || hr == fromWin32(ERROR_SHARING_VIOLATION) ||
      hr == fromWin32(ERROR_LOCK_VIOLATION)) {
    return ProfileInUse;
  }
  if (hr == fromWin32(ERROR_DISK_FULL) || hr == fromWin32(ERROR_HANDLE_DISK_FULL)) return DiskFull;
  return Other;
}

// `profile` is the web view's profile folder, named in the messages about it.
inline std::wstring startMessageFor(HRESULT hr, const std::wstring& profile) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  const auto failure = startFailureFor(hr);
  const bool aboutProfile = failure != errors::StartFailure::Other && failure != errors::StartFailure::NoRuntime;
  return platform::win32::toWide(
      errors::startMessage(failure, aboutProfile ? platform::win32::toUtf8(profile) : std::string(code)));
}

}  // namespace vesk::win32
