// Finding one's way in the real window: an outline click in split mode lands
// both stages on the heading; Ctrl+P, typing and Enter open a document;
// Alt+Left comes back to the document where it was left.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp, tempHome, typeKeys, waitFor } from './harness.mjs';

let home, docs, app;

function longDoc() {
  const out = [];
  for (let s = 1; s <= 12; s++) {
    out.push(`## 第 ${s} 节`, '');
    for (let p = 0; p < 10; p++) out.push(`第 ${s} 节的第 ${p} 段，写得足够长，好让这一页需要滚动才能读完。`, '');
  }
  return out.join('\n');
}

before(async () => {
  home = tempHome();
  docs = mkdtempSync(join(tmpdir(), 'vesk-e2e-nav-'));
  writeFileSync(join(docs, 'long.md'), longDoc());
  mkdirSync(join(docs, 'notes'));
  writeFileSync(join(docs, 'notes', 'reading-list.md'), '# 读书\n\n正文\n');
  writeFileSync(join(docs, 'other.md'), '# other\n');
  app = await startApp({ dataHome: home.dir, args: [join(docs, 'long.md')] });
  await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'long.md'
    && !!document.querySelector('#editor[data-ready]') && document.querySelectorAll('#outline-list .ol-row').length === 12`),
  { what: 'long.md with its outline', timeout: 20000 });
});
after(async () => { await app?.close(); home.remove(); rmSync(docs, { recursive: true, force: true }); });

const current = () => app.script(`return document.getElementById('current-file').textContent`);
const settle = () => sleep(400);

test('an outline click in split mode brings the heading to the top of both stages', async () => {
  await app.script(`document.getElementById('mode-split-btn').click()`);
  await settle();
  await app.script(`[...document.querySelectorAll('#outline-list .ol-row')].find((r) => r.textContent.includes('第 9 节')).click()`);
  await sleep(800);
  const at = await app.asyncScript(`const done = arguments[arguments.length - 1];
    import('./editor-view.js').then(({ viewOf }) => {
      const view = viewOf(document.querySelector('#editor .cm-editor'));
      const edit = document.getElementById('edit-pane');
      const pane = document.getElementById('preview-pane');
      const h = [...document.querySelectorAll('#preview-body > h2')].find((e) => e.textContent === '第 9 节');
      const L = view.state.doc.toString().split('\\n').indexOf('## 第 9 节');
      const b = view.lineBlockAt(view.state.doc.line(L + 1).from);
      done({ previewOff: h.getBoundingClientRect().top - pane.getBoundingClientRect().top,
        editOff: b.top + view.documentTop - edit.getBoundingClientRect().top,
        marked: document.querySelector('#outline-list .ol-row.on')?.textContent });
    });`);
  assert.ok(Math.abs(at.previewOff) < 1.5, `preview heading ${at.previewOff}px from the top`);
  // The engine scrolls by whole pixels.
  assert.ok(Math.abs(at.editOff) < 1.5, `source heading line ${at.editOff}px from the top`);
  assert.match(at.marked, /第 9 节/);
});

test('Ctrl+P, typing and Enter open a document; Alt+Left comes back with the scroll position', async () => {
  await app.script(`document.getElementById('mode-preview-btn').click()`);
  await settle();
  await app.script(`document.getElementById('preview-pane').scrollTop = 900`);
  await settle();
  const before2 = await app.script(`return document.getElementById('preview-pane').scrollTop`);
  // Keys go to the page, not to a text field.
  await app.script(`document.activeElement?.blur()`);
  await typeKeys('ctrl+p');
  await waitFor(() => app.script(`return document.activeElement?.id === 'qo-input'`), { what: 'the quick-open box' });
  await promisify(execFile)('xdotool', ['type', '--delay', '60', 'rdl']);
  await waitFor(() => app.script(`return document.querySelector('#qo-list .qo-row.on')?.dataset.path === 'notes/reading-list.md'`),
    { what: 'the ranked row' });
  await typeKeys('Return');
  await waitFor(async () => (await current()) === 'notes/reading-list.md', { what: 'the document to open' });
  assert.equal(await app.script(`return document.getElementById('quick-open').hidden`), true);

  await typeKeys('alt+Left');
  await waitFor(async () => (await current()) === 'long.md', { what: 'back to long.md' });
  await settle();
  const back = await app.script(`return document.getElementById('preview-pane').scrollTop`);
  assert.ok(Math.abs(back - before2) < 2, `scroll ${back} after going back, ${before2} before`);
  await typeKeys('alt+Right');
  await waitFor(async () => (await current()) !== 'long.md', { what: 'forward again' });
});
