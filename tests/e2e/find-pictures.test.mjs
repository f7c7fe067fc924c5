// A search hit landing on its line, and a pasted picture, in the real window.
// Screenshots go to $VESK_SHOTS (default: a temporary folder) for a look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { editorText, screenshot, sleep, startApp, tempHome, waitFor } from './harness.mjs';

// Paragraphs of four lines between blank lines; line 900 ends one.
const LINES = Array.from({ length: 1000 }, (_, i) => {
  if (i === 899) return '这一行藏着要找的词：灯塔守望者，还有一次灯塔。';
  return i % 5 === 0 ? '' : `第 ${i + 1} 行的普通文字，用来把文档撑长。`;
});
const LONG = `${LINES.join('\n')}\n`;

let home, root, docs, shots, picture;
before(() => {
  home = tempHome();
  root = mkdtempSync(join(tmpdir(), 'vesk-e2e-find-'));
  docs = join(root, 'book');
  shots = process.env.VESK_SHOTS ?? join(root, 'shots');
  mkdirSync(docs, { recursive: true });
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(docs, 'long.md'), LONG);
  writeFileSync(join(docs, 'pictures.md'), '# 插图\n\n下面是一张贴进来的图：\n\n');
  picture = join(root, 'paste.png');
  execFileSync('convert', ['-size', '320x160', 'gradient:#d0603a-#3a60d0', '-fill', 'white', '-pointsize', '28',
    '-gravity', 'center', '-annotate', '0', 'pasted', picture]);
});
after(() => { home.remove(); rmSync(root, { recursive: true, force: true }); });

describe('find and pictures', () => {
  let app;
  before(async () => { app = await startApp({ dataHome: home.dir, args: [join(docs, 'long.md')] }); });
  after(async () => { await app?.close(); });

  const currentFile = () => app.script(`return document.getElementById('current-file').textContent`);

  test('a content hit on line 900 lands there in split mode', async () => {
    await waitFor(async () => (await editorText(app)) === LONG, { what: 'long.md' });
    await app.script(`document.querySelector('.seg-btn[data-mode="split"]').click()`);
    await app.script(`const box = document.getElementById('search-input');
      box.value = '灯塔'; box.dispatchEvent(new Event('input'));`);
    const row = await waitFor(() => app.driver.findElement(By.css('.hit[data-path="long.md"]')).catch(() => null),
      { what: 'the hit' });
    assert.equal(await row.findElement(By.css('.hit-line')).getText(),
      '第 900 行 · 这一行藏着要找的词：灯塔守望者，还有一次灯塔。');
    await row.click();
    const landed = await waitFor(() => app.asyncScript(`const done = arguments[arguments.length - 1];
      import('./editor-view.js').then(({ viewOf }) => {
        const view = viewOf(document.querySelector('#editor .cm-editor'));
        const sel = view.state.selection.main;
        const edit = document.getElementById('edit-pane');
        const preview = document.getElementById('preview-pane');
        const mark = document.querySelector('#preview-body mark.hit-mark');
        const box = view.coordsAtPos(sel.from);
        if (!mark || !box || sel.empty) return done(null);
        const rel = (el, pane) => el.getBoundingClientRect().top - pane.getBoundingClientRect().top;
        done({ line: view.state.doc.lineAt(sel.from).number, text: view.state.sliceDoc(sel.from, sel.to),
          editY: box.top - edit.getBoundingClientRect().top, editH: edit.clientHeight,
          markY: rel(mark, preview), previewH: preview.clientHeight,
          marks: document.querySelectorAll('#preview-body mark.hit-mark').length });
      });`), { what: 'the landing' });
    assert.equal(landed.line, 900);
    assert.equal(landed.text, '灯塔');
    assert.equal(landed.marks, 2);
    assert.ok(landed.editY > 0 && landed.editY < landed.editH / 2, `source line at ${landed.editY}px of ${landed.editH}`);
    // The preview follows the source stage to the same place.
    const markY = await waitFor(() => app.script(`const m = document.querySelector('#preview-body mark.hit-mark');
      const y = m && m.getBoundingClientRect().top - document.getElementById('preview-pane').getBoundingClientRect().top;
      return m && y > 0 && y < document.getElementById('preview-pane').clientHeight * 0.7 && y;`),
    { timeout: 3000, what: 'the preview to show the match' });
    assert.ok(markY > 0);
    await screenshot(join(shots, 'search-landing.png'));
  });

  test('a pasted PNG lands in assets/ and shows in the preview', async () => {
    await app.script(`document.querySelector('#search-clear').click()`);
    await app.script(`document.querySelector('.tree-file[data-path="pictures.md"]').click()`);
    await waitFor(async () => (await currentFile()) === 'pictures.md', { what: 'pictures.md' });
    await waitFor(async () => (await editorText(app))?.startsWith('# 插图'), { what: 'its text' });
    // WebKitWebDriver cannot fill the system clipboard: the paste event carries the picture as a file.
    await app.asyncScript(`const [b64, done] = arguments;
      import('./editor-view.js').then(({ viewOf }) => {
        const view = viewOf(document.querySelector('#editor .cm-editor'));
        view.focus();
        view.dispatch({ selection: { anchor: view.state.doc.length } });
        const bin = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const dt = new DataTransfer();
        dt.items.add(new File([bin], 'image.png', { type: 'image/png' }));
        view.contentDOM.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
        done(true);
      });`, readFileSync(picture).toString('base64'));
    const img = await waitFor(() => app.script(`const img = document.querySelector('#preview-body img');
      return img && img.complete && img.naturalWidth > 0 && { w: img.naturalWidth, src: img.getAttribute('src') };`),
    { what: 'the picture in the preview' });
    assert.equal(img.w, 320);
    const names = readdirSync(join(docs, 'assets'));
    assert.equal(names.length, 1);
    assert.match(names[0], /^pictures-\d{8}-\d{6}\.png$/);
    assert.deepEqual(readFileSync(join(docs, 'assets', names[0])), readFileSync(picture));
    assert.equal(await editorText(app), `# 插图\n\n下面是一张贴进来的图：\n\n![](assets/${names[0]})`);
    await sleep(300);
    await screenshot(join(shots, 'pasted-picture.png'));
  });
});
