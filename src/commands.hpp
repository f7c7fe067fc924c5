// The command channel: one dispatcher, name + JSON arguments -> JSON value or
// one error string. Nothing here throws to the caller.
//
// Threading. Requests arrive on the main loop (the window's GTK or Win32 loop,
// vesk-cmd's loop) and every command is started there. Most answer there at
// once. The commands that read many files (list_md_files, search_md_files)
// are registered with addWorker: they run on the small fixed pool in
// workers.hpp, one call of a command at a time and in order, and their answer
// is posted back to the main loop, where it is sent. A worker command sees
// its arguments and a stop token only: no HostContext, no window, no
// GTK/WebKit/Win32 object. What the main loop shares with other threads
// (PendingFile, DirtyFlag, OpenFolder) locks itself. A newer search_md_files
// stops the older one, which still answers once, with
// protocol::kSearchReplaced. Without a pool in the HostContext (vesk-cmd,
// tests), worker commands run in place, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "platform/result.hpp"
#include "shell/shell.hpp"
#include "state.hpp"

namespace vesk {

namespace watch {
class Watches;
}
class Workers;

using Json = nlohmann::ordered_json;  // keys keep the order they are written in

// The one answer of a command: a JSON value or an error string.
// Only allocation can throw in its members' moves, and that ends the program.
struct Reply {  // NOLINT(bugprone-exception-escape)
  bool ok = true;
  Json value;
  std::string error;

  static Reply of(Json v) { return {true, std::move(v), {}}; }
  // The error's text comes from the one table (errors.hpp).
  static Reply fail(const Error& e) { return {false, nullptr, errors::message(e)}; }
  static Reply fail(ErrorCode code, std::string detail = {}) { return fail(Error{code, std::move(detail)}); }
};

// A service's result as the command's answer: the value as JSON (null for
// none), or the error's text.
template <class T>
Reply reply(Result<T> r) {
  if (!r) return Reply::fail(r.error());
  if constexpr (std::is_void_v<T>) {
    return Reply::of(nullptr);
  } else {
    return Reply::of(Json(std::move(*r)));
  }
}

// The same, with the value turned into JSON by `toJson`.
template <class T, class F>
Reply reply(Result<T> r, F&& toJson) {
  if (!r) return Reply::fail(r.error());
  return Reply::of(std::forward<F>(toJson)(std::move(*r)));
}

// Host-supplied parameters: never taken from the page.
struct HostContext {
  vesk::PendingFile& pending;
  vesk::DirtyFlag& dirty;
  shell::Window* window = nullptr;    // null when running headless
  watch::Watches* watches = nullptr;  // null where no main loop runs
  vesk::OpenFolder openFolder{};      // whose pictures the page may show
  Workers* workers = nullptr;         // null: commands that read many files run in place
  // Paths the user chose in the save dialog: an export may go there even
  // outside the open folder. The newest last.
  std::vector<std::string> pickedTargets{};
  // The files the page posted beside the request being handled (WebView2
  // passes dropped File objects so), each as the path the web view names, or
  // nothing. Set by the shell around that one call, never from the page's
  // arguments; empty for every other request.
  std::vector<std::optional<std::string>> postedFiles{};
  // A draft the page sends in pieces (a long text), gathered until its last
  // piece: its folder, path, version and the text so far, and the piece
  // expected next.
  struct DraftPieces {
    std::string folder;
    std::string path;
    std::optional<std::string> version;
    std::string content;
    std::uint32_t next = 0;
  };
  std::optional<DraftPieces> draftPieces{};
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
  // The whole argument object, for optional keys (empty when none was given).
  const Json& object() const;

  explicit operator bool() const { return error_.empty(); }
  Reply failure() const { return Reply::fail(ErrorCode::InvalidArguments, error_); }
  // Marks `key` invalid for a reason found beyond its type (the first
  // failure still sticks).
  void invalid(std::string_view key, std::string_view reason);

 private:
  const Json* find(std::string_view key);
  void typeError(std::string_view key, std::string_view expected, const Json& got);

  const Json& obj_;
  std::string command_;
  std::string error_;
};

// The one way a command answers. Copies share one answer: the first call
// is sent, later calls are dropped, and if every copy goes away unanswered
// the caller still gets an error, so a call completes exactly once.
class Responder {
 public:
  using Send = std::function<void(Reply)>;
  explicit Responder(Send send);

  void operator()(Reply reply) const;
  bool answered() const;

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

class Dispatcher {
 public:
  using Handler = std::function<Reply(Args&, HostContext&)>;
  // For commands that wait on the user (a dialog): they answer through the
  // responder when the answer is there, from the event loop.
  using AsyncHandler = std::function<void(Args&, HostContext&, Responder)>;

  // For commands that read many files: run on the host's workers, away from
  // the main loop, and never see the HostContext. With `replacedBy` a
  // newer call of the same command stops the older one, which answers that error.
  using WorkHandler = std::function<Reply(Args&, const std::stop_token&)>;

  // The same, for a worker command that also tells the page of its progress
  // before it answers: `emit(event, payload)` from the worker reaches the
  // window's page on the main loop, in order and before the answer; without
  // a window it goes nowhere.
  using Emit = std::function<void(std::string_view event, const Json& payload)>;
  using EmittingWorkHandler = std::function<Reply(Args&, const std::stop_token&, const Emit&)>;

  void add(std::string_view name, Handler handler);
  void addAsync(std::string_view name, AsyncHandler handler);
  void addWorker(std::string_view name, WorkHandler handler, std::optional<ErrorCode> replacedBy = std::nullopt);
  void addEmittingWorker(std::string_view name, EmittingWorkHandler handler,
                         std::optional<ErrorCode> replacedBy = std::nullopt);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

  // Runs one command; `send` gets its one answer, at once or later. Never
  // throws.
  void call(std::string_view name, const Json& args, HostContext& host, Responder::Send send) const noexcept;

  // Runs one command to completion, for callers without an event loop
  // (there, with no window and no workers, every command answers at once).
  // Only running out of memory could throw here, and that ends the program.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  Reply call(std::string_view name, const Json& args, HostContext& host) const noexcept;

  // One request as the channel carries it, {"cmd": NAME, "args": {...}}
  // (an "id" comes back in the answer), answered as {"ok": VALUE} or
  // {"err": STRING} text through `answer`, at once or later. Never throws.
  void handle(std::string_view requestText, HostContext& host, std::function<void(std::string)> answer) const noexcept;
  // The same, for callers without an event loop.
  std::string handle(std::string_view requestText, HostContext& host) const noexcept;

 private:
  std::map<std::string, AsyncHandler, std::less<>> handlers_;
};

// The program's full table: state commands, shell facilities and the
// document service.
Dispatcher makeDispatcher();

// Only "http://", "https://", "mailto:" and "tel:" URLs may leave the page.
bool isOpenableUrl(std::string_view url);

// In a window's host (one with a window), the file commands reach only the
// folder the page opened with set_open_folder (or below it), and
// write_md_file only Markdown names: the error when `command` with `args`
// goes beyond that. A host without a window (vesk-cmd) takes any folder.
std::optional<Error> beyondOpenFolder(std::string_view command, const Json& args, const HostContext& host);

// The "filters" member of a dialog's options object `j`, appended to `out`:
// absent or null is none; the error says what is misshapen.
std::optional<std::string> parseFileFilters(const Json& j, std::vector<shell::FileFilter>& out);

// Registered by the document service glue (document_commands.cpp).
void addDocumentCommands(Dispatcher& d);

// Watches of the open document and folder, and drafts (keeping_commands.cpp).
void addKeepingCommands(Dispatcher& d);

// The save dialog, export to HTML and PDF, and printing (export_commands.cpp).
void addExportCommands(Dispatcher& d);

}  // namespace vesk
