#include <nlohmann/json.hpp>

#include "documents/version.hpp"
#include "platform/platform.hpp"
#include "watch.hpp"

namespace vesk::watch {

std::optional<std::string> documentNews(const std::string& target, const std::string& path,
                                        std::optional<std::string>& known) {
  std::optional<std::string> now;
  if (auto v = documents::currentVersion(target)) {
    now = std::move(*v);
  } else if (platform::canonicalPath(target)) {
    return std::nullopt;  // there but unreadable for a moment (another program writing it)
  }
  if (now == known) return std::nullopt;  // our own save, or a change undone
  known = now;
  const nlohmann::json payload = {{"path", path}, {"version", now ? nlohmann::json(*now) : nlohmann::json(nullptr)}};
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vesk::watch
