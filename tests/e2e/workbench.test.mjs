// The workbench in the real window: a document given on the command line is
// edited and saved with Ctrl+S, the close guard follows the page's edits, a
// second launch opens its document here, the night skin colours the title bar,
// and the association button writes the desktop entry.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  answerCloseGuard, appRunning, launchPlain, mainWindowGeometry, pixelAt, requestClose, sleep, startApp,
  tempHome, typeKeys, veskWindows, waitFor,
} from './harness.mjs';

let home, docs;
before(() => {
  home = tempHome();
  docs = mkdtempSync(join(tmpdir(), 'vesk-e2e-wb-'));
  writeFileSync(join(docs, 'a.md'), '# Alpha\n\nfirst line\n');
  writeFileSync(join(docs, '第二.md'), '# 第二篇\n\n正文\n');
});
after(() => { home.remove(); rmSync(docs, { recursive: true, force: true }); });

// The editor's text, read from its view once it is on the page (null before).
const editorValue = (app) => app.asyncScript(`const done = arguments[arguments.length - 1];
  import('./editor-view.js').then(({ viewOf }) =>
    done(viewOf(document.querySelector('#editor .cm-editor'))?.state.doc.toString() ?? null), () => done(null));`);

/** Types text into the focused window through the X server, as a user does (any script, Chinese too). */
async function typeText(text) {
  // xdotool reads its text in the locale's encoding: UTF-8 even where the user has no locale set.
  await promisify(execFile)('xdotool', ['type', '--delay', '40', text], { env: { ...process.env, LC_ALL: 'C.UTF-8' } });
}
const currentFile = (app) => app.script(`return document.getElementById('current-file').textContent`);

describe('a document from the command line', () => {
  let app;
  before(async () => { app = await startApp({ dataHome: home.dir, args: [join(docs, 'a.md')] }); });
  after(async () => { await app?.close(); });

  test('opens, is edited, and Ctrl+S writes it to disk', async () => {
    await waitFor(async () => (await editorValue(app)) === '# Alpha\n\nfirst line\n', { what: 'a.md in the editor' });
    await app.script(`document.querySelector('#mode-split-btn').click()`);
    await app.driver.findElement(By.css('#editor .cm-content')).click();
    await typeKeys('ctrl+End');
    await typeText('added 行');
    await waitFor(() => app.script(`return document.body.classList.contains('is-dirty') ||
      !!document.querySelector('.is-dirty')`), { what: 'the dirty mark' });
    await typeKeys('ctrl+s');
    await waitFor(() => readFileSync(join(docs, 'a.md'), 'utf8') === '# Alpha\n\nfirst line\nadded 行',
      { what: 'the saved file' });
    await waitFor(async () => !(await app.script(`return !!document.querySelector('.is-dirty')`)),
      { what: 'the dirty mark to clear' });
  });

  test('closing with unsaved edits asks; keeping leaves the window', async () => {
    await app.driver.findElement(By.css('#editor .cm-content')).click();
    await typeKeys('ctrl+End');
    await typeText(' more');
    await waitFor(() => app.script(`return !!document.querySelector('.is-dirty')`), { what: 'dirty' });
    await requestClose();
    await waitFor(async () => (await veskWindows()).length === 2, { what: 'the close-guard dialog' });
    await answerCloseGuard('keep');
    await waitFor(async () => (await veskWindows()).length === 1, { what: 'the dialog to go' });
    assert.equal(await appRunning(), true);
    assert.match(await editorValue(app), / more$/);
  });

  test('a second launch opens its document in this window', async () => {
    // Saved first, so the switch needs no question.
    await typeKeys('ctrl+s');
    await waitFor(() => readFileSync(join(docs, 'a.md'), 'utf8').endsWith(' more'), { what: 'save' });
    assert.equal(await launchPlain([join(docs, '第二.md')]), 0);
    await waitFor(async () => (await editorValue(app)) === '# 第二篇\n\n正文\n', { what: '第二.md to open' });
    assert.equal(await currentFile(app), '第二.md');
    assert.equal((await veskWindows()).length, 1);
  });

  test('the night skin colours the title bar', async () => {
    const caption = await app.script(`document.querySelector('#settings-btn').click();
      document.querySelector('.swatch[data-theme="night"]').click();
      return getComputedStyle(document.documentElement).getPropertyValue('--caption').trim().toLowerCase();`);
    assert.match(caption, /^#[0-9a-f]{6}$/);
    const g = await mainWindowGeometry();
    await waitFor(async () => (await pixelAt(g.X + 80, g.Y + 8)) === caption, { what: `title bar ${caption}` });
  });

  test('the association button writes the desktop entry for this user', async () => {
    await app.script(`document.querySelector('#assoc-btn').click()`);
    const note = await waitFor(async () => {
      const t = await app.script(`return document.getElementById('assoc-note').textContent`);
      return t.startsWith('✅ 已登记（') && t;
    }, { what: 'the association result' });
    const entry = readFileSync(join(home.dir, 'applications', 'vesk.desktop'), 'utf8');
    assert.match(entry, /^MimeType=text\/markdown;$/m);
    assert.match(entry, /^Exec=.*vesk.* %f$/m);
    assert.ok(note.includes('vesk'));
    assert.ok(!existsSync(join(home.dir, 'applications', 'mimeapps.list')));
  });
});
