#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace vesk::platform {

namespace {

// Owns one kernel handle.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (*this) ::CloseHandle(h_);
    h_ = h;
  }
  // Closes now and reports the close's own failure, 0 on success.
  DWORD close() {
    const HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    return h != INVALID_HANDLE_VALUE && !::CloseHandle(h) ? ::GetLastError() : 0;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string lastError() { return errorText(static_cast<int>(::GetLastError())); }
Result<void> sysFail(DWORD code) { return Result<void>::fail(ErrorCode::Io, errorText(static_cast<int>(code))); }

// Opens an existing object for queries only; folders too, links followed.
Handle openForQuery(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool folderAt(const std::wstring& path) {
  Handle h = openForQuery(path);
  BY_HANDLE_FILE_INFORMATION info{};
  return h && ::GetFileInformationByHandle(h.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A NUL inside a path would silently cut it short at the system call.
bool hasNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool isSep(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring parentOf(const std::wstring& path) {
  const auto sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? L"." : path.substr(0, sep);
}

Result<void> writeAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) return sysFail(::GetLastError());
    if (written == 0) return Result<void>::fail(ErrorCode::Io, "failed to write whole buffer");
    data.remove_prefix(written);
  }
  return Result<void>::ok();
}

template <class Sink>
bool readAll(HANDLE file, Sink&& sink) {
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    sink(chunk, got);
  }
}

// Deletes a file when it goes out of scope, unless released.
class DeleteOnExit {
 public:
  explicit DeleteOnExit(std::wstring path) : path_(std::move(path)) {}
  DeleteOnExit(const DeleteOnExit&) = delete;
  DeleteOnExit& operator=(const DeleteOnExit&) = delete;
  ~DeleteOnExit() {
    if (!path_.empty()) ::DeleteFileW(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::wstring path_;
};

// Size and last write of an open file.
std::optional<FileStamp> stampOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
  constexpr std::int64_t kEpochTicks = 116444736000000000;  // 1601 to 1970 in 100 ns
  FileStamp s;
  s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Unsigned, so that times past 2262 wrap instead of overflowing.
  s.modifiedNs = static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks - kEpochTicks) * 100u);
  return s;
}

// A fresh name beside `path` that the folder walk skips (it starts with a dot).
std::wstring besideName(const std::wstring& path, const wchar_t* prefix) {
  static std::atomic<unsigned> counter{0};
  return parentOf(path) + L"\\" + prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L".tmp";
}

// Writes `content` to the new file `path` and flushes it to the disk; on
// failure no file remains.
Result<void> writeNewFile(const std::wstring& path, std::string_view content) {
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return sysFail(::GetLastError());
  DeleteOnExit cleanup(path);
  if (auto r = writeAll(file.get(), content); !r) return r;
  if (!::FlushFileBuffers(file.get())) return sysFail(::GetLastError());
  if (const DWORD err = file.close()) return sysFail(err);
  cleanup.release();
  return Result<void>::ok();
}

// Closes registry keys, the last opened first.
class OpenKeys {
 public:
  OpenKeys() = default;
  OpenKeys(const OpenKeys&) = delete;
  OpenKeys& operator=(const OpenKeys&) = delete;
  ~OpenKeys() {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) ::RegCloseKey(*it);
  }
  void add(HKEY key) { keys_.push_back(key); }

 private:
  std::vector<HKEY> keys_;
};

}  // namespace

namespace win32 {

std::wstring toWide(std::string_view utf8) {
  std::wstring out;
  if (!utf8.empty()) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    out.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  if (out.rfind(L"\\\\?\\", 0) == 0) {
    for (auto& c : out) {
      if (c == L'/') c = L'\\';
    }
  }
  return out;
}

std::string toUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::size_t rootLength(std::string_view p) {
  const auto sep = [&](std::size_t i) { return i < p.size() && isSeparator(p[i]); };
  const auto letter = [&](std::size_t i) {
    return i < p.size() && ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z'));
  };
  // Up to and including the next separator (or the end) after `from`.
  const auto through = [&](std::size_t from) {
    std::size_t i = std::min(from, p.size());
    while (i < p.size() && !isSeparator(p[i])) ++i;
    return i;
  };
  if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) {
    std::size_t i = 4;
    if (p.size() >= 8 && (p.substr(4, 4) == "UNC\\" || p.substr(4, 4) == "unc\\")) {
      i = through(through(8) + 1);  // server, share
    } else if (letter(4) && p.size() > 5 && p[5] == ':') {
      i = 6;
    } else {
      i = through(4);
    }
    return sep(i) ? i + 1 : i;
  }
  if (sep(0) && sep(1)) {
    const std::size_t end = through(through(2) + 1);  // \\server\share
    return sep(end) ? end + 1 : end;
  }
  if (letter(0) && p.size() > 1 && p[1] == ':') return sep(2) ? 3 : 2;
  return sep(0) ? 1 : 0;
}

std::string displayPath(std::string_view path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + std::string(path.substr(8));
  if (path.rfind("\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == ':') return std::string(path.substr(4));
  return std::string(path);
}

namespace {
unsigned long systemReplaceFile(const wchar_t* target, const wchar_t* replacement, const wchar_t* backup) {
  return ::ReplaceFileW(target, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? 0
             : ::GetLastError();
}
}  // namespace

ReplaceFileCall replaceFileCall = &systemReplaceFile;

bool isAcceptedName(std::string_view name) {
  if (name.empty()) return true;
  if (name.back() == '.' || name.back() == ' ') return false;
  // The system reads a device name before the first dot, blanks trimmed.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" || upper == "CONOUT$") {
    return false;
  }
  if (upper.size() < 4 || (upper.rfind("COM", 0) != 0 && upper.rfind("LPT", 0) != 0)) return true;
  // COM1-9 and LPT1-9, COM0/LPT0 and the superscript digits the system also takes.
  const std::string_view digit = std::string_view(upper).substr(3);
  return !(digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') && digit != "\xC2\xB9" && digit != "\xC2\xB2" &&
         digit != "\xC2\xB3";
}

AssociationRows associationRows(const std::wstring& exePath) {
  return {{
      {L"Software\\Classes\\vesk.md", L"", L"Vesk Markdown 文档"},
      {L"Software\\Classes\\vesk.md\\DefaultIcon", L"", exePath + L",0"},
      {L"Software\\Classes\\vesk.md\\shell\\open\\command", L"", L"\"" + exePath + L"\" \"%1\""},
      {L"Software\\Classes\\.md\\OpenWithProgids", L"vesk.md", L""},
  }};
}

}  // namespace win32

using win32::toUtf8;
using win32::toWide;

namespace {

// A path for the system's file calls. Absolute drive and share paths take
// the long "\\?\" form with "." and ".." resolved here, since that form
// reads every name literally: no length limit, and a folder named "x." or
// "x " keeps its last character instead of losing it to the old rules.
std::wstring widePath(std::string_view path) {
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) return toWide(path);
  const std::size_t root = win32::rootLength(path);
  const bool drive = root == 3 && path[1] == ':';
  const bool share = root > 2 && isSeparator(path[0]) && isSeparator(path[1]);
  if (!drive && !share) return toWide(path);
  const std::string joined = joinLexical("", path);
  return drive ? L"\\\\?\\" + toWide(joined) : L"\\\\?\\UNC\\" + toWide(std::string_view(joined).substr(2));
}

// The long form of an absolute path the system made.
std::wstring longForm(std::wstring full) {
  if (full.rfind(L"\\\\", 0) != 0) return L"\\\\?\\" + full;
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  return L"\\\\?\\UNC\\" + full.substr(2);
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::string errorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"Unknown error";
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' || text.back() == L'\t')) {
    text.pop_back();
  }
  return toUtf8(text) + " (os error " + std::to_string(code) + ")";
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string joinLexical(std::string_view base, std::string_view path) {
  const std::size_t pathRoot = win32::rootLength(path);
  const bool hasPrefix = pathRoot > 1;  // a drive or a share, not a bare root
  std::string out;
  std::size_t keep;  // `out` never shrinks below this: the prefix and root
  if (hasPrefix) {
    // A drive or a share: the folder is replaced.
    out = std::string(path.substr(0, pathRoot));
    keep = out.size();
  } else if (pathRoot > 0) {
    // A root without a drive keeps the folder's drive.
    out = std::string(base.substr(0, win32::rootLength(base)));
    if (out.empty() || !isSeparator(out.back())) out += '\\';
    keep = out.size();
  } else {
    out = std::string(base);
    keep = win32::rootLength(base);
  }
  for (auto& c : out) {
    if (c == '/') c = '\\';
  }
  std::size_t pos = pathRoot;
  while (pos < path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      while (out.size() > keep && isSeparator(out.back())) out.pop_back();
      while (out.size() > keep && !isSeparator(out.back())) out.pop_back();
      while (out.size() > keep && isSeparator(out.back())) out.pop_back();
      continue;
    }
    if (!out.empty() && !isSeparator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += part;
  }
  return out;
}

bool isWithin(std::string_view target, std::string_view folder) {
  const std::size_t tRoot = win32::rootLength(target), fRoot = win32::rootLength(folder);
  const auto sameRoot = [](std::string_view a, std::string_view b) {
    while (!a.empty() && isSeparator(a.back())) a.remove_suffix(1);
    while (!b.empty() && isSeparator(b.back())) b.remove_suffix(1);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (isSeparator(a[i]) ? !isSeparator(b[i]) : a[i] != b[i]) return false;
    }
    return true;
  };
  if (!sameRoot(target.substr(0, tRoot), folder.substr(0, fRoot))) return false;
  // Then name by name, whole components only.
  std::size_t t = tRoot, f = fRoot;
  for (;;) {
    while (f < folder.size() && isSeparator(folder[f])) ++f;
    while (t < target.size() && isSeparator(target[t])) ++t;
    if (f == folder.size()) return true;
    if (t == target.size()) return false;
    std::size_t fe = f, te = t;
    while (fe < folder.size() && !isSeparator(folder[fe])) ++fe;
    while (te < target.size() && !isSeparator(target[te])) ++te;
    if (folder.substr(f, fe - f) != target.substr(t, te - t)) return false;
    f = fe;
    t = te;
  }
}

namespace {

// Volume and index of an open object, to tell whether two names lead to it.
std::optional<std::pair<DWORD, std::uint64_t>> identityOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The system's name for the open `h`, when it leads back to the same object.
std::optional<std::wstring> finalName(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  // Some systems drop a last "." or " " of a name here (Wine does).
  Handle again = openForQuery(buf);
  const auto mine = identityOf(h);
  if (!again || !mine || identityOf(again.get()) != mine) return std::nullopt;
  return buf;
}

}  // namespace

Result<std::string> canonicalPath(const std::string& path) {
  using R = Result<std::string>;
  if (path.empty()) return R::fail(ErrorCode::Io, errorText(ERROR_FILE_NOT_FOUND));
  if (hasNul(path)) return R::fail(ErrorCode::Io, errorText(ERROR_INVALID_NAME));
  const std::wstring opened = widePath(path);
  Handle h = openForQuery(opened);
  if (!h) return R::fail(ErrorCode::Io, lastError());
  if (auto name = finalName(h.get())) return R::ok(toUtf8(*name));
  // Some drivers (RAM disks) cannot name a handle: the path that opened it
  // then stands for it, made absolute.
  std::wstring full(opened.size() + MAX_PATH, L'\0');
  const DWORD m = ::GetFullPathNameW(opened.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (m == 0 || m >= full.size()) return R::fail(ErrorCode::Io, lastError());
  full.resize(m);
  return R::ok(toUtf8(longForm(std::move(full))));
}

bool isDirectory(const std::string& path) { return !hasNul(path) && !path.empty() && folderAt(widePath(path)); }

struct Directory::Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // `data` holds an entry not yet handed out
  std::wstring folder;   // with a trailing separator

  ~Listing() {
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
};

Result<Directory> Directory::open(const std::string& path) {
  using R = Result<Directory>;
  if (hasNul(path)) return R::fail(ErrorCode::Io, errorText(ERROR_INVALID_NAME));
  auto listing = std::make_unique<Listing>();
  listing->folder = widePath(path);
  if (listing->folder.empty() || !isSep(listing->folder.back())) listing->folder += L'\\';

  Handle self = openForQuery(listing->folder);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!self || !::GetFileInformationByHandle(self.get(), &info)) return R::fail(ErrorCode::Io, lastError());
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return R::fail(ErrorCode::Io, errorText(ERROR_DIRECTORY));

  const std::wstring pattern = listing->folder + L"*";
  listing->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
  if (listing->find == INVALID_HANDLE_VALUE) {
    // A drive root can be truly empty; anything else is an error.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return R::fail(ErrorCode::Io, lastError());
  } else {
    listing->pending = true;
  }
  Directory d;
  d.listing_ = std::move(listing);
  d.id_ = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return R::ok(std::move(d));
}

Directory::Directory(Directory&& other) noexcept
    : listing_(std::move(other.listing_)), nameUtf8_(std::move(other.nameUtf8_)), id_(other.id_), name_(nameUtf8_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    listing_ = std::move(other.listing_);
    nameUtf8_ = std::move(other.nameUtf8_);
    id_ = other.id_;
    name_ = nameUtf8_;
  }
  return *this;
}

Directory::~Directory() = default;

Result<bool> Directory::next() {
  Listing& l = *listing_;
  for (;;) {
    if (!l.pending) {
      if (l.find == INVALID_HANDLE_VALUE) return Result<bool>::ok(false);
      if (!::FindNextFileW(l.find, &l.data)) {
        if (::GetLastError() == ERROR_NO_MORE_FILES) return Result<bool>::ok(false);
        return Result<bool>::fail(ErrorCode::Io, lastError());
      }
    }
    l.pending = false;
    const wchar_t* n = l.data.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    nameUtf8_ = toUtf8(n);
    name_ = nameUtf8_;
    return Result<bool>::ok(true);
  }
}

bool Directory::isDirectory() const {
  const DWORD attributes = listing_->data.dwFileAttributes;
  // Links and junctions report themselves; ask about what they lead to.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return folderAt(listing_->folder + listing_->data.cFileName);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Directory::Kind Directory::kind() const {
  const DWORD attributes = listing_->data.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
}

Result<void> readFile(const std::string& path, std::string& out, FileStamp* stamp, std::uint64_t limit) {
  if (hasNul(path)) return sysFail(ERROR_INVALID_NAME);
  Handle file(::CreateFileW(widePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return sysFail(::GetLastError());
  // Pipes and devices are not read from: they could hang the host.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return sysFail(ERROR_INVALID_FUNCTION);
  if (stamp) {
    auto s = stampOf(file.get());
    if (!s) return sysFail(::GetLastError());
    *stamp = *s;
  }
  out.clear();
  LARGE_INTEGER size{};
  const bool sized = ::GetFileSizeEx(file.get(), &size);
  if (sized && static_cast<std::uint64_t>(size.QuadPart) > limit) {
    return Result<void>::fail(ErrorCode::TooLarge, errorText(ERROR_FILE_TOO_LARGE));
  }
  bool over = false;
  try {
    if (sized && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
    const bool read = readAll(file.get(), [&](const char* p, DWORD n) {
      if (out.size() + n > limit) over = true;  // it grew meanwhile
      if (!over) out.append(p, n);
    });
    if (!read) return sysFail(::GetLastError());
  } catch (const std::bad_alloc&) {
    out = std::string();
    return sysFail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (over) return Result<void>::fail(ErrorCode::TooLarge, errorText(ERROR_FILE_TOO_LARGE));
  return Result<void>::ok();
}

HeldFolder::HeldFolder(const std::string& path) : path_(path) {
  if (path_.empty() || !isSeparator(path_.back())) path_ += '/';
}

HeldFolder::~HeldFolder() = default;

bool ReadBuffer::load(const HeldFolder& folder, const char* relative) {
  joined_.assign(folder.path()).append(relative);
  return load(joined_.c_str());
}

bool ReadBuffer::load(const char* path) {
  size_ = 0;
  tooLarge_ = false;
  Handle file(::CreateFileW(widePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return false;
  if (static_cast<std::uint64_t>(size.QuadPart) > kDocumentSizeLimit) {
    tooLarge_ = true;
    return false;
  }
  // One byte of slack lets a single read see the end of an unchanged file.
  std::size_t want = static_cast<std::size_t>(size.QuadPart) + 1;
  for (;;) {
    if (want > capacity_) {
      if (want > kDocumentSizeLimit + 1) {  // it grew meanwhile
        tooLarge_ = true;
        return false;
      }
      std::unique_ptr<char[]> bigger(new (std::nothrow) char[want]);
      if (!bigger) return false;
      if (size_) std::memcpy(bigger.get(), data_.get(), size_);
      data_ = std::move(bigger);
      capacity_ = want;
    }
    DWORD got = 0;
    const DWORD room = static_cast<DWORD>(std::min<std::size_t>(capacity_ - size_, 1u << 30));
    if (!::ReadFile(file.get(), data_.get() + size_, room, &got, nullptr)) return false;
    if (got == 0) return true;
    size_ += got;
    if (size_ > kDocumentSizeLimit) {  // it grew meanwhile
      tooLarge_ = true;
      return false;
    }
    if (size_ == capacity_) want = capacity_ * 2;  // the file grew meanwhile
  }
}

namespace {

// Whether a failed replace may have taken the target away itself.
bool failedPartWay(DWORD err) {
  return err == ERROR_UNABLE_TO_MOVE_REPLACEMENT || err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

// Puts `replacement` in place of `target`, the old content left at `backup`.
// A replace that fails part way can leave the target missing: the old
// content then goes back, or else the new one, so that the document is
// never gone. A target another program deleted is not made again. Answers
// 0 or the replace's error.
DWORD swapIn(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
  const DWORD err = win32::replaceFileCall(target.c_str(), replacement.c_str(), backup.c_str());
  if (err == 0 || exists(target)) return err;
  const bool oldKept = exists(backup);
  if (oldKept && ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return err;
  if (oldKept || failedPartWay(err)) ::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  return err;
}

// Rewrites the open `file` to hold `content`. A failure puts `before` back.
// Answers 0, or the error with `restored` telling whether `before` is back.
DWORD rewrite(HANDLE file, std::string_view content, std::string_view before, bool& restored) {
  const auto fill = [file](std::string_view bytes) -> DWORD {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ::GetLastError();
    if (!writeAll(file, bytes)) return ::GetLastError() ? ::GetLastError() : DWORD{ERROR_WRITE_FAULT};
    if (!::SetEndOfFile(file) || !::FlushFileBuffers(file)) return ::GetLastError();
    return 0;
  };
  const DWORD err = fill(content);
  restored = err == 0 || fill(before) == 0;
  return err;
}

// The safe write in place: the old content first goes to a recovery copy
// beside the target, flushed, so that a failure half way never leaves a
// cut-off document as the only copy; the copy goes once the new content is
// on the disk, or the old one is back.
Result<void> writeInPlace(const std::string& target, const std::wstring& wideTarget, std::string_view content,
                          ReplaceGuard* guard) {
  Handle file(::CreateFileW(wideTarget.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return sysFail(::GetLastError());
  std::string before;
  if (!readAll(file.get(), [&](const char* p, DWORD n) { before.append(p, n); })) return sysFail(::GetLastError());
  const std::wstring keep = besideName(wideTarget, L".vesk-old-");
  if (auto r = writeNewFile(keep, before); !r) return r;
  DeleteOnExit dropKeep(keep);
  if (guard && guard->stillCurrent && !guard->stillCurrent(target)) {
    guard->refused = true;
    return Result<void>::fail(ErrorCode::Io, "refused");
  }
  bool restored = false;
  if (const DWORD err = rewrite(file.get(), content, before, restored)) {
    if (!restored) dropKeep.release();
    return sysFail(err);
  }
  return Result<void>::ok();
}

}  // namespace

Result<void> replaceFileContent(const std::string& target, std::string_view content, ReplaceGuard* guard) {
  const std::wstring wideTarget = widePath(target);
  {
    // Proves the target writable without changing it: read-only, locked
    // files and folders fail here as a plain overwrite would.
    Handle probe(::CreateFileW(wideTarget.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) return sysFail(::GetLastError());
    if (::GetFileType(probe.get()) != FILE_TYPE_DISK) return sysFail(ERROR_INVALID_FUNCTION);
  }
  auto refuse = [guard] {
    guard->refused = true;
    return Result<void>::fail(ErrorCode::Io, "refused");
  };
  const bool guarded = guard && guard->stillCurrent;
  // A stale save writes nothing at all.
  if (guarded && !guard->stillCurrent(target)) return refuse();

  const std::wstring temp = besideName(wideTarget, L".vesk-save-");
  if (auto r = writeNewFile(temp, content); !r) return r;
  DeleteOnExit cleanup(temp);
  // The old content always gets a name of our own: a replace that fails
  // part way may leave it under a name nobody knows otherwise.
  const std::wstring old = besideName(wideTarget, L".vesk-old-");
  DeleteOnExit dropOld(old);
  // Keeps the target's attributes and security; fails without creating
  // anything if the target was deleted meanwhile.
  if (const DWORD err = swapIn(wideTarget, temp, old)) {
    if (!exists(wideTarget)) {
      // Nothing could be put back: every copy that may be the only one
      // stays. The target may also just have been deleted by another
      // program; then only our new file is left, and it goes.
      if (exists(old)) dropOld.release();
      if (exists(old) || failedPartWay(err)) cleanup.release();
      return sysFail(err);
    }
    // A program holding the file without letting it be replaced (no
    // delete sharing) still lets it be written in place.
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_UNABLE_TO_REMOVE_REPLACED) return sysFail(err);
    if (auto r = writeInPlace(target, wideTarget, content, guard); !r) return r;
  } else {
    cleanup.release();
    if (guarded && !guard->stillCurrent(toUtf8(old))) {
      // Another program got in between the first look and the swap: its
      // content goes back in place, ours is dropped.
      const std::wstring ours = besideName(wideTarget, L".vesk-save-");
      if (const DWORD failed = swapIn(wideTarget, old, ours)) {
        if (exists(old)) dropOld.release();  // the old name still holds their content: keep it
        if (exists(wideTarget)) ::DeleteFileW(ours.c_str());
        return sysFail(failed);
      }
      ::DeleteFileW(ours.c_str());
      dropOld.release();
      return refuse();
    }
  }
  if (guard) {
    // Taken from the target itself, so that a later read gives the same token.
    Handle now = openForQuery(wideTarget);
    auto s = now ? stampOf(now.get()) : std::nullopt;
    if (s) guard->written = *s;
  }
  return Result<void>::ok();
}

Result<std::string> stateHome() {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  std::wstring path = raw ? raw : L"";
  ::CoTaskMemFree(raw);
  if (FAILED(hr) || path.empty()) return Result<std::string>::fail(ErrorCode::Io, errorText(static_cast<int>(hr)));
  return Result<std::string>::ok(toUtf8(path));
}

Result<void> ensurePrivateFolder(const std::string& path) {
  // Below the user's own profile the inherited rights already keep others out.
  return createFolders(path);
}

Result<void> writeFileAtomically(const std::string& path, std::string_view content, unsigned /*mode*/) {
  if (hasNul(path)) return sysFail(ERROR_INVALID_NAME);
  const std::wstring wide = widePath(path);
  const std::wstring temp = besideName(wide, L".vesk-");
  if (auto r = writeNewFile(temp, content); !r) return r;
  DeleteOnExit cleanup(temp);
  if (!::MoveFileExW(temp.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return sysFail(::GetLastError());
  }
  cleanup.release();
  return Result<void>::ok();
}

Result<void> moveReplacing(const std::string& from, const std::string& to) {
  if (hasNul(from) || hasNul(to)) return sysFail(ERROR_INVALID_NAME);
  if (!::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return sysFail(::GetLastError());
  }
  return Result<void>::ok();
}

Result<void> removeFile(const std::string& path) {
  if (hasNul(path)) return sysFail(ERROR_INVALID_NAME);
  if (!::DeleteFileW(widePath(path).c_str())) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return sysFail(err);
  }
  return Result<void>::ok();
}

bool isRegularFile(const std::string& path) {
  if (hasNul(path) || path.empty()) return false;
  Handle h = openForQuery(widePath(path));
  BY_HANDLE_FILE_INFORMATION info{};
  return h && ::GetFileType(h.get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h.get(), &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isSpecialFile(const std::string& path) {
  if (hasNul(path) || path.empty()) return false;
  Handle h = openForQuery(widePath(path));
  return h && ::GetFileType(h.get()) != FILE_TYPE_DISK;
}

Result<void> createFolders(const std::string& path) {
  if (hasNul(path)) return sysFail(ERROR_INVALID_NAME);
  const std::wstring wide = widePath(path);
  const std::string asMade = toUtf8(wide);
  const std::size_t rootBytes = win32::rootLength(asMade);
  const std::size_t root = rootBytes == 0 ? 0 : toWide(std::string_view(asMade).substr(0, rootBytes)).size();
  // Each folder on the way, from the root down.
  for (std::size_t i = root; i <= wide.size(); ++i) {
    if (i < wide.size() && !isSep(wide[i])) continue;
    if (i == root || isSep(wide[i - 1])) continue;
    const std::wstring part = wide.substr(0, i);
    if (!::CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) return sysFail(err);
      // A drive root or a share answers "access denied"; a file in the way fails below.
      if (!folderAt(part)) return sysFail(err == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : err);
    }
  }
  return Result<void>::ok();
}

Result<bool> createFileExclusive(const std::string& path) {
  if (hasNul(path)) return Result<bool>::fail(ErrorCode::Io, errorText(ERROR_INVALID_NAME));
  // CREATE_NEW fails on any name already taken, a link included, and never
  // follows one.
  Handle file(
      ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return Result<bool>::ok(false);
    return Result<bool>::fail(ErrorCode::Io, errorText(static_cast<int>(err)));
  }
  if (const DWORD err = file.close()) return Result<bool>::fail(ErrorCode::Io, errorText(static_cast<int>(err)));
  return Result<bool>::ok(true);
}

Result<bool> renameNoReplace(const std::string& from, const std::string& to) {
  using R = Result<bool>;
  if (hasNul(from) || hasNul(to)) return R::fail(ErrorCode::Io, errorText(ERROR_INVALID_NAME));
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return R::ok(true);
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return R::ok(false);
  return R::fail(ErrorCode::Io, errorText(static_cast<int>(err)));
}

Result<void> moveToTrash(const std::string& path) {
  if (hasNul(path)) return sysFail(ERROR_INVALID_NAME);
  const std::wstring wide = widePath(path);
  if (!exists(wide)) return sysFail(::GetLastError());
  // Only fixed disks keep a recycle bin; on other volumes the shell would
  // delete the file for good.
  std::wstring volume(wide.size() + 1, L'\0');
  if (!::GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return sysFail(::GetLastError());
  }
  volume.resize(std::wcslen(volume.c_str()));
  // Asked as "C:\", the form every system knows.
  const std::wstring root = toWide(win32::displayPath(toUtf8(volume)));
  if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) return sysFail(ERROR_NOT_SUPPORTED);
  // The shell takes neither the long form nor a single terminator.
  std::wstring from = toWide(win32::displayPath(toUtf8(wide)));
  from.append(2, L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // FOF_ALLOWUNDO recycles; where the bin cannot take the file the shell
  // asks before deleting it for good (FOF_WANTNUKEWARNING) instead of
  // doing so silently.
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
  if (const int err = ::SHFileOperationW(&op)) return sysFail(static_cast<DWORD>(err));
  if (op.fAnyOperationsAborted) return sysFail(ERROR_CANCELLED);
  if (exists(wide)) return sysFail(ERROR_ACCESS_DENIED);
  return Result<void>::ok();
}

Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Result<std::string>::fail(ErrorCode::Io, lastError());
    if (n < buf.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buf.resize(n);
      return Result<std::string>::ok(toUtf8(buf));
    }
    buf.resize(buf.size() * 2);
  }
}

Result<void> registerMarkdownHandler(const std::string& exePath, std::string_view /*iconSvg*/) {
  // The executable carries its own icon; the rows point at it.
  const auto rows = win32::associationRows(toWide(exePath));
  OpenKeys keys;
  for (const auto& row : rows.rows) {
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, row.key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                       nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return sysFail(static_cast<DWORD>(status));
    keys.add(key);
    const auto bytes = static_cast<DWORD>((row.data.size() + 1) * sizeof(wchar_t));
    status = ::RegSetValueExW(key, row.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(row.data.c_str()), bytes);
    if (status != ERROR_SUCCESS) return sysFail(static_cast<DWORD>(status));
  }
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return Result<void>::ok();
}

}  // namespace vesk::platform
