// The bridge placed in the page before any page script runs. Both shells
// share it but for the transport: a script function that takes
// `deliver(name, payload)` for host events and returns {sep, send(message)},
// where send posts one {cmd, args} call and answers a promise of its result
// (or of its error string); null where the host is unreachable.
#pragma once

#include <string>
#include <string_view>

#include "protocol.hpp"
#include "shell/page_document.hpp"

namespace vesk::shell {

// WebKitGTK: one JSON string per call through a script message handler with
// reply, answered {"ok": value} or {"err": string};
// events come through a private emitter the host calls with evaluated script.
inline constexpr std::string_view kWebKitTransport = R"JS((deliver) => {
  const post = (msg) => window.webkit.messageHandlers.vesk.postMessage(msg);
  Object.defineProperty(window, '__veskEmit', { value: deliver, enumerable: false });
  return {
    sep: '/',
    send: (message) => post(JSON.stringify(message)).then((answer) => {
      const a = JSON.parse(answer);
      if ('err' in a) throw a.err;
      return a.ok;
    }),
  };
})JS";

// WebView2: web messages {id, cmd, args}, each answered
// {id, ok} or {id, err}; host events arrive as {event, payload}. A call may
// carry objects beside it (dropped File objects, whose paths the host reads).
inline constexpr std::string_view kWebView2Transport = R"JS((deliver) => {
  const view = window.chrome && window.chrome.webview;
  if (!view) return null;
  const pending = new Map();
  let nextId = 1;
  view.addEventListener('message', (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if ('id' in m) {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if ('err' in m) p.reject(m.err);
      else p.resolve(m.ok);
    } else if ('event' in m) {
      deliver(m.event, m.payload);
    }
  });
  return {
    sep: '\\',
    objects: typeof view.postMessageWithAdditionalObjects === 'function',
    send: (message, objects) => {
      const id = nextId++;
      const request = JSON.stringify({ id, ...message });
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          if (objects) view.postMessageWithAdditionalObjects(request, objects);
          else view.postMessage(request);
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });
    },
  };
})JS";

inline std::string bridgeScript(std::string_view transport) {
  // The page document alone, top frame: a folder picture or any other
  // document under the origin never gets it.
  static constexpr std::string_view guard = R"JS((() => {
  if (window.top !== window || window.location.pathname !== ')JS";
  static constexpr std::string_view head = R"JS(') return;
  const listeners = new Map();
  const deliver = (name, payload) => {
    for (const h of listeners.get(name) ?? []) {
      try { h({ event: name, payload }); } catch (e) { console.error(e); }
    }
  };
  const transport = ()JS";
  static constexpr std::string_view tail = R"JS()(deliver);
  if (!transport) return;
  const invoke = (cmd, args = {}) => {
    try {
      return transport.send({ cmd: String(cmd), args: args ?? {} });
    } catch (e) {
      return Promise.reject(`invalid args for command \`${cmd}\`: ${e}`);
    }
  };
  // With objects (an array of File) where the transport can post them.
  const invokeWith = (cmd, args, objects) => {
    try {
      return transport.send({ cmd: String(cmd), args: args ?? {} }, Array.from(objects));
    } catch (e) {
      return Promise.reject(`invalid args for command \`${cmd}\`: ${e}`);
    }
  };
  const bridge = Object.freeze({
    sep: transport.sep,
    invoke,
    ...(transport.objects ? { invokeWith } : {}),
    event: Object.freeze({
      listen: (name, handler) => {
        if (!listeners.has(name)) listeners.set(name, new Set());
        const entry = (ev) => handler(ev);
        listeners.get(name).add(entry);
        return Promise.resolve(() => listeners.get(name)?.delete(entry));
      },
    }),
    dialog: Object.freeze({
      open: (options = {}) => invoke(')JS";
  static constexpr std::string_view end = R"JS(', { options }),
    }),
  });
  Object.defineProperty(window, '__VESK__', { value: bridge, enumerable: false });
})();)JS";
  std::string script;
  script.reserve(guard.size() + kPagePath.size() + head.size() + transport.size() + tail.size() +
                 protocol::kOpenDialog.size() + end.size());
  return script.append(guard)
      .append(kPagePath)
      .append(head)
      .append(transport)
      .append(tail)
      .append(protocol::kOpenDialog)
      .append(end);
}

}  // namespace vesk::shell
