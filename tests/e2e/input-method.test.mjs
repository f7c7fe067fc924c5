// A real input method in the real window: IBus with its pinyin engine on the
// test's own display and bus. Typed "ni" shows the candidate window right
// below the caret (the title bar above the page must not push it down), and
// a space commits 你 into the editor.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { editorText, mainWindowGeometry, sleep, startApp, tempHome, typeKeys, waitFor } from './harness.mjs';

const run = promisify(execFile);
const dir = mkdtempSync(join(tmpdir(), 'vesk-ime-'));
let daemon = null;
after(() => {
  if (daemon && daemon.exitCode === null) daemon.kill();
  rmSync(dir, { recursive: true, force: true });
});

// IBus keeps its settings in memory and its caches here, never the user's.
const imeEnv = { XDG_CONFIG_HOME: join(dir, 'config'), XDG_CACHE_HOME: join(dir, 'cache') };

async function startIbus() {
  daemon = spawn('ibus-daemon', ['--xim', '--replace', '--panel=/usr/libexec/ibus-ui-gtk3',
    '--config=/usr/libexec/ibus-memconf'], { env: { ...process.env, ...imeEnv }, stdio: 'ignore' });
  const ibus = (...a) => run('ibus', a, { env: { ...process.env, ...imeEnv } });
  await waitFor(() => ibus('engine').then(() => true, () => false), { timeout: 30000, what: 'the IBus daemon' });
  // Setting the engine may answer with an error while it still loads: what counts is the engine in use.
  await waitFor(async () => {
    await ibus('engine', 'libpinyin').catch(() => {});
    const { stdout } = await ibus('engine').catch(() => ({ stdout: '' }));
    return stdout.trim() === 'libpinyin';
  }, { timeout: 30000, interval: 500, what: 'the pinyin engine' });
}

// Visible windows of the IBus panel with their geometry.
async function panelWindows() {
  let ids = '';
  try {
    ({ stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--class', 'ibus-ui-gtk3']));
  } catch {
    return [];
  }
  const out = [];
  for (const id of ids.split('\n').filter(Boolean)) {
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]).catch(() => ({ stdout: '' }));
    const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    if (g.WIDTH > 50 && g.HEIGHT > 20) out.push(g);
  }
  return out;
}

test('pinyin: the candidate window stands at the caret and the choice commits into the editor', async () => {
  await startIbus();
  writeFileSync(join(dir, 'a.md'), '# 标题\n\n第一行\n');
  const home = tempHome();
  const app = await startApp({
    dataHome: home.dir, args: [join(dir, 'a.md')],
    env: { ...imeEnv, GTK_IM_MODULE: 'ibus', XMODIFIERS: '@im=ibus' },
  });
  try {
    await waitFor(() => app.script(`return !!document.querySelector('#editor[data-ready]')
      && document.getElementById('current-file').textContent === 'a.md'`), { what: 'the document' });
    await app.script(`document.getElementById('mode-edit-btn').click()`);
    await sleep(500);
    // The caret at the end of the third line; its box in the page.
    const caret = await app.asyncScript(`const done = arguments[arguments.length - 1];
      import('./editor-view.js').then(({ viewOf }) => {
        const view = viewOf(document.querySelector('#editor .cm-editor'));
        const at = view.state.doc.line(3).to;
        view.focus();
        view.dispatch({ selection: { anchor: at } });
        requestAnimationFrame(() => {
          const c = view.coordsAtPos(at);
          done({ left: c.left, bottom: c.bottom, width: innerWidth, height: innerHeight });
        });
      });`);
    await sleep(300);
    await typeKeys('n', 'i');
    const [panel] = await waitFor(async () => {
      const found = await panelWindows();
      return found.length ? found : null;
    }, { timeout: 10000, what: 'the candidate window' });
    // Where the page starts on screen: the frame is as wide on every side, the title bar on top.
    const win = await mainWindowGeometry();
    const side = (win.WIDTH - caret.width) / 2;
    const pageTop = win.Y + win.HEIGHT - side - caret.height;
    const caretBottom = pageTop + caret.bottom;
    const caretLeft = win.X + side + caret.left;
    assert.ok(panel.Y >= caretBottom - 4 && panel.Y <= caretBottom + 16,
      `candidate window top ${panel.Y}, caret bottom ${caretBottom}`);
    assert.ok(Math.abs(panel.X - caretLeft) <= 24, `candidate window left ${panel.X}, caret left ${caretLeft}`);
    await typeKeys('space');
    await waitFor(async () => (await editorText(app)) === '# 标题\n\n第一行你\n', { timeout: 5000, what: '你 in the editor' });
    await waitFor(() => app.script(`return document.getElementById('save-label').textContent === '未保存'`),
      { what: 'the unsaved mark' });
  } finally {
    await app.close();
    home.remove();
  }
});
