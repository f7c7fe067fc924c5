// The search panel in Chromium against the real dispatcher: debounce,
// trimmed queries, hits, stale replies, the clear button and the keys.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage, tempTree } from './harness.mjs';

let browser, server, t;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  t = tempTree({ 'alpha.md': 'hello world\nFoo bar\n', 'notes/beta.md': 'xyz foo\n', 'gamma.md': 'g\n' });
});
after(async () => { await browser?.close(); server?.close(); t?.remove(); });

async function openFolderVia(page, dir) {
  await page.evaluate((d) => window.__veskTest.dialogResults.push(d), dir);
  await page.click('#open-btn');
  await page.click('#open-folder-btn');
  await page.waitForSelector('#tree-container .tree-file', { state: 'attached' });
}

async function withFolder(fn, opts = {}) {
  const { page, close } = await openPage(browser, server, opts);
  try {
    await openFolderVia(page, t.dir);
    await fn(page);
  } finally {
    await close();
  }
}

const searches = (page) => page.evaluate(
  () => window.__veskTest.calls.filter((c) => c.cmd === 'search_md_files').map((c) => c.args.query));
const area = (page) => page.innerText('#tree-container');
const clearShown = (page) => page.evaluate(() => !document.getElementById('search-clear').hidden);
const showsTree = (page) => page.evaluate(() => !!document.querySelector('#tree-container .tree-file'));

test('a burst of typing sends one search, for the whole query', () => withFolder(async (page) => {
  // The keys come from the page's own timers, 40 ms apart: they stay ahead of
  // the search pause's timer however slow the machine, as typed keys would.
  await page.focus('#search-input');
  await page.evaluate(() => ['f', 'fo', 'foo'].forEach((v, i) => setTimeout(() => {
    const box = document.getElementById('search-input');
    box.value = v;
    box.dispatchEvent(new InputEvent('input', { bubbles: true, data: v.at(-1), inputType: 'insertText' }));
  }, 40 * i)));
  await page.waitForSelector('#tree-container .hit');
  await page.waitForTimeout(400);
  assert.deepEqual(await searches(page), ['foo']);
}));

test('queries are trimmed; white space alone counts as empty', () => withFolder(async (page) => {
  await page.fill('#search-input', '   ');
  await page.waitForTimeout(400);
  assert.deepEqual(await searches(page), []);
  assert.equal(await showsTree(page), true);
  assert.equal(await clearShown(page), false);

  await page.fill('#search-input', '  qqqq  ');
  await page.waitForSelector('#tree-container .empty');
  assert.deepEqual(await searches(page), ['qqqq']);
  assert.equal(await area(page), '没有找到包含「qqqq」的文档');
  assert.equal(await clearShown(page), true);
}));

test('hits show their line or a name match, and open their document in place', () => withFolder(async (page) => {
  const hits = () => page.evaluate(() => [...document.querySelectorAll('#tree-container .hit')].map((h) => [
    h.dataset.path, h.title, h.querySelector('.hit-path').textContent, h.querySelector('.hit-line').textContent,
    h.classList.contains('active')]));
  await page.fill('#search-input', 'foo');
  await page.waitForSelector('#tree-container .hit');
  assert.deepEqual(await hits(page), [
    ['alpha.md', 'alpha.md', 'alpha.md', '第 2 行 · Foo bar', false],
    ['notes/beta.md', 'notes/beta.md', 'notes/beta.md', '第 1 行 · xyz foo', false],
  ]);
  await page.click('.hit[data-path="notes/beta.md"]');
  await page.waitForSelector('.hit.active[data-path="notes/beta.md"]');
  assert.deepEqual((await hits(page)).map((h) => h[4]), [false, true]);
  assert.equal(await page.inputValue('#search-input'), 'foo');

  await page.fill('#search-input', 'beta');
  await page.waitForFunction(() => document.querySelector('.hit .hit-line')?.textContent === '文件名匹配');
  // The open document's hit is marked as it is drawn.
  assert.deepEqual(await hits(page), [['notes/beta.md', 'notes/beta.md', 'notes/beta.md', '文件名匹配', true]]);
}));

test('a reply that arrives after a newer search or a folder change changes nothing', () => withFolder(async (page) => {
  await page.evaluate(() => { window.__veskTest.delays.search_md_files = [900, 0]; });
  // Whole values at once: keys typed one by one on a slow machine may each start a search.
  await page.fill('#search-input', 'foo');
  await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'search_md_files'));
  await page.fill('#search-input', 'foozz');
  await page.waitForSelector('#tree-container .empty:has-text("foozz")');
  await page.waitForTimeout(1100);
  assert.deepEqual(await searches(page), ['foo', 'foozz']);
  assert.equal(await area(page), '没有找到包含「foozz」的文档');

  // The same folder opened again while a search waits: the new tree stays.
  await page.evaluate(() => { window.__veskTest.delays.search_md_files = [900]; });
  await page.fill('#search-input', 'foo');
  await page.waitForFunction(() => window.__veskTest.calls.filter((c) => c.cmd === 'search_md_files').length === 3);
  await openFolderVia(page, t.dir);
  await page.waitForTimeout(1100);
  assert.equal(await showsTree(page), true);
  assert.equal(await page.inputValue('#search-input'), '');
  assert.equal(await clearShown(page), false);
}));

test('hits told before the answer show at once and the answer completes them in place', () => withFolder(async (page) => {
  await page.evaluate(() => { window.__veskTest.delays.search_md_files = [1500]; });
  await page.fill('#search-input', 'foo');
  await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'search_md_files'));
  const stream = await page.evaluate(() => window.__veskTest.calls.find((c) => c.cmd === 'search_md_files').args.stream);
  assert.equal(typeof stream, 'number');
  const tell = (payload) => page.evaluate((p) => window.__veskTest.emit('search-hits', p), payload);
  const rows = () => page.evaluate(() => [...document.querySelectorAll('#tree-container .hit')].map((h) => h.dataset.path));
  const beta = { path: 'notes/beta.md', line: 1, snippet: 'xyz foo' };
  const alpha = { path: 'alpha.md', line: 2, snippet: 'Foo bar' };
  // Another search's hits are not these.
  await tell({ stream: stream - 1, names: [{ path: 'gamma.md', line: 0, snippet: '' }], contents: [] });
  await tell({ stream, names: [], contents: [beta] });
  assert.deepEqual(await rows(), ['notes/beta.md']);
  await page.evaluate(() => { window.__kept = document.querySelector('.hit[data-path="notes/beta.md"]'); });
  await tell({ stream, names: [], contents: [alpha] });
  assert.deepEqual(await rows(), ['alpha.md', 'notes/beta.md']);
  // The answer (the real host's, delayed) leaves the rows as they are.
  await page.waitForTimeout(1700);
  assert.deepEqual(await rows(), ['alpha.md', 'notes/beta.md']);
  assert.equal(await page.evaluate(() => window.__kept === document.querySelector('.hit[data-path="notes/beta.md"]')), true);
  assert.equal(await page.innerText('.hit[data-path="alpha.md"] .hit-line'), '第 2 行 · Foo bar');
}));

test('without an open folder nothing is sent', async () => {
  const { page, close } = await openPage(browser, server);
  await page.fill('#search-input', 'foo');
  await page.waitForSelector('#tree-container .empty:has-text("先打开")');
  assert.equal(await area(page), '先打开一个文件夹，才能搜索里面的内容');
  assert.deepEqual(await searches(page), []);
  await close();
});

test('a failed search shows the host error and keeps the query', async () => {
  const gone = tempTree({ 'a.md': 'a' });
  const { page, close } = await openPage(browser, server);
  await openFolderVia(page, gone.dir);
  gone.remove();
  await page.fill('#search-input', 'a');
  await page.waitForSelector('#tree-container .empty:has-text("搜索失败")');
  const err = await page.evaluate((dir) => window.__VESK__.invoke('search_md_files', { folder: dir, query: 'a' })
    .catch((e) => e), gone.dir);
  assert.equal(await area(page), `搜索失败：${err}`);
  assert.equal(await page.inputValue('#search-input'), 'a');
  assert.equal(await clearShown(page), true);
  await close();
});

test('the clear button restores the tree at once and keeps the focus', () => withFolder(async (page) => {
  await page.fill('#search-input', 'foo');
  await page.waitForSelector('#tree-container .hit');
  await page.click('#search-clear');
  assert.equal(await showsTree(page), true);
  assert.equal(await page.inputValue('#search-input'), '');
  assert.equal(await clearShown(page), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search-input');
}));

test('Escape clears a query first and closes floating things only when the box is empty', () => withFolder(async (page) => {
  await page.fill('#search-input', 'foo');
  await page.waitForSelector('#tree-container .hit');
  await page.click('#open-btn');
  await page.focus('#search-input');
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#search-input'), '');
  assert.equal(await showsTree(page), true);
  assert.equal(await page.isHidden('#open-menu'), false);
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#open-menu'), true);
}));

test('Ctrl+F in the collapsed sidebar opens it and selects the old query', () => withFolder(async (page) => {
  await page.fill('#search-input', 'foo');
  await page.click('#sidebar-toggle');
  await page.keyboard.press('Control+f');
  const view = await page.evaluate(() => {
    const box = document.getElementById('search-input');
    return [document.getElementById('workspace').classList.contains('sb-collapsed'),
      document.activeElement === box, box.selectionStart, box.selectionEnd];
  });
  assert.deepEqual(view, [false, true, 0, 3]);
}));
