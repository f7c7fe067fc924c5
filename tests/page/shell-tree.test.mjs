// Document tree and recent list in Chromium, on real temporary folders
// listed and read by the real dispatcher.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage, tempTree } from './harness.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

/** Opens a folder through the open menu and waits for its listing to show. */
async function openFolderVia(page, dir) {
  const n = await page.evaluate(() => window.__veskTest.calls.length);
  await page.evaluate((d) => window.__veskTest.dialogResults.push(d), dir);
  await page.click('#open-btn');
  await page.click('#open-folder-btn');
  await page.waitForFunction((k) => window.__veskTest.calls.slice(k).some((c) => c.cmd === 'list_md_files'), n);
  await page.waitForFunction(() => !document.querySelector('#tree-container .empty')
    || !document.querySelector('#tree-container .empty').textContent.startsWith('还没有打开'));
}

/** Clicks a file row and waits until the recent list leads with that document. */
async function openRow(page, path) {
  await page.click(`.tree-file[data-path="${path}"]`);
  await page.waitForFunction((p) => document.querySelector('#recent-list .item')?.textContent === p, path);
}

const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#tree-container .tree-folder, #tree-container .tree-file')]
  .map((r) => {
    const folder = r.classList.contains('tree-folder');
    return [
      folder ? `${r.querySelector('.arrow').textContent} ${r.lastChild.textContent}` : r.textContent,
      r.style.paddingLeft,
      r.checkVisibility() ? 'shown' : 'hidden',
    ];
  }));

const calls = (page, cmd) => page.evaluate((c) => window.__veskTest.calls.filter((x) => x.cmd === c), cmd);

test('the tree: folders first, zh order, indents, folder toggling and the open row', async () => {
  const t = tempTree({ 'b.md': 'b', 'a/x.md': 'x', 'a/c/y.md': 'y', '北京.md': '1', '安徽.md': '2', 'a/c/notes.txt': '' });
  const { page, close } = await openPage(browser, server);
  await openFolderVia(page, t.dir);
  // Rows of a closed folder are not in the page at all: the tree draws what can be seen.
  assert.deepEqual(await rows(page), [
    ['▾ a', '8px', 'shown'],
    ['▸ c', '22px', 'shown'],
    ['x.md', '22px', 'shown'],
    // "zh" order: Han by pinyin (an before bei, unlike code points), and before Latin.
    ['安徽.md', '8px', 'shown'],
    ['北京.md', '8px', 'shown'],
    ['b.md', '8px', 'shown'],
  ]);

  // Folder clicks rebuild nothing: the very same row elements stay.
  await page.evaluate(() => document.querySelectorAll('#tree-container .tree-file').forEach((r) => { r.__kept = true; }));
  await page.click('.tree-folder:has-text("c")');
  assert.deepEqual((await rows(page)).slice(1, 3), [['▾ c', '22px', 'shown'], ['y.md', '36px', 'shown']]);
  await page.click('.tree-folder:has-text("c")');
  assert.deepEqual((await rows(page)).slice(1, 3), [['▸ c', '22px', 'shown'], ['x.md', '22px', 'shown']]);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.tree-file')].every((r) => r.__kept)), true);

  await openRow(page, 'a/x.md');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tree-file.active')]
    .map((r) => [r.dataset.path, r.title])), [['a/x.md', 'a/x.md']]);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tree-file')].map((r) => r.title)),
    ['a/x.md', '安徽.md', '北京.md', 'b.md']);
  await close();
  t.remove();
});

test('after a search, top-level folders open again while deeper ones keep their state', async () => {
  const t = tempTree({ 'a/c/y.md': 'y', 'a/x.md': 'x', 'd/e/z.md': 'z' });
  const { page, close } = await openPage(browser, server);
  await openFolderVia(page, t.dir);
  const searchAndClear = async () => {
    await page.fill('#search-input', 'nothing-matches-this');
    await page.waitForSelector('#tree-container .empty:has-text("没有找到")');
    await page.click('#search-clear');
  };
  await page.click('.tree-folder:has-text("c")'); // open c
  await page.click('.tree-folder:has-text("a")'); // close a
  await page.click('.tree-folder:has-text("d")'); // close d
  await searchAndClear();
  assert.deepEqual((await rows(page)).map((r) => r[0]), ['▾ a', '▾ c', 'y.md', 'x.md', '▾ d', '▸ e']);
  await page.click('.tree-folder:has-text("c")'); // close c again
  await searchAndClear();
  assert.deepEqual((await rows(page)).map((r) => r[0]), ['▾ a', '▸ c', 'x.md', '▾ d', '▸ e']);
  await close();
  t.remove();
});

test('a folder without Markdown shows its empty text', async () => {
  const t = tempTree({ 'notes.txt': 'x' });
  const { page, close } = await openPage(browser, server);
  assert.equal(await page.innerText('#tree-container'), '还没有打开文件夹\n打开一个文件夹，这里会列出里面的 .md');
  await openFolderVia(page, t.dir);
  await page.waitForSelector('#tree-container .empty:has-text("这个文件夹里没有 .md 文件")');
  assert.equal(await page.innerText('#tree-container'), '这个文件夹里没有 .md 文件');
  await close();
  t.remove();
});

const recent = (page) => page.evaluate(() => [...document.querySelectorAll('#recent-list .item')]
  .map((r) => [r.textContent, r.title, r.classList.contains('active')]));

test('the recent list keeps the six newest, moves a reopened one to the top and marks the open one', async () => {
  const files = Object.fromEntries([1, 2, 3, 4, 5, 6, 7].map((i) => [`d${i}.md`, `# ${i}`]));
  const t = tempTree({ ...files, 'sub/s.md': 's' });
  const { page, close } = await openPage(browser, server);
  await openFolderVia(page, t.dir);
  for (let i = 1; i <= 7; i++) await openRow(page, `d${i}.md`);
  const expect = (order, active) => order.map((p) => [p, `${t.dir}/${p}`, p === active]);
  assert.deepEqual(await recent(page), expect(['d7.md', 'd6.md', 'd5.md', 'd4.md', 'd3.md', 'd2.md'], 'd7.md'));

  await openRow(page, 'd4.md');
  assert.deepEqual(await recent(page), expect(['d4.md', 'd7.md', 'd6.md', 'd5.md', 'd3.md', 'd2.md'], 'd4.md'));
  await openRow(page, 'sub/s.md');
  assert.deepEqual(await recent(page), expect(['sub/s.md', 'd4.md', 'd7.md', 'd6.md', 'd5.md', 'd3.md'], 'sub/s.md'));
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('vesk-recent'))),
    ['sub/s.md', 'd4.md', 'd7.md', 'd6.md', 'd5.md', 'd3.md'].map((path) => ({ folder: t.dir, path })));

  // An entry of the open folder opens without listing the folder again.
  const listed = (await calls(page, 'list_md_files')).length;
  await page.click('#recent-list .item:has-text("d6.md")');
  await page.waitForFunction(() => document.querySelector('#recent-list .item')?.textContent === 'd6.md');
  assert.equal((await calls(page, 'list_md_files')).length, listed);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tree-file.active')].map((r) => r.dataset.path)),
    ['d6.md']);
  await close();
  t.remove();
});

test('recent rows show the stored path and the full display path in the platform\'s form as tooltip', async () => {
  const stored = [{ folder: 'D:\\Notes', path: 'a/b.md' }, { folder: 'D:\\', path: 'c.md' }];
  const forms = [
    ['\\', [['a/b.md', 'D:\\Notes\\a\\b.md', false], ['c.md', 'D:\\c.md', false]]],
    [null, [['a/b.md', 'D:\\Notes\\a\\b.md', false], ['c.md', 'D:\\c.md', false]]],   // no word from the host: Windows form
  ];
  for (const [sep, want] of forms) {
    const { page, close } = await openPage(browser, server, { sep, storage: { 'vesk-recent': JSON.stringify(stored) } });
    assert.deepEqual(await recent(page), want, `sep ${sep}`);
    await close();
  }
  const linux = [{ folder: '/tmp/notes', path: 'a/b.md' }, { folder: '/', path: 'c.md' }, { folder: '/x', path: 'a\\b.md' }];
  const { page, close } = await openPage(browser, server, { storage: { 'vesk-recent': JSON.stringify(linux) } });
  assert.deepEqual(await recent(page),
    [['a/b.md', '/tmp/notes/a/b.md', false], ['c.md', '/c.md', false], ['a\\b.md', '/x/a\\b.md', false]]);
  await close();
});

test('an unusable stored recent list shows the empty text with 16px padding', async () => {
  for (const value of ['[]', '{"folder":"/x","path":"a.md"}', 'not json', '[{"folder":"/x"}]']) {
    const { page, close } = await openPage(browser, server, { storage: { 'vesk-recent': value } });
    const view = await page.evaluate(() => {
      const box = document.getElementById('recent-list');
      const e = box.querySelector('.empty');
      return [box.children.length, e?.textContent, e && getComputedStyle(e).padding];
    });
    assert.deepEqual(view, [1, '还没有打开过文档', '16px'], value);
    await close();
  }
});

test('a recent entry of another folder lists it first; a folder now without Markdown stops there', async () => {
  const full = tempTree({ 'a.md': '# A' });
  const bare = tempTree({ 'keep.txt': '' });
  const stored = [{ folder: full.dir, path: 'a.md' }, { folder: bare.dir, path: 'gone.md' }];
  const { page, close } = await openPage(browser, server, { storage: { 'vesk-recent': JSON.stringify(stored) } });

  await page.click(`#recent-list .item[title$="gone.md"]`);
  await page.waitForSelector('#tree-container .empty:has-text("这个文件夹里没有 .md 文件")');
  await page.waitForTimeout(100);
  assert.deepEqual((await calls(page, 'read_md_file')).length, 0);

  await page.click(`#recent-list .item[title$="a.md"]`);
  await page.waitForSelector('.tree-file.active[data-path="a.md"]');
  assert.deepEqual((await calls(page, 'list_md_files')).map((c) => c.args.folder), [bare.dir, full.dir]);
  assert.deepEqual((await calls(page, 'read_md_file')).map((c) => c.args), [{ folder: full.dir, path: 'a.md' }]);
  await close();
  full.remove();
  bare.remove();
});

test('names with direction marks, line breaks and other hidden characters show them as marked boxes', async () => {
  const tree = tempTree({ 'x\u202Egnp.md': 'X', 'a\nb.md': 'AB', 'plain.md': 'P', 'd\u2067ir/in.md': 'I' });
  const { page, close } = await openPage(browser, server);
  try {
    await openFolderVia(page, tree.dir);
    const shown = () => page.evaluate(() => [...document.querySelectorAll('#tree-container .tree-file, #tree-container .tree-folder')]
      .map((r) => [r.querySelector('.shown-name').textContent, [...r.querySelectorAll('.hidden-char')].map((m) => m.textContent), r.title]));
    assert.deepEqual((await shown()).sort(), [
      ['aU+000Ab.md', ['U+000A'], 'a[U+000A]b.md'],
      ['dU+2067ir', ['U+2067'], ''],
      ['in.md', [], 'd[U+2067]ir/in.md'],
      ['plain.md', [], 'plain.md'],
      ['xU+202Egnp.md', ['U+202E'], 'x[U+202E]gnp.md'],
    ]);
    // The box is drawn: it has a size and does not flip the rest of the name.
    const box = await page.evaluate(() => {
      const row = document.querySelector('.tree-file[data-path="x\u202Egnp.md"]');
      const mark = row.querySelector('.hidden-char').getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(row.querySelector('.shown-name').lastChild);
      return { w: mark.width, h: mark.height, afterMark: range.getBoundingClientRect().left >= mark.right - 0.5 };
    });
    assert.ok(box.w > 10 && box.h > 5, JSON.stringify(box));
    assert.equal(box.afterMark, true);
    // The open document's name in the title bar, and the recent list.
    await page.click('.tree-file[data-path="x\u202Egnp.md"]');
    await page.waitForFunction(() => document.querySelector('#recent-list .item .hidden-char'));
    assert.deepEqual(await page.evaluate(() => {
      const name = document.getElementById('current-file');
      return [name.querySelector('.hidden-char')?.textContent, name.title.endsWith('x[U+202E]gnp.md'),
        document.querySelector('#recent-list .item .hidden-char')?.textContent];
    }), ['U+202E', true, 'U+202E']);
    // The status bar's full path too.
    await page.waitForFunction(() => document.getElementById('st-path').textContent.endsWith('x[U+202E]gnp.md'));
  } finally {
    await close();
    tree.remove();
  }
});
