#include "startup.hpp"

#include "documents/text.hpp"

namespace vesk {

bool isMarkdownArgument(std::string_view arg) {
  const std::string lower = text::lowerFull(arg);
  return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, ".md") == 0;
}

std::optional<std::string> startupFile(std::span<const std::string> argsAfterProgram) {
  if (argsAfterProgram.empty() || !isMarkdownArgument(argsAfterProgram.front())) return std::nullopt;
  return argsAfterProgram.front();
}

void handOff(std::span<const std::string> argv, vesk_lib::PendingFile& pending,
             const std::function<void(const std::string&)>& emitOpen) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (!isMarkdownArgument(argv[i])) continue;
    pending.replace(argv[i]);
    emitOpen(argv[i]);
  }
}

}  // namespace vesk
