// The command channel: one dispatcher, name + JSON arguments -> JSON value or
// one error string. Nothing here throws to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "state.hpp"

namespace vesk {

using Json = nlohmann::ordered_json;  // keys keep the order they are written in

// The one answer of a command: a JSON value or an error string.
struct Reply {
  bool ok = true;
  Json value;
  std::string error;

  static Reply of(Json v) { return {true, std::move(v), {}}; }
  static Reply fail(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Host-supplied parameters: never taken from the page.
struct HostContext {
  vesk_lib::PendingFile& pending;
  vesk_lib::DirtyFlag& dirty;
  shell::Window* window = nullptr;  // null when running headless
  vesk_lib::OpenFolder openFolder{};  // whose pictures the page may show
};

// Extracts page arguments in parameter order; the first failure sticks and
// later reads return defaults, so a handler checks once before acting.
class Args {
 public:
  Args(const Json& object, std::string_view command) : obj_(object), command_(command) {}

  std::string str(std::string_view key);
  bool boolean(std::string_view key);
  std::uint32_t u32(std::string_view key);
  // Any JSON value, for structured options; null when absent.
  const Json& any(std::string_view key);

  explicit operator bool() const { return error_.empty(); }
  Reply failure() const { return Reply::fail(error_); }

 private:
  const Json* find(std::string_view key);
  void typeError(std::string_view key, std::string_view expected, const Json& got);

  const Json& obj_;
  std::string command_;
  std::string error_;
};

class Dispatcher {
 public:
  using Handler = std::function<Reply(Args&, HostContext&)>;

  void add(std::string name, Handler handler);
  bool has(std::string_view name) const;

  // Runs one command to completion. Always answers, never throws.
  Reply call(std::string_view name, const Json& args, HostContext& host) const noexcept;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// The program's full table: state commands, shell facilities and the
// document service.
Dispatcher makeDispatcher();

// Only "http://", "https://", "mailto:" and "tel:" URLs may leave the page.
bool isOpenableUrl(std::string_view url);

// Registered by the document service glue (document_commands.cpp).
void addDocumentCommands(Dispatcher& d);

}  // namespace vesk
