#include "documents/association.hpp"

#include "documents/icon_svg.hpp"
#include "documents/text.hpp"
#include "platform/platform.hpp"

namespace vesk::documents {

Result<std::string> registerMarkdownAssociation() {
  using R = Result<std::string>;
  auto exe = platform::executablePath();
  if (!exe) return exe.code() == ErrorCode::ProgramGone ? exe : recoded(std::move(exe), ErrorCode::NoProgramPath);
  if (auto r = platform::registerMarkdownHandler(*exe, kIconSvg); !r) {
    return R::fail(ErrorCode::CannotRegister, r.detail());
  }
  return R::ok(text::toUtf8Lossy(*exe));
}

}  // namespace vesk::documents
