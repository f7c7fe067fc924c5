/*
 * Checks the route that serves picture files from the folder announced through set_open_folder.
 * The test sets the folder through a dispatcher and a HostContext, builds addresses under
 * /@folder/<token>/ from the token that call returns, and compares the status, content type and
 * body that serveFolderImage gives against host.openFolder. Refused paths come back as 404 with an
 * empty type and body, while paths off the route get no answer at all.
 */
#include <gtest/gtest.h>

#include "assets.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

// What the route answers, as "status type body".
std::string served(const std::string& requestPath, const vesk::OpenFolder& open) {
  auto r = serveFolderImage(requestPath, open);
  // An empty result means the path is not on the route at all, which tells it apart from a 404.
  if (!r) return "not on the route";
  return std::to_string(r->status) + " " + r->contentType + " " + r->body;
}

TEST(FolderImages, ServesPicturesOfTheAnnouncedFolderOnly) {
  TempDir d;
  d.write("notes/pics/a.png", "PNG");
  d.write("notes/pics/B.JPG", "JPG");
  d.write("notes/pics/s.svg", "<svg/>");
  d.write("notes/pics/i.ico", "ICO");
  d.write("notes/子 目录/c.webp", "WEBP");
  d.write("notes/pics/note.txt", "text");
  d.write("notes/doc.md", "# doc");
  d.write("outside.png", "OUT");
  d.write("other/a.png", "OTHER");
  fs::create_symlink(d / "outside.png", d / "notes/escape.png");
  fs::create_symlink("doc.md", d / "notes/fake.png");
  fs::create_symlink("pics/a.png", d / "notes/inner.png");

  vesk::PendingFile pending;
  vesk::DirtyFlag dirty;
  HostContext host{pending, dirty, nullptr};
  const Dispatcher dispatcher = makeDispatcher();
  const Reply set = dispatcher.call("set_open_folder", {{"folder", d / "notes/./"}}, host);
  ASSERT_TRUE(set.ok) << set.error;
  // The value set_open_folder returns is the token that names this folder in addresses.
  const std::string route = "/@folder/" + set.value.get<std::string>() + "/";

  struct Case {
    std::string path, expected;
  };
  // The type follows the extension whatever its case, the non-ASCII folder name with a space
  // arrives percent-encoded, and encoded dots or slashes, links leading out and a .png link to a
  // document all get 404.
  const Case cases[] = {
      {"pics/a.png", "200 image/png PNG"},
      {"pics/B.JPG", "200 image/jpeg JPG"},
      {"pics/s.svg", "200 image/svg+xml <svg/>"},
      {"pics/i.ico", "200 image/x-icon ICO"},
      {"%E5%AD%90%20%E7%9B%AE%E5%BD%95/c.webp", "200 image/webp WEBP"},
      {"inner.png", "200 image/png PNG"},
      {"pics/../pics/a.png", "200 image/png PNG"},
      {"pics/note.txt", "404  "},
      {"doc.md", "404  "},
      {"fake.png", "404  "},  // a picture's name, a document's bytes
      {"pics/missing.png", "404  "},
      {"../outside.png", "404  "},
      {"%2E%2E/outside.png", "404  "},
      {"..%2Foutside.png", "404  "},
      {"escape.png", "404  "},
      {"%2F" + d.str().substr(1) + "/outside.png", "404  "},
      {"", "404  "},
  };
  for (const auto& c : cases) EXPECT_EQ(served(route + c.path, host.openFolder), c.expected) << c.path;

  // A token other than the current one, or no token, gets 404.
  EXPECT_EQ(served("/@folder/999/pics/a.png", host.openFolder), "404  ");
  EXPECT_EQ(served("/@folder/", host.openFolder), "404  ");
  EXPECT_EQ(served("/index.html", host.openFolder), "not on the route");
  EXPECT_EQ(served("/pics/a.png", host.openFolder), "not on the route");

  // Another folder: the old addresses stop working.
  const Reply other = dispatcher.call("set_open_folder", {{"folder", d / "other"}}, host);
  ASSERT_TRUE(other.ok);
  // Announcing another folder stops the old token from serving.
  EXPECT_EQ(served(route + "pics/a.png", host.openFolder), "404  ");
  EXPECT_EQ(served("/@folder/" + other.value.get<std::string>() + "/a.png", host.openFolder), "200 image/png OTHER");

  // A folder that cannot be opened forgets the previous one.
  EXPECT_EQ(answer(dispatcher.call("set_open_folder", {{"folder", d / "missing"}}, host)),
            "文件夹打不开：No such file or directory (os error 2)");
  EXPECT_EQ(answer(dispatcher.call("set_open_folder", {{"folder", d / "notes/doc.md"}}, host)),
            "文件夹打不开：Not a directory (os error 20)");
  // After the two failed calls the last good token no longer serves, so a failed set_open_folder
  // clears the open folder.
  EXPECT_EQ(served("/@folder/" + other.value.get<std::string>() + "/a.png", host.openFolder), "404  ");
}

}  // namespace
}  // namespace vesk::test
