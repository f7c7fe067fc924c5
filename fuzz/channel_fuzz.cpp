// Fuzzes the command channel: requests go through the program's real
// dispatcher, as from the page, over a temporary folder. An input is either a
// JSON request ({"cmd": ..., "args": ...}) or, when it is not JSON, a
// command picked by its first byte with the rest of the bytes (any bytes,
// invalid UTF-8 included) as every string argument.
// Oracle: no crash or sanitizer report; every call answered exactly once,
// with a value or a non-empty error, and the answer serialises; nothing
// outside the open folder changes.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "commands.hpp"

namespace fs = std::filesystem;

namespace {

// The open folder lives in `root`; next to it lie things the commands must
// never change.
struct Fixture {
  fs::path root;
  std::string folder;
  std::vector<std::pair<fs::path, std::string>> outside;  // file and its content
  std::set<std::string> rootNames;
};

void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

void removeFixture();

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    std::string tmpl = (fs::temp_directory_path() / "vesk-channel-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    x.root = tmpl;
    const fs::path n = x.root / "notes";
    x.folder = n.string();
    put(n / "a.md", "# A\nneedle line\n");
    put(n / "sub/b.md", "b\r\nNEEDLE\r\n");
    put(n / "笔记/第一章.md", "中文 needle");
    put(n / "gbk.md", "\xC4\xE3\xBA\xC3");
    put(n / "bad\xff.md", "needle in a bad name");
    put(n / ".hidden/c.md", "hidden");
    put(x.root / "outside.md", "outside");
    put(x.root / "notes2/sibling.md", "sibling");
    fs::create_symlink(x.root / "outside.md", n / "escape.md");
    fs::create_directory_symlink(x.root / "notes2", n / "escdir");
    fs::create_symlink("sub/b.md", n / "inner.md");
    x.outside = {{x.root / "outside.md", "outside"}, {x.root / "notes2/sibling.md", "sibling"}};
    x.rootNames = names(x.root);
    // The association writes under the data home: keep it inside the folder.
    ::setenv("XDG_DATA_HOME", (n / ".data").c_str(), 1);
    ::setenv("HOME", n.c_str(), 1);
    std::atexit(removeFixture);
    return x;
  }();
  return f;
}

void removeFixture() {
  std::error_code ec;
  fs::remove_all(fixture().root, ec);
}

const std::vector<std::string>& commandNames() {
  static const std::vector<std::string> list = {"list_md_files",     "search_md_files",         "read_md_file",
                                                "write_md_file",     "register_md_association", "set_dirty",
                                                "set_caption_color", "take_startup_file",       "plugin_dialog_open",
                                                "plugin_open_url",   "no_such_command"};
  return list;
}

// The page always names the open folder; pin "folder" there so that a write
// outside it can only come from a fault of the confinement.
void pinFolder(vesk::Json& args, const std::string& folder) {
  if (!args.is_object()) return;
  auto it = args.find("folder");
  if (it != args.end() && it->is_string()) *it = folder;
}

vesk::Json requestFrom(const std::uint8_t* data, std::size_t size, std::string& name) {
  vesk::Json parsed = vesk::Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto cmd = parsed.find("cmd");
    name = cmd != parsed.end() && cmd->is_string() ? cmd->get<std::string>() : "";
    auto args = parsed.find("args");
    // Moved, not copied: copying a deeply nested value recurses.
    return args != parsed.end() ? vesk::Json(std::move(*args)) : vesk::Json::object();
  }
  if (size == 0) return vesk::Json::object();
  name = commandNames()[data[0] % commandNames().size()];
  // Raw bytes into a JSON string: the reader would refuse invalid UTF-8, the
  // dispatcher must not care.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  vesk::Json args = {{"folder", ""}, {"path", rest}, {"query", rest}, {"content", rest}, {"url", rest}};
  // The second byte chooses the shapes of the non-string arguments.
  const std::uint8_t shape = size > 1 ? data[1] : 0;
  args["dirty"] = (shape & 1) ? vesk::Json(rest) : vesk::Json((shape & 2) != 0);
  args["bg"] = (shape & 4) ? vesk::Json(-static_cast<int>(shape)) : vesk::Json(static_cast<std::uint64_t>(shape) << 28);
  args["fg"] = (shape & 8) ? vesk::Json(0.5 * shape) : vesk::Json(4294967295u);
  args["options"] = (shape & 16) ? vesk::Json{{"filters", {{{"name", rest}, {"extensions", {rest}}}}}}
                                 : vesk::Json{{"directory", (shape & 32) != 0}};
  return args;
}

void checkOutside(const Fixture& f) {
  for (const auto& [path, content] : f.outside) {
    if (slurp(path) != content) {
      std::fprintf(stderr, "changed outside the folder: %s\n", path.c_str());
      std::abort();
    }
  }
  if (names(f.root) != f.rootNames || names(f.root / "notes2") != std::set<std::string>{"sibling.md"}) {
    std::fprintf(stderr, "a file appeared outside the folder\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture& f = fixture();
  static vesk::PendingFile pending(std::string("/tmp/x/start.md"));
  static vesk::DirtyFlag dirty;
  static const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  vesk::HostContext host{pending, dirty, nullptr};

  std::string name;
  vesk::Json args = requestFrom(data, size, name);
  pinFolder(args, f.folder);

  int answers = 0;
  dispatcher.call(name, args, host, [&](vesk::Reply r) {
    ++answers;
    if (!r.ok && r.error.empty()) {
      std::fprintf(stderr, "an error without text from %s\n", name.c_str());
      std::abort();
    }
    // What the bridge sends back; must never throw.
    const vesk::Json line = r.ok ? vesk::Json{{"ok", std::move(r.value)}} : vesk::Json{{"err", r.error}};
    (void)line.dump(-1, ' ', false, vesk::Json::error_handler_t::replace);
  });
  if (answers != 1) {
    std::fprintf(stderr, "%s answered %d times\n", name.c_str(), answers);
    std::abort();
  }
  checkOutside(f);
  return 0;
}
