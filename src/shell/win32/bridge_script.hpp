// The bridge placed in the page before any page script runs. Calls travel as
// web messages {id, cmd, args}; each gets one answer {id, ok} or {id, err}.
// Host events arrive as {event, payload}.
#pragma once

#include <string>

#include "protocol.hpp"

namespace vesk::win32 {

inline constexpr const wchar_t* kBridgeHead = LR"JS((() => {
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  const pending = new Map();
  const listeners = new Map();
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
      for (const h of listeners.get(m.event) ?? []) {
        try { h({ event: m.event, payload: m.payload }); } catch (err) { console.error(err); }
      }
    }
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    let request;
    try {
      request = JSON.stringify({ id, cmd: String(cmd), args: args ?? {} });
    } catch (e) {
      reject(`invalid args for command \`${cmd}\`: ${e}`);
      return;
    }
    pending.set(id, { resolve, reject });
    view.postMessage(request);
  });
  const bridge = Object.freeze({
    invoke,
    sep: '\\',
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
inline constexpr const wchar_t* kBridgeTail = LR"JS(', { options }),
    }),
  });
  Object.defineProperty(window, '__VESK__', { value: bridge, enumerable: false });
})();)JS";

// The script with the command names filled in from the protocol.
inline const std::wstring& bridgeScript() {
  static const std::wstring script = [] {
    const auto name = protocol::kOpenDialog;
    return std::wstring(kBridgeHead) + std::wstring(name.begin(), name.end()) + kBridgeTail;
  }();
  return script;
}

}  // namespace vesk::win32
