// Finding one's way in Chromium, on real documents read by the real
// dispatcher: the outline (rows, mark, jumps, folds), quick open, and back
// and forward.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, openPage, servePage, tempTree, editorReady } from './harness.mjs';

let browser, server, tree;

// Sections long enough to scroll: "# 一" … with second- and third-level headings inside.
function longDoc() {
  const out = [];
  const para = (n) => { for (let i = 0; i < n; i++) out.push(`正文 ${out.length} 这是一段正文，用来把页面撑长。`, ''); };
  for (const top of ['一', '二', '三']) {
    out.push(`# 第${top}章 *强调*`, '');
    para(6);
    for (const sub of [1, 2, 3]) {
      out.push(`## ${top}.${sub} \`代码\``, '');
      para(8);
      if (sub === 2) {
        out.push(`### ${top}.${sub}.深`, '');
        para(5);
      }
    }
  }
  out.push('[回到开头](#第一章-强调)', '');
  return out.join('\n');
}

before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  tree = tempTree({ 'long.md': longDoc(), 'plain.md': 'no headings here\n', 'notes/read-me.md': '# R\n', 'quick-open.md': '# Q\n',
    'ch/第10章.md': '', 'ch/第2章.md': '' });
});
after(async () => { await browser?.close(); server?.close(); tree?.remove(); });

const frames = (page, n = 3) => page.evaluate((k) => new Promise((ok) => {
  const step = (i) => (i === 0 ? ok() : requestAnimationFrame(() => step(i - 1)));
  step(k);
}), n);

async function start(opts = {}) {
  const o = await openPage(browser, server, { startupArgs: [join(tree.dir, 'long.md')], ...opts });
  o.page.on('dialog', (d) => d.accept());
  await o.page.waitForFunction(() => document.getElementById('current-file').textContent === 'long.md');
  await editorReady(o.page);
  await o.page.waitForSelector('#outline-list .ol-row');
  await frames(o.page);
  return o;
}

const outlineRows = (page) => page.evaluate(() => [...document.querySelectorAll('#outline-list .ol-row')]
  .map((r) => [r.dataset.level, r.style.paddingLeft, r.querySelector('.ol-tri').textContent, r.textContent.slice(r.querySelector('.ol-tri').textContent.length), r.hidden]));
const markedText = (page) => page.evaluate(() => document.querySelector('#outline-list .ol-row.on .ol-text')?.textContent ?? null);

/** Top offset of the preview's heading with that text, in the stage's scrolled content. */
const headingTop = (page, text) => page.evaluate((t) => {
  const pane = document.getElementById('preview-pane');
  const h = [...document.querySelectorAll('#preview-body > h1, #preview-body > h2, #preview-body > h3')].find((e) => e.textContent === t);
  return h.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
}, text);

/** The source line (0-based) at the top of the source stage, read from the editor's view. */
const editTopLine = (page) => page.evaluate(async () => {
  const { viewOf } = await import('./editor-view.js');
  const view = viewOf(document.querySelector('#editor .cm-editor'));
  const pane = document.getElementById('edit-pane');
  const h = pane.getBoundingClientRect().top - view.documentTop;
  return view.state.doc.lineAt(view.lineBlockAtHeight(h + 1).from).number - 1;
});
const lineOf = (page, text) => page.evaluate(async (t) => {
  const { viewOf } = await import('./editor-view.js');
  return viewOf(document.querySelector('#editor .cm-editor')).state.doc.toString().split('\n').indexOf(t);
}, text);

async function setMode(page, mode) {
  await page.click(`#mode-${mode}-btn`);
  await frames(page);
}

test('outline: empty states, levels as an indented tree, the text as rendered', async () => {
  const o = await openPage(browser, server);
  assert.equal(await o.page.textContent('#outline-list'), '未打开文档');
  await o.close();

  const { page, close } = await start();
  const rows = await outlineRows(page);
  assert.equal(rows.length, 15);
  assert.deepEqual(rows.slice(0, 6), [
    ['1', '8px', '▾', '第一章 强调', false],
    ['2', '22px', '', '一.1 代码', false],
    ['2', '22px', '▾', '一.2 代码', false],
    ['3', '36px', '', '一.2.深', false],
    ['2', '22px', '', '一.3 代码', false],
    ['1', '8px', '▾', '第二章 强调', false],
  ]);
  await page.click('.tree-file[data-path="plain.md"]');
  await page.waitForFunction(() => document.getElementById('outline-list').textContent === '这个文档没有标题');
  await close();
});

test('outline in edit mode: it follows the opened document and typing, while the hidden preview waits to be shown', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'edit' } });
  assert.equal((await outlineRows(page)).length, 15);
  await page.evaluate(() => {
    window.__pageChanges = 0;
    new MutationObserver(() => { window.__pageChanges += 1; })
      .observe(document.getElementById('preview-body'), { childList: true, subtree: true });
  });
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n\n# 新的一章', { delay: 30 });
  await page.waitForFunction(() => [...document.querySelectorAll('#outline-list .ol-text')].at(-1)?.textContent === '新的一章');
  assert.equal((await outlineRows(page)).length, 16);
  assert.equal(await page.evaluate(() => window.__pageChanges), 0);
  // Shown, the page takes the document whole, its start first and the rest in slices.
  await page.click('#mode-split-btn');
  await page.waitForFunction(() => document.getElementById('preview-body').getAttribute('aria-busy') === null
    && document.querySelector('#preview-body > h1:last-of-type')?.textContent === '新的一章');
  await close();
});

test('outline mark: the preview top in preview mode, the editor top line in edit mode; the list keeps its place', async () => {
  const { page, close } = await start();
  const scrollPreview = async (top) => {
    await page.evaluate((t) => { document.getElementById('preview-pane').scrollTop = t; }, top);
    await frames(page, 4);
  };
  await scrollPreview(0);
  assert.equal(await markedText(page), '第一章 强调');
  await scrollPreview(await headingTop(page, '二.2 代码'));
  assert.equal(await markedText(page), '二.2 代码');
  await scrollPreview((await headingTop(page, '二.3 代码')) - 80);
  assert.equal(await markedText(page), '二.2.深');

  // The user scrolls the list away; a mark that stays in view does not pull it back.
  await page.evaluate(() => { document.getElementById('outline-list').scrollTop = 0; });
  await scrollPreview((await headingTop(page, '一.1 代码')) + 10);
  assert.equal(await markedText(page), '一.1 代码');
  const listTop = await page.evaluate(() => document.getElementById('outline-list').scrollTop);
  await scrollPreview((await headingTop(page, '一.1 代码')) + 60);
  assert.equal(await page.evaluate(() => document.getElementById('outline-list').scrollTop), listTop);
  // A mark below the list's view scrolls the list just enough to show it.
  await scrollPreview(await headingTop(page, '三.3 代码'));
  const seen = await page.evaluate(() => {
    const list = document.getElementById('outline-list').getBoundingClientRect();
    const row = document.querySelector('#outline-list .ol-row.on').getBoundingClientRect();
    return { inside: row.top >= list.top - 1 && row.bottom <= list.bottom + 1, atBottom: Math.abs(row.bottom - list.bottom) < 2 };
  });
  assert.deepEqual(seen, { inside: true, atBottom: true });

  await setMode(page, 'edit');
  await page.click('#outline-list .ol-row:has-text("二.1 代码")');
  await frames(page, 4);
  assert.equal(await editTopLine(page), await lineOf(page, '## 二.1 `代码`'));
  assert.equal(await markedText(page), '二.1 代码');
  await page.evaluate(() => { document.getElementById('edit-pane').scrollTop -= 100; });
  await frames(page, 4);
  assert.equal(await markedText(page), '第二章 强调');
  await close();
});

test('outline click in split lands both stages on the heading; folds hide children and stay with the document', async () => {
  const { page, close } = await start();
  await setMode(page, 'split');
  await page.click('#outline-list .ol-row:has-text("三.2.深")');
  await frames(page, 4);
  const previewTop = await page.evaluate(() => document.getElementById('preview-pane').scrollTop);
  assert.ok(Math.abs(previewTop - (await headingTop(page, '三.2.深'))) < 1.5, 'preview at the heading');
  assert.equal(await editTopLine(page), await lineOf(page, '### 三.2.深'));
  assert.equal(await markedText(page), '三.2.深');

  await page.click('#outline-list .ol-row:has-text("第一章") .ol-tri');
  const hidden = async () => (await outlineRows(page)).filter((r) => r[4]).map((r) => r[3]);
  assert.deepEqual(await hidden(page), ['一.1 代码', '一.2 代码', '一.2.深', '一.3 代码']);
  await page.click('.tree-file[data-path="plain.md"]');
  await page.waitForFunction(() => document.getElementById('outline-list').textContent === '这个文档没有标题');
  await page.click('.tree-file[data-path="long.md"]');
  await page.waitForSelector('#outline-list .ol-row');
  assert.deepEqual(await hidden(page), ['一.1 代码', '一.2 代码', '一.2.深', '一.3 代码']);
  assert.equal(await page.textContent('#outline-list .ol-row.folded .ol-tri'), '▸');
  await close();
});

test('quick open: recent first when empty, ranked while typing, keys and clicks open, Escape closes', async () => {
  const { page, close } = await start();
  await page.click('.tree-file[data-path="plain.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'plain.md');
  await page.keyboard.press('Control+p');
  await page.waitForSelector('#quick-open:not([hidden])');
  const rows = () => page.evaluate(() => [...document.querySelectorAll('#qo-list .qo-row')].map((r) => [r.dataset.path, r.classList.contains('on')]));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'qo-input');
  // Recent first, then the others by name, numbers by value.
  assert.deepEqual((await rows()).map(([p]) => p), ['plain.md', 'long.md', 'ch/第2章.md', 'ch/第10章.md', 'notes/read-me.md', 'quick-open.md']);
  assert.deepEqual((await rows())[0], ['plain.md', true]);
  await page.keyboard.type('rme');
  assert.deepEqual(await rows(), [['notes/read-me.md', true]]);
  assert.equal(await page.innerHTML('#qo-list .qo-name'), '<b>r</b>ead-<b>m</b><b>e</b>.md');
  await page.fill('#qo-input', 'qo');
  assert.deepEqual(await rows(), [['quick-open.md', true]]);
  await page.fill('#qo-input', 'md');
  await page.keyboard.press('ArrowDown');
  const second = (await rows())[1][0];
  assert.equal((await rows())[1][1], true);
  await page.keyboard.press('Enter');
  await page.waitForFunction((p) => document.getElementById('current-file').textContent === p, second);
  assert.equal(await page.isHidden('#quick-open'), true);

  await page.keyboard.press('Control+p');
  await page.keyboard.type('zzzz');
  assert.equal(await page.textContent('#qo-list'), '没有匹配的文档');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#quick-open'), true);
  await page.keyboard.press('Control+p');
  await page.fill('#qo-input', 'long');
  await page.click('#qo-list .qo-row');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'long.md');
  await close();
});

test('quick open: moving past the rows in view reaches the further matches in their order', async () => {
  const many = tempTree(Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`n${String(i).padStart(2, '0')}.md`, '# n\n'])));
  const o = await openPage(browser, server, { startupArgs: [join(many.dir, 'n00.md')] });
  try {
    await o.page.waitForFunction(() => document.getElementById('current-file').textContent === 'n00.md');
    await o.page.keyboard.press('Control+p');
    await o.page.waitForSelector('#quick-open:not([hidden])');
    await o.page.keyboard.type('n');
    const shown = () => o.page.evaluate(() => [...document.querySelectorAll('#qo-list .qo-row')].map((r) => r.dataset.path));
    const inView = (await shown()).length;
    assert.ok(inView >= 3 && inView < 40, String(inView));
    for (let i = 0; i < 3; i++) await o.page.keyboard.press('PageDown');
    const want = `n${String(3 * inView).padStart(2, '0')}.md`;
    assert.equal(await o.page.textContent('#qo-list .qo-row.on'), want);
    assert.equal((await shown()).at(-1), want);
    assert.equal(await o.page.textContent('#qo-foot'), '40 个匹配');
    await o.page.keyboard.press('End');
    for (let i = 0; i < 40; i++) await o.page.keyboard.press('ArrowDown');
    assert.equal(await o.page.textContent('#qo-list .qo-row.on'), 'n39.md');
  } finally {
    await o.close();
    many.remove();
  }
});

test('back and forward: documents and jumps, each with its scroll position; Alt+arrows and mouse buttons', async () => {
  const { page, close } = await start();
  const pos = () => page.evaluate(() => [document.getElementById('current-file').textContent, Math.round(document.getElementById('preview-pane').scrollTop)]);
  await page.evaluate(() => { document.getElementById('preview-pane').scrollTop = 700; });
  await frames(page, 4);
  await page.click('.tree-file[data-path="plain.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'plain.md');
  await page.keyboard.press('Alt+ArrowLeft');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'long.md');
  await frames(page, 4);
  assert.deepEqual(await pos(), ['long.md', 700]);
  await page.keyboard.press('Alt+ArrowRight');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'plain.md');
  await page.keyboard.press('Alt+ArrowLeft');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'long.md');
  await frames(page, 4);

  // A jump through the outline, then a heading link: Back retraces both.
  await page.click('#outline-list .ol-row:has-text("三.1 代码")');
  await frames(page, 4);
  const atJump = (await pos())[1];
  assert.ok(Math.abs(atJump - (await headingTop(page, '三.1 代码'))) < 1.5);
  await page.evaluate(() => { document.getElementById('preview-pane').scrollTop = document.getElementById('preview-pane').scrollHeight; });
  await frames(page, 4);
  await page.click('#preview-body a[href^="#"]');
  await frames(page, 4);
  assert.ok((await pos())[1] < 100, 'the link went to the first heading');
  await page.keyboard.press('Alt+ArrowLeft');
  await frames(page, 4);
  assert.ok((await pos())[1] > atJump + 200, 'back at the end of the document');
  // The place of the outline jump followed the user to the end of the document;
  // before it, the document where it was left. Mouse button 3 is back.
  const end = (await pos())[1];
  await page.evaluate(() => {
    for (const type of ['mousedown', 'mouseup']) document.getElementById('preview-body').dispatchEvent(new MouseEvent(type, { button: 3, bubbles: true }));
  });
  await frames(page, 4);
  assert.deepEqual(await pos(), ['long.md', 700]);
  await page.keyboard.press('Alt+ArrowLeft');
  await frames(page, 4);
  assert.deepEqual(await pos(), ['long.md', 700], 'nothing before the first place');
  await page.keyboard.press('Alt+ArrowRight');
  await frames(page, 4);
  assert.deepEqual(await pos(), ['long.md', end]);
  await page.evaluate(() => {
    for (const type of ['mousedown', 'mouseup']) document.getElementById('preview-body').dispatchEvent(new MouseEvent(type, { button: 4, bubbles: true }));
  });
  await frames(page, 4);
  assert.ok((await pos())[1] < 100, 'forward to the heading link target');
  await close();
});
