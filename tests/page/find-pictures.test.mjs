// Search hits that land on their match, and pictures pasted or dropped into
// the editor, in Chromium against the real dispatcher.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { editorText, launchBrowser, openWithDialogs, servePage, tempTree } from './harness.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const x = (n) => 'x'.repeat(n);
const wide = (n) => '字'.repeat(n);
const LONG = Array.from({ length: 120 }, (_, i) => `第 ${i + 1} 段。`).join('\n\n');

let browser, server, t;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  t = tempTree({
    'start.md': `Needle at the start ${x(100)}\n`,
    'end.md': `${x(100)} the end has the needle\n`,
    'middle.md': `top\n\n${x(150)} a NEEDLE in a long line ${x(150)}\n`,
    'cjk.md': `标题\n\n${wide(60)}针在这里${wide(60)}\n`,
    'short.md': 'short needle line\n',
    'long.md': `${LONG}\n\n在这里找到 needle 和 Needle。\n\n${LONG}\n`,
    'paste/doc one.md': '# 图\n\n',
    'pics/in.png': PNG,
  });
});
after(async () => { await browser?.close(); server?.close(); t?.remove(); });

async function withFolder(fn, opts = {}) {
  const o = await openWithDialogs(browser, server, opts);
  try {
    await o.page.evaluate((d) => window.__veskTest.dialogResults.push(d), t.dir);
    await o.page.click('#open-btn');
    await o.page.click('#open-folder-btn');
    await o.page.waitForSelector('#tree-container .tree-file', { state: 'attached' });
    await fn(o.page, o);
  } finally {
    await o.close();
  }
}

async function search(page, query) {
  await page.fill('#search-input', query);
  await page.waitForFunction((q) => document.querySelector('#tree-container .hit') &&
    window.__veskTest.calls.some((c) => c.cmd === 'search_md_files' && c.args.query === q), query);
  await page.waitForTimeout(50);
}

test('a snippet shows the match whole, with context both sides, "…" where cut, the match emphasised', () =>
  withFolder(async (page) => {
    await search(page, 'needle');
    const rows = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.hit')].map((h) => [
      h.dataset.path, { line: h.querySelector('.hit-line').textContent,
        marks: [...h.querySelectorAll('.hit-match')].map((m) => m.textContent) }])));
    const cases = [
      ['start.md', `第 1 行 · Needle at the start ${x(70)}…`, ['Needle']],
      ['end.md', `第 1 行 · …${x(3)} the end has the needle`, ['needle']],
      ['middle.md', `第 3 行 · …${x(17)} a NEEDLE in a long line ${x(48)}…`, ['NEEDLE']],
      ['short.md', '第 1 行 · short needle line', ['needle']],
      ['long.md', '第 241 行 · 在这里找到 needle 和 Needle。', ['needle', 'Needle']],
    ];
    for (const [path, line, marks] of cases) assert.deepEqual(rows[path], { line, marks }, path);
    await search(page, '针在这里');
    const cjk = await page.evaluate(() => {
      const h = document.querySelector('.hit[data-path="cjk.md"]');
      return { line: h.querySelector('.hit-line').textContent, mark: h.querySelector('.hit-match').textContent };
    });
    assert.deepEqual(cjk, { line: `第 3 行 · …${wide(20)}针在这里${wide(60)}`, mark: '针在这里' });
  }));

test('a content hit lands on its line: selected in the editor, marked in the preview', () => withFolder(async (page) => {
  await page.click('.seg-btn[data-mode="split"]');
  await search(page, 'needle');
  await page.focus('.hit[data-path="long.md"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#preview-body mark.hit-mark');
  const landed = await page.waitForFunction(async () => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const sel = view.state.selection.main;
    const line = view.state.doc.lineAt(sel.from);
    const pane = document.getElementById('edit-pane');
    const box = view.coordsAtPos(sel.from);
    if (!box || line.number !== 241) return null;
    const y = box.top - pane.getBoundingClientRect().top;
    return y > 0 && y < pane.clientHeight / 2 && {
      line: line.number, text: view.state.sliceDoc(sel.from, sel.to), y, third: pane.clientHeight / 3,
      marks: [...document.querySelectorAll('#preview-body mark.hit-mark')].map((m) => m.textContent),
    };
  }, null, { timeout: 5000 }).then((h) => h.jsonValue());
  assert.equal(landed.text, 'needle');
  assert.ok(Math.abs(landed.y - landed.third) < 40, `line at ${landed.y}px, a third is ${landed.third}px`);
  assert.deepEqual(landed.marks, ['needle', 'Needle']);
  // The preview follows the source stage: the marked match is in its view.
  await page.waitForFunction(() => {
    const pane = document.getElementById('preview-pane').getBoundingClientRect();
    const mark = document.querySelector('#preview-body mark.hit-mark')?.getBoundingClientRect();
    return mark && mark.top > pane.top && mark.bottom < pane.bottom;
  }, null, { timeout: 3000 });
  // The marks go again.
  await page.waitForFunction(() => !document.querySelector('#preview-body mark.hit-mark'), null, { timeout: 4000 });
  // A name hit opens the document at its top, as always.
  await search(page, 'doc one');
  await page.click('.hit[data-path="paste/doc one.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'paste/doc one.md');
}));

async function pastePicture(page, bytes, name = 'image.png', type = 'image/png') {
  await page.evaluate(([b64, n, ty]) => {
    const bin = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bin], n, { type: ty }));
    document.querySelector('#editor .cm-content').dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, [Buffer.from(bytes).toString('base64'), name, type]);
}

test('a pasted picture lands in assets/, its link at the caret; undo takes the text back, the file stays', () =>
  withFolder(async (page, o) => {
    await search(page, 'doc one');
    await page.click('.hit[data-path="paste/doc one.md"]');
    await page.waitForFunction(() => document.getElementById('current-file').textContent === 'paste/doc one.md');
    await page.click('.seg-btn[data-mode="split"]');
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await pastePicture(page, PNG);
    await page.waitForFunction(() => document.querySelector('#preview-body img'));
    const text = await editorText(page);
    const m = /^# 图\n\n!\[\]\(<assets\/(doc one-\d{8}-\d{6}\.png)>\)$/.exec(text);
    assert.ok(m, text);
    assert.deepEqual(readFileSync(join(t.dir, 'paste', 'assets', m[1])), PNG);
    assert.match(await page.getAttribute('#preview-body img', 'data-folder-src') ?? await page.getAttribute(
      '#preview-body img', 'src'), /assets/);
    // Twice in the same second: never over the first.
    await pastePicture(page, PNG);
    await page.waitForFunction(() => document.querySelectorAll('#preview-body img').length === 2);
    assert.equal(readdirSync(join(t.dir, 'paste', 'assets')).length, 2);

    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    assert.equal(await editorText(page), '# 图\n\n');
    assert.equal(readdirSync(join(t.dir, 'paste', 'assets')).length, 2);

    // Not a picture, or one that says it is but is not: a message, nothing written.
    await pastePicture(page, Buffer.from('hello'), 'x.tiff', 'image/tiff');
    await pastePicture(page, Buffer.from('hello'), 'fake.png', 'image/png');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(o.dialogs.length, 2, o.dialogs.join('\n'));
    assert.equal(o.dialogs[0], 'alert:只能插入 png、jpeg、gif、webp、avif、bmp 或 svg 图片：x.tiff');
    assert.match(o.dialogs[1], /^alert:插入图片失败：只能插入 png、jpeg、gif、webp、avif、bmp 或 svg 图片：doc one-\d{8}-\d{6}\.png$/);
    assert.equal(readdirSync(join(t.dir, 'paste', 'assets')).length, 2);
    assert.equal(await editorText(page), '# 图\n\n');
  }));

test('a dropped picture of the folder is linked, not copied', () => withFolder(async (page) => {
  await page.click('.tree-file[data-path="start.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'start.md');
  await page.click('.seg-btn[data-mode="edit"]');
  const box = await page.locator('#editor .cm-line').first().boundingBox();
  await page.evaluate(([path, b64, px, py]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'in.png', { type: 'image/png' }));
    dt.setData('text/uri-list', `file://${encodeURI(path)}`);
    document.querySelector('#editor .cm-content').dispatchEvent(new DragEvent('drop', {
      dataTransfer: dt, bubbles: true, cancelable: true, clientX: px, clientY: py }));
  }, [join(t.dir, 'pics/in.png'), PNG.toString('base64'), box.x + 1, box.y + box.height / 2]);
  await page.waitForFunction(async () => {
    const { viewOf } = await import('./editor-view.js');
    return viewOf(document.querySelector('#editor .cm-editor')).state.doc.toString().startsWith('![](pics/in.png)');
  });
  assert.equal(existsSync(join(t.dir, 'assets')), false);
}));

test('WebView2 names dropped files: one of the folder is linked, one outside copied, one without a path goes by its bytes',
  () => withFolder(async (page) => {
    const outside = tempTree({ 'far away.png': PNG });
    try {
      await page.click('.tree-file[data-path="start.md"]');
      await page.waitForFunction(() => document.getElementById('current-file').textContent === 'start.md');
      await page.click('.seg-btn[data-mode="edit"]');
      const box = await page.locator('#editor .cm-line').first().boundingBox();
      await page.evaluate(([paths, b64, px, py]) => {
        Object.assign(window.__veskTest.filePaths, paths);
        const dt = new DataTransfer();
        for (const name of ['in.png', 'far away.png', 'web.png']) {
          dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type: 'image/png' }));
        }
        document.querySelector('#editor .cm-content').dispatchEvent(new DragEvent('drop', {
          dataTransfer: dt, bubbles: true, cancelable: true, clientX: px, clientY: py }));
      }, [{ 'in.png': join(t.dir, 'pics/in.png'), 'far away.png': join(outside.dir, 'far away.png') },
        PNG.toString('base64'), box.x + 1, box.y + box.height / 2]);
      // All three at the drop point, in the drop's order.
      let text = '';
      for (let i = 0; i < 100 && !/-1\.png\)/.test(text); i++) {
        await new Promise((r) => setTimeout(r, 100));
        text = await editorText(page);
      }
      const m = /!\[\]\(pics\/in\.png\)\n!\[\]\(assets\/(start-[\d-]+\.png)\)\n!\[\]\(assets\/(start-[\d-]+-1\.png)\)/.exec(text);
      assert.ok(m, text);
      assert.deepEqual(readdirSync(join(t.dir, 'assets')).sort(), [m[1], m[2]].sort());
      for (const name of [m[1], m[2]]) assert.deepEqual(readFileSync(join(t.dir, 'assets', name)), PNG);
      // One question for the paths; the file outside went by its path, the third by its bytes.
      const calls = await page.evaluate(() => window.__veskTest.calls.filter((c) => /dropped|picture/.test(c.cmd)));
      assert.deepEqual(calls.map((c) => [c.cmd, c.files ?? ('source' in c.args ? c.args.source : 'data')]), [
        ['dropped_file_paths', ['in.png', 'far away.png', 'web.png']],
        ['save_picture', join(t.dir, 'pics/in.png')],
        ['save_picture', join(outside.dir, 'far away.png')],
        ['save_picture', 'data'],
      ]);
    } finally {
      outside.remove();
      rmSync(join(t.dir, 'assets'), { recursive: true, force: true });
    }
  }, { postFiles: true }));

test('the welcome sample takes no picture', () => withFolder(async (page, o) => {
  await page.click('.seg-btn[data-mode="edit"]');
  await page.click('#editor .cm-content');
  const before = await editorText(page);
  await pastePicture(page, PNG);
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(o.dialogs, ['alert:先保存文档，再插入图片']);
  assert.equal(await editorText(page), before);
  assert.equal(existsSync(join(t.dir, 'assets')), false);
}));
