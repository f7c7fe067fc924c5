// Fuzzes the command channel: requests go through the program's real
// dispatcher, as from the page, over a temporary folder that holds links
// (out of the folder, a loop, a web of folder links) and 1 TB sparse files.
// An input is either a JSON request ({"cmd": ..., "args": ...}) or, when it
// is not JSON, a command picked by its first byte with the rest of the bytes
// (any bytes, invalid UTF-8 included) as every string argument. The third
// byte picks the host: vesk-cmd's (folder pinned to the open one) or a
// window's (folder as given: the host itself must refuse other folders).
// The pseudo command "picture" asks the picture route for the path.
// Oracle: no crash or sanitizer report; every call answered exactly once,
// with a value or a non-empty error, and the answer serialises; nothing
// outside the open folder changes.
#include <dirent.h>
#include <unistd.h>

#include <new>
#include <optional>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../tests/cpp/dispatch.hpp"
#include "assets.hpp"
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
    fs::create_directory_symlink(".", n / "loop");
    // Folder links that double the walk at every level.
    for (int i = 0; i < 8; ++i) {
      const fs::path level = n / "web" / ("L" + std::to_string(i));
      fs::create_directories(level);
      fs::create_directory_symlink("../L" + std::to_string(i + 1), level / "x");
      fs::create_directory_symlink("../L" + std::to_string(i + 1), level / "y");
    }
    put(n / "web/L8/deep.md", "needle deep");
    put(n / "pics/a.png", "PNG");
    fs::create_symlink(x.root / "outside.md", n / "pics/out.png");
    // Sparse: a terabyte on paper, nothing on disk.
    for (const fs::path& huge : {n / "huge.md", n / "pics/huge.png"}) {
      put(huge, "");
      fs::resize_file(huge, std::uintmax_t{1} << 40);
    }
    x.outside = {{x.root / "outside.md", "outside"}, {x.root / "notes2/sibling.md", "sibling"}};
    x.rootNames = names(x.root);
    // The association writes under the data home: keep it inside the folder.
    ::setenv("XDG_DATA_HOME", (n / ".data").c_str(), 1);
    ::setenv("HOME", n.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (n / ".state").c_str(), 1);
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
  static const std::vector<std::string> list = {
      "list_md_files",  "search_md_files",   "read_md_file",      "write_md_file",      "md_file_version",
      "create_md_file", "rename_md_file",    "trash_md_file",     "set_open_folder",    "watch_md_file",
      "watch_folder",   "save_draft",        "take_drafts",       "drop_draft",         "register_md_association",
      "set_dirty",      "set_caption_color", "take_startup_file", "plugin_dialog_open", "plugin_open_url",
      "picture",        "save_picture",      "find_md_links",     "update_md_links",    "relink_md_text",
      "export_html",    "export_pdf",        "print_document",    "plugin_dialog_save", "dropped_file_paths",
      "no_such_command"};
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
  vesk::Json args = {{"folder", ""}, {"path", rest}, {"query", rest},      {"content", rest},
                     {"url", rest},  {"from", rest}, {"to", rest + ".md"}, {"version", rest}};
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

// A picture as the window's scheme handler serves it: on its reading thread,
// where running out of memory is answered as an error. Such throws are
// counted and reported at exit: a picture should be refused before that.
int picturesTooLarge = 0;

void reportPictures() {
  if (picturesTooLarge) std::fprintf(stderr, "picture reads that ran out of memory: %d\n", picturesTooLarge);
}

void askPicture(const vesk::Json& args, const vesk::OpenFolder& open, const std::string& token) {
  const auto p = args.is_object() ? args.find("path") : args.end();
  const std::string path = p != args.end() && p->is_string() ? p->get<std::string>() : "";
  std::optional<vesk::ServedImage> served;
  try {
    served = vesk::serveFolderImage(std::string(vesk::kFolderImageRoute) + token + "/" + path, open);
  } catch (const std::bad_alloc&) {
    if (picturesTooLarge++ == 0) std::atexit(reportPictures);
    return;
  }
  if (!served || (served->status != 200 && served->status != 404 && served->status != 500)) {
    std::fprintf(stderr, "the picture route answered no status for %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture& f = fixture();
  static vesk::PendingFile pending(std::string("/tmp/x/start.md"));
  static vesk::DirtyFlag dirty;
  static const vesk::Dispatcher dispatcher = vesk::makeDispatcher();
  static vesk::test::WindowHost window;
  static const std::string token = [] {
    const vesk::Reply r = window.call("set_open_folder", {{"folder", fixture().folder}});
    if (!r.ok) std::abort();
    return r.value.get<std::string>();
  }();
  vesk::HostContext headless{pending, dirty, nullptr};

  std::string name;
  vesk::Json args = requestFrom(data, size, name);
  const bool asWindow = size > 2 && (data[2] & 1);
  if (!asWindow) pinFolder(args, f.folder);
  // The page may move the window's host to another folder; it comes back here.
  if (asWindow && name == "set_open_folder") pinFolder(args, f.folder);

  if (name == "picture") {
    askPicture(args, window.context().openFolder, token);
    checkOutside(f);
    return 0;
  }
  int answers = 0;
  const auto count = [&](vesk::Reply r) {
    ++answers;
    if (!r.ok && r.error.empty()) {
      std::fprintf(stderr, "an error without text from %s\n", name.c_str());
      std::abort();
    }
    // What the bridge sends back; must never throw.
    const vesk::Json line = r.ok ? vesk::Json{{"ok", std::move(r.value)}} : vesk::Json{{"err", r.error}};
    (void)line.dump(-1, ' ', false, vesk::Json::error_handler_t::replace);
  };
  if (asWindow) {
    count(window.call(name, args));
  } else {
    dispatcher.call(name, args, headless, count);
  }
  if (answers != 1) {
    std::fprintf(stderr, "%s answered %d times\n", name.c_str(), answers);
    std::abort();
  }
  checkOutside(f);
  return 0;
}
