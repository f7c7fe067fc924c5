// Writing comfort in the editor, in Chromium against the real dispatcher:
// lists go on and end with Enter, Backspace takes a marker away, Tab
// indents, Escape then Tab leaves; the text size scales both stages together.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openWithDialogs, pageSuite } from './harness.mjs';

let browser, server;
const tree = pageSuite((b, s) => { browser = b; server = s; });

const start = (opts = {}) => openWithDialogs(browser, server, opts);
const lastFile = (folder, path) => ({ 'vesk-last-file': JSON.stringify({ folder, path }) });
const frames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

// "|" marks the caret, "«" … "»" a selection.
async function setDoc(page, marked) {
  await page.evaluate(async (m) => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const caret = m.indexOf('|');
    const text = m.replace(/[|«»]/g, '');
    const selection = caret >= 0 ? { anchor: caret } : { anchor: m.indexOf('«'), head: m.indexOf('»') - 1 };
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection });
    view.focus();
  }, marked);
}

async function readDoc(page) {
  return page.evaluate(async () => {
    const { viewOf } = await import('./editor-view.js');
    const { state } = viewOf(document.querySelector('#editor .cm-editor'));
    const { from, to, head } = state.selection.main;
    const text = state.doc.toString();
    return from === to ? `${text.slice(0, head)}|${text.slice(head)}` : `${text.slice(0, from)}«${text.slice(from, to)}»${text.slice(to)}`;
  });
}

test('Enter, Backspace, Tab and Shift+Tab on Markdown lines', async () => {
  const cases = [
    // before, keys, after
    ['- 列表项|', ['Enter'], '- 列表项\n- |'],
    ['* a|', ['Enter'], '* a\n* |'],
    ['1. 一\n2. 二|', ['Enter'], '1. 一\n2. 二\n3. |'],
    ['1. 一|\n2. 二\n3. 三', ['Enter'], '1. 一\n2. |\n3. 二\n4. 三'],
    ['- [ ] 任务|', ['Enter'], '- [ ] 任务\n- [ ] |'],
    ['- [x] 完成|', ['Enter'], '- [x] 完成\n- [ ] |'],
    ['> 引文|', ['Enter'], '> 引文\n> |'],
    ['- a\n- |', ['Enter'], '- a\n|'],
    ['正文|', ['Enter'], '正文\n|'],
    ['- |项', ['Backspace'], '|项'],
    ['> |引文', ['Backspace'], '|引文'],
    ['- a\n- b|', ['Tab'], '- a\n  - b|'],
    ['- a\n  - b|', ['Shift+Tab'], '- a\n- b|'],
    ['«甲\n乙»', ['Tab'], '  «甲\n  乙»'],
    ['«  甲\n  乙»', ['Shift+Tab'], '«甲\n乙»'],
    ['- a\n  - |', ['Enter'], '- a\n- |'],
    ['> 引文\n> |', ['Enter'], '> 引文\n|'],
    ['1. 一\n2. |', ['Enter'], '1. 一\n|'],
  ];
  const dir = tree({ 'a.md': '' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'edit' } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  const got = [];
  for (const [before, keys] of cases) {
    await setDoc(page, before);
    for (const k of keys) await page.keyboard.press(k);
    got.push(await readDoc(page));
  }
  assert.deepEqual(got, cases.map((c) => c[2]));
  await close();
});

test('Escape then Tab leaves the editor; Tab alone stays in it', async () => {
  const dir = tree({ 'a.md': 'x' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'edit' } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await setDoc(page, 'x|');
  const inEditor = () => page.evaluate(() => !!document.activeElement?.closest('#editor'));
  await page.keyboard.press('Tab');
  assert.equal(await inEditor(), true);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await inEditor(), false);
  assert.equal(await readDoc(page).catch(() => null) !== null, true);
  await close();
});

test('text size: keys and panel scale both stages, stay in range, persist, and split sync stays aligned', async () => {
  const long = Array.from({ length: 200 }, (_, i) => `## 第${i + 1}节\n\n段落 ${i + 1}，${'文字'.repeat(30)}\n`).join('\n');
  const dir = tree({ 'a.md': long });
  const { page, context, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'split' } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await page.waitForSelector('#preview-body h2');
  const sizes = () => page.evaluate(() => ({
    editor: Math.round(parseFloat(getComputedStyle(document.querySelector('#editor .cm-content')).fontSize) * 100) / 100,
    preview: Math.round(parseFloat(getComputedStyle(document.querySelector('#preview-body p')).fontSize) * 100) / 100,
    label: document.getElementById('text-size').textContent,
    stored: localStorage.getItem('vesk-text-size'),
  }));
  const base = await sizes();
  assert.deepEqual([base.editor, base.preview, base.label], [13.5, 15.5, '100%']);
  await page.click('#preview-pane');
  await page.keyboard.press('Control+=');
  await page.keyboard.press('Control+=');
  let s = await sizes();
  assert.deepEqual([s.editor, s.preview, s.label, s.stored], [16.2, 18.6, '120%', '120']);
  for (let i = 0; i < 20; i++) await page.keyboard.press('Control+-');
  s = await sizes();
  assert.deepEqual([s.label, s.editor], ['80%', 10.8]);
  await page.keyboard.press('Control+0');
  assert.equal((await sizes()).label, '100%');
  // from inside the editor too, leaving its text alone
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+=');
  assert.equal((await sizes()).label, '110%');
  await page.keyboard.press('Control+0');
  assert.equal(await page.evaluate(() => document.querySelector('#editor .cm-content').textContent.includes('=')), false);
  // the panel's buttons, up to the ceiling
  await page.click('#settings-btn');
  for (let i = 0; i < 15; i++) await page.click('#text-larger', { force: true });
  s = await sizes();
  assert.deepEqual([s.label, s.preview, s.stored], ['200%', 31, '200']);
  assert.equal(await page.evaluate(() => document.getElementById('text-larger').disabled), true);
  await page.keyboard.press('Escape');

  // After a change the stages still show the same line at the top.
  await page.keyboard.press('Control+0');
  await page.evaluate(() => { document.getElementById('preview-pane').scrollTop = 3000; });
  await page.waitForTimeout(300);
  const heading = () => page.evaluate(() => {
    const ed = document.getElementById('edit-pane');
    const pv = document.getElementById('preview-pane');
    const top = (pane, sel) => [...pane.querySelectorAll(sel)]
      .find((e) => e.textContent.trim() && e.getBoundingClientRect().bottom > pane.getBoundingClientRect().top + 1)?.textContent;
    return { preview: top(pv, 'h2, p'), editor: top(ed, '.cm-line') };
  });
  const before = await heading();
  await page.keyboard.press('Control+=');
  await page.keyboard.press('Control+=');
  await page.keyboard.press('Control+=');
  await page.waitForTimeout(400);
  await frames(page);
  // Scrolling the preview again: the editor follows to the same section.
  await page.evaluate(() => { document.getElementById('preview-pane').scrollTop += 2000; });
  await page.waitForTimeout(400);
  const afterScroll = await heading();
  const section = (t) => Number(/(?:第|段落 )(\d+)/.exec(t ?? '')?.[1]);
  assert.ok(section(before.preview) > 0);
  assert.ok(Math.abs(section(afterScroll.preview) - section(afterScroll.editor)) <= 1, JSON.stringify(afterScroll));

  // kept across starts
  const page2 = await context.newPage();
  await page2.goto(server.url);
  await page2.waitForSelector('#editor[data-ready]', { state: 'attached' });
  assert.equal(await page2.evaluate(() => document.getElementById('text-size').textContent), '130%');
  await close();
});
