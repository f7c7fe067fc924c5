/*
 * Routes commands from the page, by name, to handlers and makes every call produce exactly one
 * Reply. Args wraps a request's argument object and records only its first missing-key or type
 * error, so a handler reads all its arguments and then checks once. Dispatcher stores every
 * handler in one asynchronous form. Plain handlers answer at once, async handlers answer later
 * through a shared Responder, and worker handlers run on host.workers with a copy of their
 * arguments, or inline when there is no pool. call checks the name and, for a window host, the
 * folder bounds; handle adds JSON request parsing and answer serialisation around it;
 * makeDispatcher registers the built-in commands.
 */
#include "commands.hpp"

#include <array>
#include <exception>
#include <optional>

#include "protocol.hpp"
#include "workers.hpp"

namespace vesk {

namespace {

// Builds the kind names used in type-error messages; both integer kinds read as "integer".
std::string_view kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point number";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

// Static, so references to it stay valid. It stands in when the arguments are not an object.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// Only ASCII letters of s are folded, so the prefix must already be lower-case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

const Json* Args::find(std::string_view key) {
  // After the first error every lookup returns null, so later accessors leave the first message
  // untouched.
  if (!error_.empty()) return nullptr;
  // Arguments that are not an object behave as an empty object, so every key reads as missing.
  const Json& obj = obj_.is_object() ? obj_ : emptyObject();
  auto it = obj.find(key);
  if (it == obj.end()) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: command " + command_ +
             " missing required key " + std::string(key);
    return nullptr;
  }
  return &*it;
}

void Args::typeError(std::string_view key, std::string_view expected, const Json& got) {
  std::string reason;
  // Numbers get their value in the message. For example, u32 given -1 gives "invalid value:
  // integer `-1`, expected an integer from 0 to 4294967295".
  if (got.is_number()) {
    reason = "invalid value: " + std::string(kindOf(got)) + " `" + got.dump() + "`, expected " + std::string(expected);
  } else {
    reason = "invalid type: " + std::string(kindOf(got)) + ", expected " + std::string(expected);
  }
  invalid(key, reason);
}

void Args::invalid(std::string_view key, std::string_view reason) {
  // Keeps the first error only, including errors a handler reports itself through invalid.
  if (!error_.empty()) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string Args::str(std::string_view key) {
  const Json* v = find(key);
  // On failure the accessors return empty, false or 0, so callers must test the Args before they
  // use the values.
  if (!v) return {};
  if (!v->is_string()) {
    typeError(key, "a string", *v);
    return {};
  }
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) {
  const Json* v = find(key);
  if (!v) return false;
  if (!v->is_boolean()) {
    typeError(key, "a boolean", *v);
    return false;
  }
  return v->get<bool>();
}

std::uint32_t Args::u32(std::string_view key) {
  const Json* v = find(key);
  if (!v) return 0;
  // The JSON reader types "5" as an integer and "5.0" or "5e0" as floating
  // point, so only whole numbers written as such get through.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 0xFFFFFFFFu) {
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  typeError(key, "an integer from 0 to 4294967295", *v);
  return 0;
}

const Json& Args::any(std::string_view key) {
  // A missing key still records its error in find; the static null only gives callers something to
  // reference.
  static const Json null;
  const Json* v = find(key);
  return v ? *v : null;
}

// Unlike the accessors, this never records an error; a non-object yields the shared empty object.
const Json& Args::object() const { return obj_.is_object() ? obj_ : emptyObject(); }

// One Pending is shared by every copy of a Responder. When the last copy is destroyed unanswered,
// the destructor sends an Internal failure, so a handler that drops its responder still yields one
// reply. Exceptions from send are swallowed because they must not leave a destructor.
struct Responder::Pending {
  Send send;
  bool answered = false;
  ~Pending() {
    if (answered || !send) return;
    try {
      send(Reply::fail(ErrorCode::Internal, "the command ended without an answer"));
    } catch (...) {
    }
  }
};

Responder::Responder(Send send) : pending_(std::make_shared<Pending>()) { pending_->send = std::move(send); }

void Responder::operator()(Reply reply) const {
  // Later answers are dropped. answered is set before send runs, so an answer given from inside
  // send is dropped as well.
  if (pending_->answered) return;
  pending_->answered = true;
  if (pending_->send) pending_->send(std::move(reply));
}

bool Responder::answered() const { return pending_->answered; }

void Dispatcher::add(std::string_view name, Handler handler) {
  // A synchronous handler's return value becomes its single answer.
  handlers_[std::string(name)] = [h = std::move(handler)](Args& a, HostContext& host, const Responder& answer) {
    answer(h(a, host));
  };
}

void Dispatcher::addAsync(std::string_view name, AsyncHandler handler) {
  // An async handler is stored as given; it answers itself, or its dropped responder answers for
  // it.
  handlers_[std::string(name)] = std::move(handler);
}

void Dispatcher::addWorker(std::string_view name, WorkHandler handler, std::optional<ErrorCode> replacedBy) {
  handlers_[std::string(name)] = [cmd = std::string(name), h = std::move(handler), replaced = replacedBy](
                                     Args& a, HostContext& host, Responder answer) {
    // Without a pool the handler runs on the calling thread with a default stop_token, on which a
    // stop is never requested.
    if (!host.workers) return answer(h(a, std::stop_token()));
    // The worker gets its own copy of the arguments and nothing of the host.
    host.workers->run(
        cmd, replaced,
        [cmd, h, args = a.object()](const std::stop_token& stop) {
          // The worker rebuilds Args over its own copy of the object, so argument errors are found
          // and reported inside the worker.
          Args own(args, cmd);
          return h(own, stop);
        },
        std::move(answer));
  };
}

void Dispatcher::addEmittingWorker(std::string_view name, EmittingWorkHandler handler,
                                   std::optional<ErrorCode> replacedBy) {
  handlers_[std::string(name)] = [cmd = std::string(name), h = std::move(handler), replaced = replacedBy](
                                     Args& a, HostContext& host, Responder answer) {
    shell::Window* window = host.window;
    if (!host.workers) {
      // Without a pool, events go straight to the window, serialised with invalid UTF-8 replaced.
      // With no window they are dropped.
      const Emit emit = [window](std::string_view event, const Json& payload) {
        if (window) window->emit(std::string(event), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
      };
      return answer(h(a, std::stop_token(), emit));
    }
    // Both shells own the window and the workers together: an event that
    // still finds the pool finds the window.
    Workers* workers = host.workers;
    // With a pool, the payload is serialised where emit is called, and the call to window->emit is
    // handed to workers->post.
    const Emit emit = [window, workers](std::string_view event, const Json& payload) {
      if (!window) return;
      workers->post(
          [window, event = std::string(event), text = payload.dump(-1, ' ', false, Json::error_handler_t::replace)] {
            window->emit(event, text);
          });
    };
    workers->run(
        cmd, replaced,
        [cmd, h, emit, args = a.object()](const std::stop_token& stop) {
          Args own(args, cmd);
          return h(own, stop, emit);
        },
        std::move(answer));
  };
}

bool Dispatcher::has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  // Copies the registered names; the order is whatever handlers_ iterates in.
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

// The outer try only guards building the Responder. An unknown name fails with the name itself as
// the detail.
void Dispatcher::call(std::string_view name, const Json& args, HostContext& host, Responder::Send send) const noexcept {
  try {
    const Responder answer(std::move(send));
    try {
      auto it = handlers_.find(name);
      if (it == handlers_.end()) return answer(Reply::fail(ErrorCode::UnknownCommand, std::string(name)));
      if (host.window) {
        // The folder-bounds check runs only when there is a window; headless hosts skip it.
        if (auto refused = beyondOpenFolder(name, args, host)) return answer(Reply::fail(*refused));
      }
      Args a(args, name);
      // The handler may answer now, later, or never, in which case the Responder's destructor
      // answers.
      it->second(a, host, answer);
    } catch (const std::exception& e) {
      // A handler that throws is a bug; the page still gets its one answer.
      answer(Reply::fail(ErrorCode::Internal, e.what()));
    } catch (...) {
      // If the handler answered before it threw, the Responder drops this second answer.
      answer(Reply::fail(ErrorCode::Internal, "unknown"));
    }
  } catch (...) {
    // Only running out of memory for the responder itself gets here.
  }
}

// NOLINTNEXTLINE(bugprone-exception-escape): see the declaration.
Reply Dispatcher::call(std::string_view name, const Json& args, HostContext& host) const noexcept {
  // Shared, so that an answer coming after this returns has a place to go.
  auto out = std::make_shared<std::optional<Reply>>();
  // The optional is filled before call returns only if the command answers at once.
  call(name, args, host, [out](Reply r) { *out = std::move(r); });
  // A command that answers later, such as the open dialog, gets this failure here. Its late answer
  // goes into the shared optional, which lives on in the captured callback.
  if (!*out) return Reply::fail(ErrorCode::Internal, "the command answers later, which needs the event loop");
  return std::move(**out);
}

namespace {

std::string answerText(const Json* id, const Reply& reply) {
  Json out = Json::object();
  // The id is echoed as given, whatever its JSON type. Without one, the answer has no id member.
  if (id) out["id"] = *id;
  if (reply.ok) {
    out["ok"] = reply.value;
  } else {
    out["err"] = reply.error;
  }
  // Invalid UTF-8 is replaced rather than failing: every request gets its answer.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void Dispatcher::handle(std::string_view requestText, HostContext& host,
                        std::function<void(std::string)> answer) const noexcept {
  try {
    // Parsing does not throw; invalid JSON yields a discarded value.
    const Json request = Json::parse(requestText, nullptr, /*allow_exceptions=*/false);
    const bool isObject = !request.is_discarded() && request.is_object();
    const auto id = isObject ? request.find("id") : request.end();
    const Json* idValue = isObject && id != request.end() ? &*id : nullptr;
    const auto cmd = isObject ? request.find("cmd") : request.end();
    if (!isObject || cmd == request.end() || !cmd->is_string()) {
      // A request that is not an object, lacks "cmd" or has a non-string "cmd" fails as
      // BadRequest, and still echoes an id if the object had one.
      return answer(answerText(idValue, Reply::fail(ErrorCode::BadRequest, std::string(protocol::kRequestNotCall))));
    }
    // Missing args become an empty object. Args of any other type are passed on, and Args treats a
    // non-object as empty.
    static const Json noArgs = Json::object();
    const auto args = request.find("args");
    call(cmd->get_ref<const std::string&>(), args == request.end() ? noArgs : *args, host,
         [answer = std::move(answer), idCopy = idValue ? std::optional<Json>(*idValue) : std::nullopt](const Reply& r) {
           answer(answerText(idCopy ? &*idCopy : nullptr, r));
         });
  } catch (...) {
    // Out of memory while reading the request: nothing sensible is left to send.
  }
}

std::string Dispatcher::handle(std::string_view requestText, HostContext& host) const noexcept {
  try {
    auto out = std::make_shared<std::string>();
    handle(requestText, host, [out](std::string text) { *out = std::move(text); });
    // answerText never returns an empty string, so an empty result means no answer came back
    // during the call.
    if (out->empty()) {
      return answerText(nullptr,
                        Reply::fail(ErrorCode::Internal, "the command answers later, which needs the event loop"));
    }
    return std::move(*out);
  } catch (...) {
    // A fixed literal, so this fallback needs no further allocation to build its JSON.
    return R"({"err":"内部错误：out of memory"})";
  }
}

std::optional<std::string> parseFileFilters(const Json& j, std::vector<shell::FileFilter>& out) {
  auto f = j.find("filters");
  // Absent or null filters leave out as it was and are not an error. Filters parsed before a bad
  // item stay appended to out.
  if (f == j.end() || f->is_null()) return std::nullopt;
  if (!f->is_array()) return "filters must be an array";
  for (const auto& item : *f) {
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions") ||
        !item["extensions"].is_array()) {
      return "each filter needs a name and an array of extensions";
    }
    shell::FileFilter filter{item["name"].get<std::string>(), {}};
    for (const auto& ext : item["extensions"]) {
      if (!ext.is_string()) return "extensions must be strings";
      filter.extensions.push_back(ext.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return std::nullopt;
}

namespace {

Reply takeStartupFile(Args&, HostContext& host) {
  // Answers with the pending startup path, or with null when take yields nothing.
  auto path = host.pending.take();
  return Reply::of(path ? Json(*path) : Json(nullptr));
}

// {dirty, folder?, path?}: with the document the edits belong to, a close
// that discards them drops its draft as well.
Reply setDirty(Args& a, HostContext& host) {
  const bool dirty = a.boolean("dirty");
  // The Args are checked before folder and path are read, so a bad "dirty" is the error reported.
  if (!a) return a.failure();
  std::optional<DirtyFlag::Document> doc;
  // A document is read only when both keys are present, and then both must be strings.
  if (a.object().contains("folder") && a.object().contains("path")) {
    doc = DirtyFlag::Document{a.str("folder"), a.str("path")};
    if (!a) return a.failure();
  }
  // The document is stored only while dirty; a clean state stores nullopt, which clears it.
  host.dirty.storeDocument(dirty ? std::move(doc) : std::nullopt);
  host.dirty.store(dirty);
  return Reply::of(nullptr);
}

constexpr char kNoWindow[] = "no window in this process";

// A Windows COLORREF (0x00BBGGRR), the form the page sends colours in; the
// top byte is ignored.
shell::Rgb rgbFromColorref(std::uint32_t colorref) {
  // For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
  return {static_cast<std::uint8_t>(colorref & 0xFF), static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
          static_cast<std::uint8_t>((colorref >> 16) & 0xFF)};
}

Reply setCaptionColor(Args& a, HostContext& host) {
  const auto bg = a.u32("bg");
  const auto fg = a.u32("fg");
  // Both colours are read before one check, so the first bad one is the one reported.
  if (!a) return a.failure();
  if (!host.window) return Reply::fail(ErrorCode::NoWindowHandle, kNoWindow);
  // The page sends COLORREF values; the window takes plain colours.
  if (auto err = host.window->setCaptionColor(rgbFromColorref(bg), rgbFromColorref(fg))) {
    return Reply::fail(ErrorCode::NoWindowHandle, std::move(*err));
  }
  return Reply::of(nullptr);
}

// Reads {"directory", "multiple", "filters"}; members that are absent keep
// their defaults, members of the wrong shape are invalid arguments (the
// detail says which).
Result<shell::OpenDialogOptions> parseDialogOptions(const Json& j) {
  using R = Result<shell::OpenDialogOptions>;
  // Every failure here is InvalidArguments, with the reason as its detail.
  const auto bad = [](std::string why) { return R::fail(ErrorCode::InvalidArguments, std::move(why)); };
  shell::OpenDialogOptions out;
  // Null options give all the defaults.
  if (j.is_null()) return R::ok(std::move(out));
  if (!j.is_object()) return bad("options must be an object");
  for (const auto& [key, dst] : {std::pair{"directory", &out.directory}, std::pair{"multiple", &out.multiple}}) {
    auto it = j.find(key);
    // An absent or null member keeps its default value.
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_boolean()) return bad(std::string(key) + " must be a boolean");
    *dst = it->get<bool>();
  }
  if (auto why = parseFileFilters(j, out.filters)) return bad(std::move(*why));
  return R::ok(std::move(out));
}

void openDialog(Args& a, HostContext& host, const Responder& answer) {
  // If "options" is absent, any records a missing-key error and yields null; null parses cleanly,
  // so that missing-key error is what gets answered.
  auto parsed = parseDialogOptions(a.any("options"));
  // A parse failure is recorded only when no argument error came first.
  if (a && !parsed) a.invalid("options", parsed.detail());
  if (!a) return answer(a.failure());
  // Dereferenced only after the checks above, which guarantee the parse succeeded.
  const shell::OpenDialogOptions& opts = *parsed;
  if (!host.window) return answer(Reply::fail(ErrorCode::NoDialog, kNoWindow));
  // Answered when the user responds, from the event loop; the window keeps
  // handling everything else meanwhile.
  host.window->openDialog(opts, [answer, multiple = opts.multiple](std::vector<std::string> chosen) {
    // An empty choice answers null. A single choice answers the first path as a string, and a
    // multiple choice answers an array.
    if (chosen.empty()) return answer(Reply::of(nullptr));
    if (!multiple) return answer(Reply::of(chosen.front()));
    answer(Reply::of(Json(std::move(chosen))));
  });
}

Reply openUrl(Args& a, HostContext& host) {
  const auto url = a.str("url");
  if (!a) return a.failure();
  // The URL is checked before the window, so a headless host still reports UrlNotAllowed for a
  // refused URL.
  if (!isOpenableUrl(url)) return Reply::fail(ErrorCode::UrlNotAllowed, url);
  if (!host.window) return Reply::fail(ErrorCode::NoBrowser, kNoWindow);
  host.window->openUrl(url);
  return Reply::of(nullptr);
}

}  // namespace

bool isOpenableUrl(std::string_view url) {
  // Schemes are case-insensitive; a bare scheme with nothing after it opens nothing.
  static constexpr std::array<std::string_view, 4> kAllowed = {"http://", "https://", "mailto:", "tel:"};
  for (auto prefix : kAllowed) {
    // The scheme must be followed by at least one more character, so "mailto:" alone opens
    // nothing.
    if (startsWithNoCase(url, prefix) && url.size() > prefix.size()) {
      for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
      }
      return true;
    }
  }
  return false;
}

Dispatcher makeDispatcher() {
  Dispatcher d;
  // Each add assigns into handlers_, so a later registration under the same name replaces an
  // earlier one. The document, keeping and export commands are added after these.
  d.add(protocol::kTakeStartupFile, takeStartupFile);
  d.add(protocol::kSetDirty, setDirty);
  d.add(protocol::kSetCaptionColor, setCaptionColor);
  d.addAsync(protocol::kOpenDialog, openDialog);
  d.add(protocol::kOpenUrl, openUrl);
  addDocumentCommands(d);
  addKeepingCommands(d);
  addExportCommands(d);
  return d;
}

}  // namespace vesk
