// The tree, the recent list and the search hits as keyboard lists, and as
// lists that keep only the rows near the view, in Chromium on real folders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, pageSuite } from './harness.mjs';

let browser, server;
const tree = pageSuite((b, s) => { browser = b; server = s; });

const lastFolder = (dir) => ({ 'vesk-last-folder': dir });

// What has the focus: a tree row by its path, with its place for a screen reader.
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  const name = a?.dataset.path ?? (a?.dataset.dir != null ? `${a.dataset.dir}/` : a?.id || a?.tagName);
  if (a?.getAttribute('role') !== 'treeitem') return name;
  return [name, ...['aria-level', 'aria-posinset', 'aria-setsize', 'aria-expanded'].map((k) => a.getAttribute(k))]
    .filter((v) => v != null).join(' ');
});
const tabStops = (page, sel) => page.evaluate((s) => [...document.querySelectorAll(`${s} [tabindex="0"]`)].length, sel);

test('tree keys: a table of keys and the row that ends focused', async () => {
  const dir = tree({
    'a/c/y.md': 'y', 'a/c/z.md': 'z', 'a/x.md': 'x', 'b/w.md': 'w', 'apple.md': 'A', 'banana.md': 'B', 'cherry.md': 'C',
  });
  // Shown: a/ (open) · a/c/ (closed) · a/x.md · b/ (open) · b/w.md · apple.md · banana.md · cherry.md
  const cases = [
    // start, keys, focused at the end (path, level, place, set size, open)
    ['a/', [], 'a/ 1 1 5 true'],
    ['a/', ['ArrowDown'], 'a/c/ 2 1 2 false'],
    ['a/c/', ['ArrowRight'], 'a/c/ 2 1 2 true'],
    ['a/c/', ['ArrowRight', 'ArrowRight'], 'a/c/y.md 3 1 2'],
    ['a/c/', ['ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowLeft'], 'a/c/ 2 1 2 true'],
    ['a/c/', ['ArrowRight', 'ArrowLeft'], 'a/c/ 2 1 2 false'],
    ['a/x.md', ['ArrowLeft'], 'a/ 1 1 5 true'],
    ['a/', ['ArrowLeft'], 'a/ 1 1 5 false'],
    ['a/', ['ArrowLeft', 'ArrowDown'], 'b/ 1 2 5 true'],
    ['a/', ['ArrowLeft', 'ArrowRight', 'ArrowRight'], 'a/c/ 2 1 2 false'],
    ['b/w.md', ['ArrowRight'], 'b/w.md 2 1 1'],
    ['b/w.md', ['ArrowDown', 'ArrowDown'], 'banana.md 1 4 5'],
    ['a/x.md', ['Home'], 'a/ 1 1 5 true'],
    ['a/', ['End'], 'cherry.md 1 5 5'],
    ['a/', ['ArrowUp'], 'a/ 1 1 5 true'],
    ['cherry.md', ['ArrowDown'], 'cherry.md 1 5 5'],
    ['a/', ['c'], 'a/c/ 2 1 2 false'],
    ['a/', ['c', 'c'], 'cherry.md 1 5 5'],
    ['a/', ['b', 'a'], 'banana.md 1 4 5'],
    ['apple.md', ['w'], 'b/w.md 2 1 1'],
    ['a/', ['q'], 'a/ 1 1 5 true'],
  ];
  const { page, close } = await openPage(browser, server, { storage: lastFolder(dir) });
  try {
    for (const [start, keys, want] of cases) {
      await page.reload();
      await page.waitForSelector('.tree-file[data-path="cherry.md"]');
      await page.evaluate((s) => document.querySelector(s.endsWith('/')
        ? `.tree-folder[data-dir="${s.slice(0, -1)}"]` : `.tree-file[data-path="${s}"]`).focus(), start);
      for (const key of keys) await page.keyboard.press(key);
      assert.equal(await focused(page), want, `${start} ${keys.join(' ')}`);
      assert.equal(await tabStops(page, '#tree-container'), 1, 'one tab stop');
    }
  } finally {
    await close();
  }
});

test('the tree is one tab stop; Enter opens, F2 and Delete ask about the focused row, the page keys still work', async () => {
  const dir = tree({ 'a/x.md': 'x', 'apple.md': 'A', 'banana.md': 'B' });
  const { page, close } = await openPage(browser, server, { storage: lastFolder(dir) });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push([d.type(), d.message(), d.defaultValue()]); d.dismiss(); });
  try {
    await page.waitForSelector('.tree-file[data-path="banana.md"]');
    // Tab from the button before the tree lands on one row, and the next Tab leaves the tree.
    await page.focus('#tree-new-btn');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'a/ 1 1 3 true');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('#tree-container')), false);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'a/ 1 1 3 true');

    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('current-file').textContent === 'banana.md');
    assert.equal(await focused(page), 'banana.md 1 3 3');
    assert.equal(await page.getAttribute('.tree-file[data-path="banana.md"]', 'aria-selected'), 'true');

    // F2 and Delete on another row than the open one: about that row.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('F2');
    await page.keyboard.press('Delete');
    assert.deepEqual(dialogs, [
      ['prompt', '重命名（可以带上子文件夹）：', 'apple.md'],
      ['confirm', '把“apple.md”移到回收站吗？', ''],
    ]);
    assert.equal(existsSync(join(dir, 'apple.md')), true);

    // The page's keys from a row: Escape closes the open menu, Ctrl+S saves, Ctrl+B folds the sidebar.
    await page.click('#open-btn');
    await page.focus('.tree-file[data-path="apple.md"]');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#open-menu'), true);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'write_md_file'));
    await page.keyboard.press('Control+b');
    assert.equal(await page.evaluate(() => document.getElementById('workspace').classList.contains('sb-collapsed')), true);
  } finally {
    await close();
  }
});

test('a renamed row keeps the focus; a trashed one hands it to the row in its place', async () => {
  const dir = tree({ 'apple.md': 'A', 'banana.md': 'B', 'cherry.md': 'C' });
  const { page, close } = await openPage(browser, server, { storage: lastFolder(dir) });
  const answers = ['zebra.md', true];
  page.on('dialog', (d) => d.accept(d.type() === 'prompt' ? answers.shift() : undefined));
  try {
    await page.waitForSelector('.tree-file[data-path="cherry.md"]');
    await page.focus('.tree-file[data-path="apple.md"]');
    await page.keyboard.press('F2');
    await page.waitForSelector('.tree-file[data-path="zebra.md"]');
    assert.equal(await focused(page), 'zebra.md 1 3 3');
    await page.keyboard.press('Home');
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => !document.querySelector('.tree-file[data-path="banana.md"]'));
    assert.equal(existsSync(join(dir, 'banana.md')), false);
    assert.equal(await focused(page), 'cherry.md 1 1 2');
  } finally {
    await close();
  }
});

// Rows of a list that are in the page, and how many fit its view.
const drawn = (page, sel, rowSel) => page.evaluate(([s, r]) => {
  const box = document.querySelector(s);
  const rows = box.querySelectorAll(r);
  return { rows: rows.length, fit: Math.ceil(box.clientHeight / rows[0].offsetHeight) };
}, [sel, rowSel]);

test('a folder of 10,000 documents: only the rows near the view are drawn, and everything still works', async () => {
  const files = { 'a.md': 'a', 'sub/deep/d.md': 'd' };
  for (let i = 0; i < 10000; i++) files[`big/n${String(i).padStart(5, '0')}.md`] = `第 ${i} 篇`;
  const dir = tree(files);
  const { page, close } = await openPage(browser, server, { storage: lastFolder(dir), viewport: { width: 1200, height: 800 } });
  try {
    await page.waitForSelector('.tree-file[data-path="big/n00000.md"]');
    const rows = '.tree-file, .tree-folder';
    let seen = await drawn(page, '#tree-container', rows);
    assert.ok(seen.rows < 3 * seen.fit, JSON.stringify(seen));
    // The whole list's height is there for the scroll bar.
    assert.ok(await page.$eval('#tree-container', (b) => b.scrollHeight) > 10000 * 30);

    // Focus a row, scroll far away: the focused row stays in the page; back, and it is the same element.
    await page.focus('.tree-file[data-path="big/n00002.md"]');
    await page.evaluate(() => { window.__row = document.activeElement; });
    await page.$eval('#tree-container', (b) => { b.scrollTop = b.scrollHeight; });
    await page.waitForSelector('.tree-file[data-path="big/n09999.md"]');
    seen = await drawn(page, '#tree-container', rows);
    assert.ok(seen.rows < 3 * seen.fit, JSON.stringify(seen));
    assert.equal(await page.evaluate(() => document.activeElement === window.__row && window.__row.isConnected), true);
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'big/n00003.md 2 4 10000');
    assert.ok(await page.$eval('#tree-container', (b) => b.scrollTop) < 300);

    // The last row opens with a click and carries the highlight; its own menu by right click.
    await page.keyboard.press('End');
    assert.equal(await focused(page), 'a.md 1 3 3');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
    assert.equal(await focused(page), 'big/n09999.md 2 10000 10000');
    await page.click('.tree-file[data-path="big/n09999.md"]');
    await page.waitForFunction(() => document.getElementById('current-file').textContent === 'big/n09999.md');
    assert.deepEqual(await page.$$eval('.tree-file.active', (r) => r.map((x) => x.dataset.path)), ['big/n09999.md']);
    await page.click('.tree-file[data-path="big/n09998.md"]', { button: 'right' });
    assert.equal(await page.getAttribute('#row-menu', 'data-path'), 'big/n09998.md');
    await page.keyboard.press('Escape');

    // Fold and unfold the big folder from the keyboard.
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await page.$$eval(rows, (r) => r.map((x) => x.dataset.path ?? x.dataset.dir)), ['big', 'sub', 'sub/deep', 'a.md']);
    await page.keyboard.press('ArrowRight');
    seen = await drawn(page, '#tree-container', rows);
    assert.ok(seen.rows > 3 && seen.rows < 3 * seen.fit, JSON.stringify(seen));

    // A search with hundreds of hits: the same.
    await page.fill('#search-input', 'n0');
    await page.waitForSelector('.hit');
    seen = await drawn(page, '#tree-container', '.hit');
    assert.ok(seen.rows < 3 * seen.fit, JSON.stringify(seen));
    assert.equal(await page.$eval('.hit', (h) => h.parentElement.getAttribute('role')), 'listbox');
  } finally {
    await close();
  }
});

test('search hits and the recent list: arrows move, Enter opens, Escape and ArrowUp go back to the box', async () => {
  const dir = tree({ 'alpha.md': 'foo one', 'beta.md': 'two foo', 'gamma.md': 'three foo', 'delta.md': 'none' });
  const { page, close } = await openPage(browser, server, { storage: lastFolder(dir) });
  try {
    await page.waitForSelector('.tree-file[data-path="gamma.md"]');
    await page.fill('#search-input', 'foo');
    await page.waitForSelector('.hit[data-path="gamma.md"]');
    await page.focus('#search-input');
    const hit = () => page.evaluate(() => document.activeElement.dataset.path ?? document.activeElement.id);
    const cases = [
      // keys from the box, focused at the end
      [['ArrowDown'], 'alpha.md'],
      [['ArrowDown', 'ArrowDown', 'ArrowDown'], 'gamma.md'],
      [['ArrowDown', 'End', 'ArrowUp'], 'beta.md'],
      [['ArrowDown', 'Home', 'ArrowUp'], 'search-input'],
      [['ArrowDown', 'ArrowDown', 'Escape'], 'search-input'],
      [['ArrowDown', 'g'], 'gamma.md'],
    ];
    for (const [keys, want] of cases) {
      await page.focus('#search-input');
      for (const key of keys) await page.keyboard.press(key);
      assert.equal(await hit(), want, keys.join(' '));
      // Escape in the hits keeps the query.
      assert.equal(await page.inputValue('#search-input'), 'foo');
    }
    // Back in the hits the tab stop is where it was left; Enter opens that hit's line.
    await page.focus('#search-input');
    await page.keyboard.press('ArrowDown');
    assert.equal(await hit(), 'gamma.md');
    assert.equal(await tabStops(page, '#tree-container'), 1);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('current-file').textContent === 'gamma.md');
    assert.equal(await page.getAttribute('.hit[data-path="gamma.md"]', 'aria-selected'), 'true');

    // The recent list: one tab stop on the newest, arrows move, Enter opens.
    await page.click('.hit[data-path="alpha.md"]');
    await page.waitForFunction(() => document.querySelector('#recent-list .item')?.textContent === 'alpha.md');
    assert.equal(await tabStops(page, '#recent-list'), 1);
    await page.focus('#recent-list [tabindex="0"]');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'alpha.md');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('current-file').textContent === 'gamma.md');
    assert.equal(await page.$eval('#recent-list', (b) => b.firstElementChild.getAttribute('role')), 'listbox');
  } finally {
    await close();
  }
});
