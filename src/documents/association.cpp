#include "documents/association.hpp"

#include "documents/icon_svg.hpp"
#include "documents/text.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

Result<std::string> registerMarkdownAssociation() {
  using R = Result<std::string>;
  auto exe = platform::executablePath();
  if (!exe) return R::fail("拿不到程序自身路径：" + exe.error());
  if (auto r = platform::registerMarkdownHandler(*exe, kIconSvg); !r) return R::fail("写注册表失败：" + r.error());
  return R::ok(text::toUtf8Lossy(*exe));
}

}  // namespace vesk::documents
