// The bridge placed in the page before any page script runs, as both shells
// share it. Each shell supplies its transport: a script function that takes
// `deliver(name, payload)` for host events and returns {sep, send(message)},
// where send posts one {cmd, args} call and answers a promise of its result
// (or of its error string), or returns null where the host is unreachable.
#pragma once

#include <string>
#include <string_view>

namespace vesk::shell {

inline std::string bridgeScript(std::string_view transport) {
  static constexpr std::string_view head = R"JS((() => {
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
  const bridge = Object.freeze({
    sep: transport.sep,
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
      open: (options = {}) => invoke('plugin_dialog_open', { options }),
    }),
  });
  Object.defineProperty(window, '__VESK__', { value: bridge, enumerable: false });
})();)JS";
  std::string script;
  script.reserve(head.size() + transport.size() + tail.size());
  return script.append(head).append(transport).append(tail);
}

}  // namespace vesk::shell
