// Helpers for the Windows suites: real temporary folders (wide-character
// paths) and the program's real dispatcher.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "commands.hpp"
#include "../cpp/dispatch.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace vesk::test {

namespace fs = std::filesystem;
using platform::win32::toUtf8;
using platform::win32::toWide;

// A folder under %TEMP% removed with everything in it at the end. Its name
// holds Chinese characters, so every path below it is beyond ASCII.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    path_ = fs::temp_directory_path() /
            (L"vesk-测试-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++));
    fs::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
      ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(path_, ec);
  }

  // The folder as Windows shows it: drive letter and "\".
  std::string str() const { return toUtf8(path_.wstring()); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / toWide(rel); }

  void write(const std::string& rel, const std::string& content) const {
    const fs::path p = *this / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { fs::create_directories(*this / rel); }

 private:
  fs::path path_;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The system's own text for an error code, as the commands append it.
inline std::string systemText(DWORD code) { return platform::errorText(static_cast<int>(code)); }

}  // namespace vesk::test
