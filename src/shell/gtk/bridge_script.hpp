// The bridge placed in the page before any page script runs. Calls travel as
// one JSON string through a script message handler with reply; answers come
// back as {"ok": value} or {"err": string}. Host events arrive through a
// private emitter the host calls with evaluated script.
#pragma once

#include <string>

#include "protocol.hpp"

namespace vesk::gtk {

inline constexpr const char* kBridgeHead = R"JS((() => {
  const post = (msg) => window.webkit.messageHandlers.vesk.postMessage(msg);
  const listeners = new Map();
  const invoke = (cmd, args = {}) => {
    let request;
    try {
      request = JSON.stringify({ cmd: String(cmd), args: args ?? {} });
    } catch (e) {
      return Promise.reject(`invalid args for command \`${cmd}\`: ${e}`);
    }
    return post(request).then((answer) => {
      const a = JSON.parse(answer);
      if ('err' in a) throw a.err;
      return a.ok;
    });
  };
  const bridge = Object.freeze({
    sep: '/',
    invoke,
    event: Object.freeze({
      listen: (name, handler) => {
        if (!listeners.has(name)) listeners.set(name, new Set());
        const entry = (ev) => handler(ev);
        listeners.get(name).add(entry);
        return Promise.resolve(() => listeners.get(name)?.delete(entry));
      },
    }),
    dialog: Object.freeze({
      open: (options = {}) => invoke('")JS";
inline constexpr const char* kBridgeTail = R"JS(', { options }),
    }),
  });
  Object.defineProperty(window, '__VESK__', { value: bridge, enumerable: false });
  Object.defineProperty(window, '__veskEmit', {
    value: (name, payload) => {
      for (const h of listeners.get(name) ?? []) {
        try { h({ event: name, payload }); } catch (e) { console.error(e); }
      }
    },
    enumerable: false,
  });
})();)JS";

// The script with the command names filled in from the protocol.
inline const std::string& bridgeScript() {
  static const std::string script = [] {
    const auto name = protocol::kOpenDialog;
    return std::string(kBridgeHead) + std::string(name.begin(), name.end()) + kBridgeTail;
  }();
  return script;
}

}  // namespace vesk::gtk
