// The host bridge as both shells inject it (src/shell/bridge_script.hpp), run
// against each shell's channel as the host answers it: calls, answers, errors,
// unserialisable arguments, events and the path separator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const header = readFileSync(new URL('../../../src/shell/bridge_script.hpp', import.meta.url), 'utf8');
const parts = Object.fromEntries([...header.matchAll(/(\w+) = R"JS\(([\s\S]*?)\)JS"/g)].map((m) => [m[1], m[2]]));
// The dialog's command name is spliced in from the protocol header, as the shells do.
const protocol = readFileSync(new URL('../../../src/protocol.hpp', import.meta.url), 'utf8');
const openDialog = protocol.match(/kOpenDialog = "([^"]+)"/)[1];
// So is the page document's path, from its own header.
const pagePath = readFileSync(new URL('../../../src/shell/page_document.hpp', import.meta.url), 'utf8')
  .match(/kPagePath = "([^"]+)"/)[1];
const bridgeScript = (transport) =>
  parts.guard + pagePath + parts.head + parts[transport] + parts.tail + openDialog + parts.end;
// The page document, top frame: where the shells put the bridge.
const pageWindow = (window) => Object.assign(window, { top: window, location: { pathname: '/index.html' } });

// Answers a request object as the dispatcher would.
const answer = (r) => (r.cmd === 'fail' ? { err: '读取失败：nope' } : { ok: { cmd: r.cmd, args: r.args } });

// WebKitGTK: a script message with reply; events by evaluated script.
function webkitChannel() {
  const posted = [];
  const window = {
    webkit: { messageHandlers: { vesk: { postMessage: async (m) => {
      posted.push(JSON.parse(m));
      return JSON.stringify(answer(JSON.parse(m)));
    } } } },
  };
  return { window, posted, sep: '/', emit: (event, payload) => window.__veskEmit(event, payload), flush: () => {} };
}

// WebView2: web messages both ways; answers carry the request's id and are
// held until flushed, newest first.
function webView2Channel() {
  const posted = [];
  const held = [];
  let onMessage = null;
  const window = {
    chrome: { webview: {
      addEventListener: (type, f) => { if (type === 'message') onMessage = f; },
      postMessage: (m) => {
        const r = JSON.parse(m);
        posted.push(r);
        held.push({ id: r.id, ...answer(r) });
      },
    } },
  };
  return {
    window, posted, sep: '\\',
    emit: (event, payload) => onMessage({ data: { event, payload } }),
    flush: () => { while (held.length) onMessage({ data: held.pop() }); },
  };
}

const channels = { kWebKitTransport: webkitChannel, kWebView2Transport: webView2Channel };

function start(transport) {
  const channel = channels[transport]();
  new Function('window', bridgeScript(transport))(pageWindow(channel.window));
  return { ...channel, bridge: channel.window.__VESK__ };
}

for (const transport of Object.keys(channels)) {
  test(`${transport}: calls are answered, each with its own result or error`, async () => {
    const { bridge, posted, flush, sep } = start(transport);
    assert.equal(bridge.sep, sep);
    const calls = [bridge.invoke('list_md_files', { dir: '/n' }), bridge.invoke('fail'), bridge.invoke('set_dirty'),
      bridge.dialog.open({ directory: true })];
    flush();
    const [listed, failed, noArgs, dialog] = await Promise.allSettled(calls);
    assert.deepEqual(listed, { status: 'fulfilled', value: { cmd: 'list_md_files', args: { dir: '/n' } } });
    assert.deepEqual(failed, { status: 'rejected', reason: '读取失败：nope' });
    assert.deepEqual(noArgs.value, { cmd: 'set_dirty', args: {} });
    assert.deepEqual(dialog.value, { cmd: 'plugin_dialog_open', args: { options: { directory: true } } });
    assert.deepEqual(posted.map((r) => Object.keys(r)),
      Array(4).fill(transport === 'kWebView2Transport' ? ['id', 'cmd', 'args'] : ['cmd', 'args']));
  });

  test(`${transport}: arguments that cannot be sent are refused without a request`, async () => {
    const { bridge, posted } = start(transport);
    await assert.rejects(bridge.invoke('write_md_file', { size: 1n }),
      (e) => typeof e === 'string' && e.startsWith('invalid args for command `write_md_file`: TypeError'));
    assert.equal(posted.length, 0);
  });

  test(`${transport}: events reach their listeners until they unlisten`, async () => {
    const { bridge, emit } = start(transport);
    const seen = [];
    const unlisten = await bridge.event.listen('open-md-file', (e) => seen.push(e));
    await bridge.event.listen('open-md-file', () => { throw new Error('a broken listener'); });
    const quiet = console.error;
    console.error = () => {};
    try {
      emit('open-md-file', '/n/a.md');
      emit('other-event', 1);
      unlisten();
      emit('open-md-file', '/n/b.md');
    } finally {
      console.error = quiet;
    }
    assert.deepEqual(seen, [{ event: 'open-md-file', payload: '/n/a.md' }]);
  });
}

test('without a WebView2 channel the page gets no bridge', () => {
  const window = pageWindow({});
  new Function('window', bridgeScript('kWebView2Transport'))(window);
  assert.equal(window.__VESK__, undefined);
});

test('a folder picture, another path or a frame gets no bridge, on either shell', () => {
  for (const transport of Object.keys(channels)) {
    const picture = channels[transport]().window;
    Object.assign(picture, { top: picture, location: { pathname: '/@folder/1/x.svg' } });
    const other = channels[transport]().window;
    Object.assign(other, { top: other, location: { pathname: '/index.html.svg' } });
    const frame = pageWindow(channels[transport]().window);
    frame.top = {};
    for (const window of [picture, other, frame]) {
      new Function('window', bridgeScript(transport))(window);
      assert.equal(window.__VESK__, undefined, `${transport} ${window.location.pathname}`);
    }
  }
});

test('WebView2: a call may post objects beside it; a runtime that cannot, and WebKitGTK, offer no such call', async () => {
  const channel = webView2Channel();
  const beside = [];
  channel.window.chrome.webview.postMessageWithAdditionalObjects = (m, objects) => {
    beside.push(objects);
    channel.window.chrome.webview.postMessage(m);
  };
  new Function('window', bridgeScript('kWebView2Transport'))(pageWindow(channel.window));
  const bridge = channel.window.__VESK__;
  const files = [{ name: 'a.png' }, { name: 'b.png' }];
  const call = bridge.invokeWith('dropped_file_paths', {}, { 0: files[0], 1: files[1], length: 2 });
  const plain = bridge.invoke('set_dirty', { dirty: true });
  channel.flush();
  assert.deepEqual(await call, { cmd: 'dropped_file_paths', args: {} });
  await plain;
  // The objects themselves, as an array, and only with their own call.
  assert.equal(beside.length, 1);
  assert.ok(Array.isArray(beside[0]) && beside[0][0] === files[0] && beside[0][1] === files[1]);

  // A runtime that throws on the post rejects the call and keeps nothing pending.
  channel.window.chrome.webview.postMessageWithAdditionalObjects = () => { throw new Error('no objects'); };
  await assert.rejects(bridge.invokeWith('dropped_file_paths', {}, files), /no objects/);

  assert.equal(start('kWebView2Transport').bridge.invokeWith, undefined);
  assert.equal(start('kWebKitTransport').bridge.invokeWith, undefined);
});
