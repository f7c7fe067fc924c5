// Fuzzes the confinement check with "folder"/"path" pairs over a fixture tree
// full of links. Oracle: every success names an existing object whose
// canonical path is the answer and lies, by whole components, inside the
// canonical folder; every failure is one of the check's messages.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "documents/confined.hpp"

namespace fs = std::filesystem;

namespace {

fs::path root;  // the fixture, e.g. /tmp/vesk-fuzz-XXXXXX
std::vector<std::string> folders;
// Outcomes, printed at the end to show the oracle was exercised.
unsigned long long passed = 0, refused = 0, missing = 0, badFolder = 0;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

void buildFixture() {
  std::string tmpl = (fs::temp_directory_path() / "vesk-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  root = tmpl;
  const fs::path n = root / "notes";
  touch(n / "a.md");
  touch(n / "sub/b.md");
  touch(n / "sub/deep/c.md");
  touch(n / "笔记/d.md");
  touch(root / "notes2/sibling.md");
  touch(root / "outside.md");
  fs::create_symlink(root / "outside.md", n / "escape.md");
  fs::create_symlink("../outside.md", n / "sub/rel-escape.md");
  fs::create_symlink("sub/b.md", n / "inner.md");
  fs::create_directory_symlink(root / "notes2", n / "escdir");
  fs::create_directory_symlink("..", n / "sub/up");
  fs::create_directory_symlink("../..", n / "sub/deep/upup");
  fs::create_directory_symlink(".", n / "self");
  fs::create_symlink("missing", n / "dangling.md");
  fs::create_symlink("loop2", n / "loop1");
  fs::create_symlink("loop1", n / "loop2");
  fs::create_directory_symlink(n, root / "notes-link");
  fs::create_directory_symlink("/", n / "rootlink");
  folders = {n.string(),
             n.string() + "/",
             (n / "sub").string(),
             (root / "notes-link").string(),
             (n / "sub/up").string(),
             (root / "notes2").string(),
             (n / "self/sub").string(),
             root.string()};
}

void cleanup() {
  std::fprintf(stderr, "confine outcomes: inside %llu, out of bounds %llu, missing %llu, folder %llu\n", passed,
               refused, missing, badFolder);
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Inside by whole components, computed independently of the code under test.
bool inside(const fs::path& target, const fs::path& folder) {
  auto t = target.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++t) {
    if (f->empty()) continue;  // a trailing separator
    if (t == target.end() || *t != *f) return false;
  }
  return true;
}

bool isCheckFailure(const vesk::Error& e, const std::string& path) {
  using vesk::ErrorCode;
  return e.code == ErrorCode::FolderUnopenable || (e.code == ErrorCode::NotFound && e.detail == path) ||
         e.code == ErrorCode::ReadOutsideFolder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  buildFixture();
  std::atexit(cleanup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: a fixture folder, or (high bit set) a folder spelled by the
  // input itself up to the first 0x01 byte. The rest is the path.
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string folder;
  if (data[0] & 0x80) {
    const auto cut = input.find('\x01');
    if (cut == std::string::npos) return 0;
    folder = root.string() + "/" + input.substr(0, cut);
    input.erase(0, cut + 1);
  } else {
    folder = folders[data[0] % folders.size()];
  }
  const std::string& path = input;

  const auto r = vesk::documents::confine(folder, path, vesk::documents::Access::Read);
  if (!r) {
    if (!isCheckFailure(r.error(), path)) {
      std::fprintf(stderr, "unexpected failure %d [%s]\n", static_cast<int>(r.code()), r.detail().c_str());
      std::abort();
    }
    using vesk::ErrorCode;
    (r.code() == ErrorCode::ReadOutsideFolder  ? refused
     : r.code() == ErrorCode::FolderUnopenable ? badFolder
                                               : missing)++;
    return 0;
  }
  ++passed;
  std::error_code ec;
  const fs::path target = *r;
  const fs::path canonicalFolder = fs::canonical(folder, ec);
  if (ec || !fs::exists(target, ec) || fs::canonical(target, ec) != target || !inside(target, canonicalFolder)) {
    std::fprintf(stderr, "escape: folder [%s] path [%s] -> [%s]\n", folder.c_str(), path.c_str(), r->c_str());
    std::abort();
  }
  return 0;
}
