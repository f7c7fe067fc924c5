// Keyboard only, in the real window: from the start to a saved edit in a
// document three folders deep, every step a key typed through the X server.
// Screenshots go to $VESK_SHOTS (default: a temporary folder) for a look.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { editorText, screenshot, startApp, tempHome, typeKeys, waitFor } from './harness.mjs';

const DEEP = 'part1/ch2/sec3/deep.md';
let home, docs, shots;
before(() => {
  home = tempHome();
  docs = mkdtempSync(join(tmpdir(), 'vesk-e2e-keys-'));
  shots = process.env.VESK_SHOTS ?? join(docs, '.shots');
  mkdirSync(shots, { recursive: true });
  const files = {
    'a.md': '# A\n', 'z.md': '# Z\n', 'part1/intro.md': '# 引言\n', 'part1/ch1/one.md': '# 一\n',
    'part1/ch2/two.md': '# 二\n', [DEEP]: '# 深处\n\n第一行\n', 'part2/x.md': '# X\n',
  };
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(dirname(join(docs, rel)), { recursive: true });
    writeFileSync(join(docs, rel), text);
  }
});
after(() => { home.remove(); rmSync(docs, { recursive: true, force: true }); });

async function typeText(text) {
  await promisify(execFile)('xdotool', ['type', '--delay', '40', text], { env: { ...process.env, LC_ALL: 'C.UTF-8' } });
}

test('keyboard only: tree, open, edit mode, editor, Ctrl+S', async () => {
  const app = await startApp({ dataHome: home.dir, args: [join(docs, 'a.md')] });
  // Only reads from here on: every change is made by a key.
  const focus = () => app.script(`const a = document.activeElement;
    if (a?.closest('.cm-content')) return 'editor';
    return a?.dataset?.path ?? (a?.dataset?.dir != null ? a.dataset.dir + '/' : a?.id || a?.tagName);`);
  const tabTo = async (want, what) => {
    for (let i = 0; i < 40 && !(await want(await focus())); i++) await typeKeys('Tab');
    assert.ok(await want(await focus()), `Tab reaches ${what}, at ${await focus()}`);
  };
  try {
    await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'a.md'
      && !!document.querySelector('.tree-file[data-path="a.md"]')`), { what: 'a.md and its tree' });

    // One tab stop for the tree: the open document's row.
    await tabTo((f) => f === 'a.md', 'the tree');
    await typeKeys('Home');
    assert.equal(await focus(), 'part1/');
    // part1 is open; ch1, ch2 closed: Down to ch1, Down to ch2, Right opens it, Right to sec3, Right, Right, Enter.
    await typeKeys('Down');
    await typeKeys('Down');
    assert.equal(await focus(), 'part1/ch2/');
    await typeKeys('Right');
    await typeKeys('Right');
    assert.equal(await focus(), 'part1/ch2/sec3/');
    await typeKeys('Right');
    await typeKeys('Right');
    assert.equal(await focus(), DEEP);
    await screenshot(join(shots, 'keyboard-tree.png'));
    await typeKeys('Return');
    await waitFor(async () => (await app.script(`return document.getElementById('current-file').textContent`)) === DEEP,
      { what: 'deep.md to open' });
    assert.equal(await focus(), DEEP);

    // To the mode buttons, edit mode, and on into the editor.
    await tabTo((f) => f === 'mode-edit-btn', 'the edit mode button');
    await typeKeys('Return');
    await waitFor(() => app.script(`return !document.getElementById('edit-pane').hidden`), { what: 'edit mode' });
    await tabTo((f) => f === 'editor', 'the editor');
    await typeKeys('ctrl+End');
    await typeText('键盘写的');
    await waitFor(async () => (await editorText(app))?.endsWith('键盘写的'), { what: 'the typed text' });
    await typeKeys('ctrl+s');
    await waitFor(() => readFileSync(join(docs, DEEP), 'utf8') === '# 深处\n\n第一行\n键盘写的', { what: 'the saved file' });
    await screenshot(join(shots, 'keyboard-saved.png'));
  } finally {
    await app.close();
  }
});

// Tab into the editor of a long text: WebKit puts a page caret at the text's
// start on such a focus and scrolled the stage up to it; the writer's place
// and caret stay, and the next key lands at the caret.
test('Tab back into the editor keeps the place in a long text', async () => {
  const lines = Array.from({ length: 800 }, (_, i) => `第 ${i} 行，写到这里。`);
  writeFileSync(join(docs, 'long.md'), `${lines.join('\n')}\n`);
  const app = await startApp({ dataHome: home.dir, args: [join(docs, 'long.md')] });
  const place = () => app.asyncScript(`const done = arguments[arguments.length - 1];
    import('./editor-view.js').then(({ viewOf }) => {
      const view = viewOf(document.querySelector('#editor .cm-editor'));
      done({ head: view.state.selection.main.head, top: document.getElementById('edit-pane').scrollTop,
        editor: !!document.activeElement?.closest('.cm-content') });
    });`);
  try {
    await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'long.md'`),
      { what: 'long.md' });
    await app.script(`document.getElementById('mode-edit-btn').click()`);
    await waitFor(() => app.asyncScript(`const done = arguments[arguments.length - 1];
      import('./editor-view.js').then(({ viewOf }) => {
        const view = viewOf(document.querySelector('#editor .cm-editor'));
        if (!view || document.getElementById('edit-pane').hidden) return done(false);
        const at = view.state.doc.line(400).from + 2;
        view.dispatch({ selection: { anchor: at }, effects: view.constructor.scrollIntoView(at, { y: 'center' }) });
        view.focus();
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      }, () => done(false));`), { what: 'the caret on line 400' });
    const before = await place();
    assert.ok(before.top > 5000, `the stage is scrolled down (${before.top})`);
    await app.script(`document.getElementById('mode-edit-btn').focus()`);
    for (let i = 0; i < 10 && !(await place()).editor; i++) await typeKeys('Tab');
    const after = await place();
    assert.deepEqual(after, { ...before, editor: true });
    await typeKeys('x');
    await waitFor(async () => (await editorText(app))?.split('\n')[399] === '第 x399 行，写到这里。',
      { what: 'the key at the caret' });
    assert.equal((await place()).top, before.top);
  } finally {
    await app.close();
  }
});
