#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "errors.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

TEST(ErrorTexts, EveryCodeHasItsOwnText) {
  std::set<std::string> seen;
  for (int i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const std::string text = errors::message({code, "<detail>"});
    // Only these are the detail alone: a system text, a decoder's message, a
    // request that is no command call.
    if (code == ErrorCode::Io || code == ErrorCode::InvalidArguments || code == ErrorCode::BadRequest) {
      EXPECT_EQ(text, "<detail>") << i;
      continue;
    }
    EXPECT_NE(text, "<detail>") << "code " << i << " has no text";
    EXPECT_TRUE(seen.insert(text).second) << "code " << i << " repeats another's text: " << text;
  }
  // A detail in the middle, not only at the end.
  EXPECT_EQ(errors::message({ErrorCode::UnknownCommand, "x"}), "Command x not found");
}

// Failures met on the way to the disk come out as the page has always read
// them: the table's text with the system's detail.
TEST(ErrorTexts, ServiceFailuresOnTheChannel) {
  TempDir d;
  d.write("notes/block", "a file where a folder would go");
  d.write("notes/a.md", "A");
  const std::string notes = d / "notes";
  const std::string notADir = "Not a directory (os error 20)";
  EXPECT_EQ(answer(call("create_md_file", {{"folder", notes}, {"path", "block/new"}})), "建不了文档：" + notADir);
  EXPECT_EQ(answer(call("rename_md_file", {{"folder", notes}, {"from", "a.md"}, {"to", "block/b"}})),
            "改不了名：" + notADir);
  EXPECT_EQ(answer(call("read_md_file", {{"folder", notes}, {"path", "gone.md"}})), "文件不存在：gone.md");
  EXPECT_EQ(answer(call("set_open_folder", {{"folder", d / "notes/a.md"}})), "文件夹打不开：" + notADir);
  EXPECT_EQ(answer(call("plugin_open_url", {{"url", "https://example.org"}})), "打不开地址：no window in this process");
  EXPECT_EQ(answer(call("nope", Json::object())), "Command nope not found");
  EXPECT_TRUE(fs::exists(d / "notes/a.md"));
}

TEST(ErrorTexts, DraftDropFailureNamesTheStep) {
  TempDir state;
  state.write("vesk/drafts", "a file where the drafts folder would go");
  ::setenv("XDG_STATE_HOME", state.str().c_str(), 1);
  const std::string got = answer(call("drop_draft", {{"folder", "/notes"}, {"path", "a.md"}}));
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(got, "草稿删不掉：Not a directory (os error 20)");
}

}  // namespace
}  // namespace vesk::test
