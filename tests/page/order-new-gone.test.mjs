// Names in the tree and the search hits in the order of their numbers; a new
// document opens ready for writing; a document that goes away is announced
// and the tree's pointer moves on without opening anything.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { editorReady, openPage, openWithDialogs, pageSuite } from './harness.mjs';

let browser, server;
const tree = pageSuite((b, s) => { browser = b; server = s; });

const lastFile = (folder, path) => ({ 'vesk-last-file': JSON.stringify({ folder, path }) });
const opened = (page, name) => page.waitForFunction((n) => document.getElementById('current-file').textContent === n, name);

test('tree rows and search hits of one rank follow the numbers in the names', async () => {
  const shuffled = ['第10章.md', '第1章.md', '第2章.md', '第二章.md', '第三章.md', '第十章.md', '第一章.md',
    '第二十一章.md', '第一百零五章.md', 'v1.10.md', 'v1.9.md'];
  const want = ['第一章.md', '第二章.md', '第三章.md', '第十章.md', '第二十一章.md', '第一百零五章.md',
    '第1章.md', '第2章.md', '第10章.md', 'v1.9.md', 'v1.10.md'];
  const dir = tree(Object.fromEntries(shuffled.map((n) => [n, n.startsWith('v') ? 'x' : '正文'])));
  // Tall enough that the lists draw every row: only rows near the view are in the page.
  const { page, close } = await openWithDialogs(browser, server,
    { storage: lastFile(dir, 'v1.9.md'), viewport: { width: 1200, height: 2000 } });
  await opened(page, 'v1.9.md');
  await page.waitForSelector('.tree-file');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tree-file')].map((r) => r.dataset.path)), want);

  // "章" finds the chapters by name; "正文" by their text: each rank in the same order.
  for (const [query, rank] of [['章', '文件名匹配'], ['正文', '第 1 行 · 正文']]) {
    await page.fill('#search-input', query);
    await page.waitForFunction((r) => document.querySelector('.hit .hit-line')?.textContent === r, rank);
    const hits = await page.evaluate(() => [...document.querySelectorAll('.hit')].map((r) => r.dataset.path));
    assert.deepEqual(hits, want.filter((n) => !n.startsWith('v')), query);
  }
  await close();
});

test('a new document opens in the editor with the caret in it', async () => {
  const cases = [
    // stored mode, window width -> mode after "新建文档"
    ['preview', 1300, 'edit'],
    ['split', 1300, 'split'],
    ['split', 760, 'edit'],
  ];
  for (const [mode, width, want] of cases) {
    const dir = tree({ 'a.md': '# A' });
    const { page, close } = await openPage(browser, server,
      { storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': mode }, viewport: { width, height: 800 } });
    page.on('dialog', (d) => d.accept('新文档.md'));
    await editorReady(page);
    await opened(page, 'a.md');
    await page.click('#open-btn');
    await page.click('#new-doc-btn');
    await opened(page, '新文档.md');
    await page.waitForFunction(() => document.activeElement?.closest('#editor'));
    await page.keyboard.type('新的开头');
    const got = await page.evaluate(() => ({
      mode: document.querySelector('#mode-seg .seg-btn.on')?.dataset.mode,
      edit: !document.getElementById('edit-pane').hidden,
    }));
    assert.deepEqual(got, { mode: want, edit: true }, `${mode} ${width}`);
    assert.equal(await page.evaluate(async () => {
      const m = await import('./editor-view.js');
      return m.viewOf(document.querySelector('#editor .cm-editor')).state.doc.toString();
    }), '新的开头');
    await close();
  }
});

const treeMarks = (page) => page.evaluate(() => ({
  active: [...document.querySelectorAll('.tree-file.active')].map((r) => r.dataset.path),
  selected: [...document.querySelectorAll('.tree-file.selected')].map((r) => r.dataset.path),
  notice: document.getElementById('disk-notice')?.hidden === false ? document.querySelector('#disk-notice .notice-text').textContent : null,
  file: document.getElementById('current-file').textContent,
}));

test('a trashed open document is announced and the tree points at its neighbour, unopened', async () => {
  const cases = [
    // open, -> selected after the trash
    ['b.md', 'c.md'],
    ['c.md', 'b.md'],   // the last row: the one before it
  ];
  for (const [open, next] of cases) {
    const dir = tree({ 'a.md': 'a', 'b.md': 'b', 'c.md': 'c' });
    const { page, close } = await openWithDialogs(browser, server, { storage: lastFile(dir, open) }, [true]);
    await opened(page, open);
    await page.click(`.tree-file[data-path="${open}"]`, { button: 'right' });
    await page.click('#row-menu .menu-item:has-text("移到回收站")');
    await page.waitForFunction((p) => !document.querySelector(`.tree-file[data-path="${p}"]`), open);
    const got = await treeMarks(page);
    assert.deepEqual(got, { active: [], selected: [next], notice: `已移到回收站：${open}`, file: got.file });
    assert.equal(existsSync(join(dir, open)), false);
    assert.equal(existsSync(join(dir, next)), true);
    // Nothing was opened: no read of the neighbour.
    const reads = await page.evaluate(() => window.__veskTest.calls.filter((c) => c.cmd === 'read_md_file').map((c) => c.args.path));
    assert.deepEqual(reads, [open]);
    await close();
  }
});

test('a document deleted by another program is announced; the tree points at its neighbour', async () => {
  const dir = tree({ 'a.md': 'a', 'b.md': 'b', 'c.md': 'c' });
  const { page, close } = await openWithDialogs(browser, server, { storage: lastFile(dir, 'b.md') });
  await opened(page, 'b.md');
  await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'watch_md_file' || c.cmd === 'watch_folder'));
  await page.waitForTimeout(300);
  rmSync(join(dir, 'b.md'));
  await page.waitForFunction(() => !document.querySelector('.tree-file[data-path="b.md"]'), null, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('disk-notice')?.hidden === false);
  const got = await treeMarks(page);
  assert.match(got.notice, /^文件已被删除：b\.md /);
  // The text stays open (saving is the user's choice); the pointer moved on.
  assert.deepEqual([got.file, got.active, got.selected], ['b.md', [], ['c.md']]);
  await close();
});
