// A document far past any sensible size in the real window: one line of
// 50 MB goes through the host's read and the web view's bridge, shows, and
// the window still closes at the user's request.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appRunning, requestClose, startApp, tempHome, waitFor } from './harness.mjs';
import { PLAIN_SHOWN } from '../../page/src/render.js';

const PIECE = 'www.x.io *e* ';
const SIZE = 50 * 1024 * 1024;

let home, root;
before(() => {
  home = tempHome();
  root = mkdtempSync(join(tmpdir(), 'vesk-e2e-huge-'));
  writeFileSync(join(root, 'huge.md'), PIECE.repeat(Math.ceil(SIZE / PIECE.length)).slice(0, SIZE));
});
after(() => { home.remove(); rmSync(root, { recursive: true, force: true }); });

test('a 50 MB one-line document opens, shows its start in both stages, and the window closes', { timeout: 300000 }, async () => {
  const app = await startApp({ dataHome: home.dir, args: [join(root, 'huge.md')] });
  try {
    await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'huge.md'`),
      { timeout: 120000, what: 'the document to open' });
    await app.script(`document.getElementById('mode-split-btn').click()`);
    const shown = await waitFor(() => app.script(`
      const body = document.getElementById('preview-body');
      const cut = body.querySelector('.plain-cut');
      const line = document.querySelector('#editor .cm-line');
      return cut && line ? { preview: body.textContent.length, links: body.querySelectorAll('a').length,
        editorStart: line.textContent.slice(0, 26) } : null;`), { timeout: 120000, what: 'both stages to show it' });
    // The preview shows the line's start as plain text, the note after it.
    assert.ok(shown.preview > PLAIN_SHOWN && shown.preview < PLAIN_SHOWN + 200, `preview text ${shown.preview}`);
    assert.equal(shown.links, 0);
    assert.equal(shown.editorStart, PIECE + PIECE);
    assert.equal(await app.script(`return document.querySelector('.is-dirty') === null`), true);
    // Nothing unsaved: the window closes at once.
    await requestClose();
    await waitFor(async () => !(await appRunning()), { timeout: 30000, what: 'the program to end' });
  } finally {
    await app.close();
  }
});
