// Page core in Chromium against the real dispatcher on temporary folders:
// start-up priorities, restore, opening and switching with the discard
// prompt, saving and its failures, the dirty edges sent to the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openWithDialogs, readEditorText, pageSuite } from './harness.mjs';

let browser, server;
const tree = pageSuite((b, s) => { browser = b; server = s; });

/** Opens the page; dialogs are recorded, confirmations answered from `answers` (true accepts). */
async function start(opts = {}, answers = []) {
  const o = await openWithDialogs(browser, server, opts, answers);
  // the first landing has run once the status bar counts the editor's text
  await o.page.waitForFunction(() => document.getElementById('st-words').textContent !== '0 字');
  return o;
}

const ui = async (page) => ({ ...await page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  return {
    file: t('current-file'), title: document.getElementById('current-file').title, label: t('save-label'),
    dot: !document.getElementById('file-dot').hidden, disabled: document.getElementById('save-btn').disabled,
    lit: document.getElementById('save-btn').classList.contains('is-dirty'), path: t('st-path'),
    active: [...document.querySelectorAll('.tree-file.active')].map((e) => e.dataset.path),
  };
}), editor: await page.evaluate(readEditorText) });
const calls = (page, cmd) => page.evaluate((c) => window.__veskTest.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
// The unsaved flag's edges as the host's close guard gets them.
const edges = async (page) => (await calls(page, 'set_dirty')).map(({ dirty }) => ({ dirty }));
const store = (page) => page.evaluate(() => ({
  folder: localStorage.getItem('vesk-last-folder'), file: JSON.parse(localStorage.getItem('vesk-last-file') ?? 'null'),
}));
const idle = (page, ms = 150) => page.waitForTimeout(ms);

async function typeInEditor(page, text) {
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

test('a startup file wins over the stored session and becomes the stored session', async () => {
  const a = tree({ 'one.md': '# One\n\nfirst', 'two.md': 'two' });
  const b = tree({ 'x.md': '# X' });
  const { page, close } = await start({
    startupArgs: [join(a, 'one.md')],
    storage: { 'vesk-last-file': JSON.stringify({ folder: b, path: 'x.md' }), 'vesk-last-folder': b, 'vesk-mode': 'split' },
  });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'one.md');
  const u = await ui(page);
  assert.equal(u.editor, '# One\n\nfirst');
  assert.equal(u.path, `${a}/one.md`);
  assert.equal(u.title, `${a}/one.md`);
  assert.deepEqual(u.active, ['one.md']);
  assert.deepEqual([u.label, u.dot, u.disabled], ['已保存', false, false]);
  assert.deepEqual(await calls(page, 'list_md_files'), [{ folder: a, withSkipped: true }]);
  assert.deepEqual(await calls(page, 'read_md_file'), [{ folder: a, path: 'one.md' }]);
  assert.deepEqual(await store(page), { folder: a, file: { folder: a, path: 'one.md' } });
  assert.equal(await page.evaluate(() => document.getElementById('stages').classList.contains('split')), true);
  assert.equal(await page.evaluate(() => document.querySelector('#preview-body h1').textContent), 'One');
  assert.deepEqual(await edges(page), []);
  await close();
});

test('restore: the last document as a two-field record, a subfolder document included', async () => {
  const a = tree({ 'top.md': 'top', 'sub/deep.md': '# Deep' });
  const { page, close } = await start({ storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'sub/deep.md' }) } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'sub/deep.md');
  const u = await ui(page);
  assert.equal(u.editor, '# Deep');
  assert.deepEqual(u.active, ['sub/deep.md']);
  assert.equal(u.path, `${a}/sub/deep.md`);
  assert.deepEqual(await store(page), { folder: a, file: { folder: a, path: 'sub/deep.md' } });
  await close();
});

test('restore fallbacks: plain-path record, deleted document, emptied folder', async () => {
  const a = tree({ 'a.md': 'A', 'b.md': 'B' });
  // an older plain-path value counts as absent: the last folder opens, no document
  let o = await start({ storage: { 'vesk-last-file': join(a, 'a.md'), 'vesk-last-folder': a } });
  await o.page.waitForFunction(() => document.querySelectorAll('.tree-file').length === 2);
  await idle(o.page);
  assert.deepEqual(await calls(o.page, 'read_md_file'), []);
  assert.equal((await ui(o.page)).file, '未打开文档');
  await o.close();

  // the last document is gone while the folder still lists others: the folder opens, then the alert
  const gone = { 'vesk-last-file': JSON.stringify({ folder: a, path: 'gone.md' }) };
  o = await start({ storage: gone });
  await o.page.waitForFunction(() => document.querySelectorAll('.tree-file').length === 2);
  await idle(o.page, 300);
  assert.equal(o.dialogs.length, 1);
  assert.match(o.dialogs[0], /^alert:读取失败：.+/);
  assert.equal((await ui(o.page)).file, '未打开文档');
  await o.close();

  // the folder lists nothing any more: its empty message, no document, no alert (the
  // document is read beside the listing, so its failure is only dropped)
  const empty = tree({ 'note.txt': 'x' });
  o = await start({ storage: { 'vesk-last-file': JSON.stringify({ folder: empty, path: 'a.md' }) } });
  await o.page.waitForFunction((dir) => localStorage.getItem('vesk-last-folder') === dir, empty);
  await o.page.waitForSelector('#tree-container .empty:has-text("这个文件夹里没有 .md 文件")');
  await idle(o.page, 300);
  assert.deepEqual(o.dialogs, []);
  assert.equal((await ui(o.page)).file, '未打开文档');
  await o.close();
});

test('switching with unsaved edits: the prompt, Cancel keeps everything, OK switches; dirty edges only', async () => {
  const a = tree({ 'a.md': '# A', 'b.md': '# B' });
  const answers = [false, false, true];
  const { page, close, dialogs } = await start({
    storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' },
  }, answers);
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await typeInEditor(page, ' typed many chars');
  // The mark follows the key in the next frames.
  await page.waitForFunction(() => document.getElementById('save-btn').classList.contains('is-dirty'));
  let u = await ui(page);
  assert.deepEqual([u.label, u.dot, u.lit], ['未保存', true, true]);
  assert.deepEqual(await edges(page), [{ dirty: true }]);
  // With the document whose draft a discarding close drops.
  assert.deepEqual(await calls(page, 'set_dirty'), [{ dirty: true, folder: a, path: 'a.md' }]);

  await page.click('.tree-file[data-path="b.md"]');
  await idle(page);
  u = await ui(page);
  assert.equal(dialogs.at(-1), 'confirm:当前文件有未保存的修改，切换会丢弃它们。确定切换吗？');
  assert.deepEqual([u.file, u.editor, u.dot, u.active], ['a.md', '# A typed many chars', true, ['a.md']]);

  // a handed-over file asks too; refusing keeps the document and the flag
  await page.evaluate((p) => window.__veskTest.emit('open-md-file', p), join(a, 'b.md'));
  await idle(page);
  assert.equal(dialogs.length, 2);
  u = await ui(page);
  assert.deepEqual([u.file, u.editor, u.dot], ['a.md', '# A typed many chars', true]);

  await page.click('.tree-file[data-path="b.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'b.md');
  u = await ui(page);
  assert.deepEqual([u.editor, u.dot, u.label, u.active], ['# B', false, '已保存', ['b.md']]);
  assert.deepEqual(await edges(page), [{ dirty: true }, { dirty: false }]);
  assert.deepEqual(await store(page), { folder: a, file: { folder: a, path: 'b.md' } });

  // an empty payload does nothing
  await page.evaluate(() => window.__veskTest.emit('open-md-file', ''));
  await idle(page);
  assert.equal((await calls(page, 'list_md_files')).length, 1);
  await close();
});

test('a handed-over file in the open folder: listed again, search emptied, bare name loaded', async () => {
  const a = tree({ 'a.md': 'A', 'b.md': 'B' });
  const { page, close } = await start({ storage: { 'vesk-last-folder': a } });
  await page.waitForFunction(() => document.querySelectorAll('.tree-file').length === 2);
  await page.fill('#search-input', 'zzz');
  await page.evaluate((p) => window.__veskTest.emit('open-md-file', p), join(a, 'b.md'));
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'b.md');
  assert.equal((await calls(page, 'list_md_files')).length, 2);
  assert.equal(await page.evaluate(() => document.getElementById('search-input').value), '');
  assert.deepEqual((await ui(page)).active, ['b.md']);
  // a path without a separator is no file
  await page.evaluate(() => window.__veskTest.emit('open-md-file', 'loose.md'));
  await idle(page);
  assert.equal(await page.evaluate(() => document.getElementById('tree-container').innerText),
    '这个路径不像一个文件：\nloose.md');
  await close();
});

test('saving: Ctrl+S writes, edges reach the host once, a clean save writes again silently', async () => {
  const a = tree({ 'crlf.md': 'line one\r\nline two\r\n' });
  const { page, close } = await start({ storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'crlf.md' }), 'vesk-mode': 'edit' } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'crlf.md');
  assert.deepEqual([await page.textContent('#st-lines'), await page.textContent('#st-words')], ['3 行', '14 字']);
  await typeInEditor(page, 'added');
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => document.getElementById('save-label').textContent === '已保存');
  // the file keeps its CR LF line breaks
  assert.equal(readFileSync(join(a, 'crlf.md'), 'utf8'), 'line one\r\nline two\r\nadded');
  await page.keyboard.press('Control+Shift+S');
  await page.click('#save-btn');
  await idle(page, 300);
  assert.equal((await calls(page, 'write_md_file')).length, 3);
  assert.deepEqual(await edges(page), [{ dirty: true }, { dirty: false }]);
  await close();
});

test('saving fails when the file is gone: the message, and the flag stays', async () => {
  const a = tree({ 'a.md': 'A' });
  const { page, close, dialogs } = await start({ storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await typeInEditor(page, 'x');
  rmSync(join(a, 'a.md'));
  await page.keyboard.press('Control+s');
  await idle(page, 300);
  assert.equal(dialogs.length, 1);
  assert.match(dialogs[0], /^alert:保存失败：文件不存在了/);
  const u = await ui(page);
  assert.deepEqual([u.dot, u.label, u.lit], [true, '未保存', true]);
  assert.deepEqual(await edges(page), [{ dirty: true }]);
  await close();
});

test('edits typed while a save is on its way stay flagged', async () => {
  const a = tree({ 'a.md': 'A' });
  const { page, close } = await start({ storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' } });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await typeInEditor(page, '1');
  await page.evaluate(() => { window.__veskTest.delays.write_md_file = 400; });
  await page.keyboard.press('Control+s');
  await page.keyboard.type('2');
  await page.waitForFunction(() => window.__veskTest.calls.filter((c) => c.cmd === 'write_md_file').length === 1);
  await idle(page, 700);
  assert.equal(readFileSync(join(a, 'a.md'), 'utf8'), 'A1');
  const u = await ui(page);
  assert.deepEqual([u.dot, u.label, u.editor], [true, '未保存', 'A12']);
  assert.deepEqual(await edges(page), [{ dirty: true }]);
  // the next save catches up and clears it
  await page.evaluate(() => { window.__veskTest.delays.write_md_file = 0; });
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => document.getElementById('save-label').textContent === '已保存');
  assert.equal(readFileSync(join(a, 'a.md'), 'utf8'), 'A12');
  await close();
});

test('typing into the welcome sample: the flag is sent, never shown, and guards a switch', async () => {
  const a = tree({ 'a.md': 'A' });
  const { page, close, dialogs } = await start({ storage: { 'vesk-mode': 'edit' } }, [true]);
  await typeInEditor(page, 'x');
  const u = await ui(page);
  assert.deepEqual([u.dot, u.lit, u.disabled, u.label], [false, false, true, '未打开']);
  assert.deepEqual(await edges(page), [{ dirty: true }]);
  await page.keyboard.press('Control+s');
  await idle(page);
  assert.deepEqual(dialogs, ['alert:还没有打开文件（欢迎示范页不用保存）']);
  await page.evaluate((p) => window.__veskTest.emit('open-md-file', p), join(a, 'a.md'));
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  assert.equal(dialogs[1], 'confirm:当前文件有未保存的修改，切换会丢弃它们。确定切换吗？');
  assert.deepEqual(await edges(page), [{ dirty: true }, { dirty: false }]);
  await close();
});

test('a read that fails keeps the document, the text, the flag and the marks', async () => {
  const a = tree({ 'a.md': 'A', 'b.md': 'B' });
  const { page, close, dialogs } = await start({ storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' } }, [true]);
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  // Unreadable rather than deleted: a deleted file now leaves the tree by itself.
  writeFileSync(join(a, 'b.md'), Buffer.from([0xff, 0xfe, 0x41]));
  await page.click('.tree-file[data-path="b.md"]');
  await idle(page, 300);
  assert.match(dialogs[0], /^alert:读取失败：/);
  const u = await ui(page);
  assert.deepEqual([u.file, u.editor, u.active], ['a.md', 'A', ['a.md']]);
  writeFileSync(join(a, 'b.md'), 'B again');
  await close();
});

test('a failed listing forgets the previous tree: clearing a search shows no stale rows', async () => {
  const a = tree({ 'a.md': 'A' });
  const { page, close } = await start({ storage: { 'vesk-last-folder': a } });
  await page.waitForSelector('.tree-file[data-path="a.md"]');
  await page.evaluate(() => window.__veskTest.emit('open-md-file', '/no/such/folder/x.md'));
  await page.waitForFunction(() => document.getElementById('tree-container').textContent.startsWith('读取失败：'));
  await page.fill('#search-input', 'a');
  await page.click('#search-clear');
  await idle(page, 300);
  assert.equal(await page.locator('#tree-container .tree-file').count(), 0);
  await close();
});

test('a document load sends both stages to the top and leaves no echo waiting', async () => {
  const long = Array.from({ length: 80 }, (_, i) => `## 节 ${i}\n\n段落 ${i}\n`).join('\n');
  const a = tree({ 'a.md': long, 'b.md': long.replaceAll('段落', '正文') });
  const { page, close } = await start({
    storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'split' },
    viewport: { width: 1280, height: 600 },
  });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  const tops = () => page.evaluate(() => ['edit-pane', 'preview-pane'].map((id) => document.getElementById(id).scrollTop));
  const scroll = async (id, top) => {
    await page.evaluate(([i, t]) => { document.getElementById(i).scrollTop = t; }, [id, top]);
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 20)))));
  };
  await scroll('edit-pane', 900);
  assert.ok((await tops())[1] > 300);
  await scroll('edit-pane', 0);
  assert.ok((await tops())[1] > 0); // the source's very top shows the first block's top
  await scroll('edit-pane', 900);
  await page.click('.tree-file[data-path="b.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'b.md');
  await page.waitForTimeout(200);
  // the echoes of the load's own settings are swallowed: an unrecognised one
  // from the source would have pulled the preview to its first block
  assert.deepEqual(await tops(), [0, 0]);
  // both stages were already at the top for this load: the next user scroll is synchronised at once
  await page.click('.tree-file[data-path="a.md"]');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await scroll('preview-pane', 600);
  assert.ok((await tops())[0] > 300, `source at ${(await tops())[0]}`);
  await close();
});

test('the unsaved mark follows the text: back to the loaded or saved text is saved again', async () => {
  // Each row: keys from the end of "# A", the mark after them, the flag's edges the host got.
  const cases = [
    ['x then Backspace', async (p) => { await p.keyboard.type('x'); await p.keyboard.press('Backspace'); }, '已保存', [true, false]],
    ['typing undone', async (p) => { await p.keyboard.type('ab'); await p.keyboard.press('Control+z'); }, '已保存', [true, false]],
    ['a letter typed over itself', async (p) => { await p.keyboard.press('Shift+ArrowLeft'); await p.keyboard.type('A'); }, '已保存', []],
    ['a real change', async (p) => { await p.keyboard.type('xy'); await p.keyboard.press('Backspace'); }, '未保存', [true]],
    ['saved, then away and back to the saved text', async (p) => {
      await p.keyboard.type('x');
      await p.keyboard.press('Control+s');
      await p.waitForFunction(() => document.getElementById('save-label').textContent === '已保存');
      await p.keyboard.press('Backspace');
      await p.keyboard.type('x');
    }, '已保存', [true, false, true, false]],
    ['a composition cancelled', async (p) => {
      const cdp = await p.context().newCDPSession(p);
      await cdp.send('Input.imeSetComposition', { text: 'ni', selectionStart: 2, selectionEnd: 2 });
      await p.waitForFunction(() => document.getElementById('save-label').textContent === '未保存');
      await cdp.send('Input.imeSetComposition', { text: '', selectionStart: 0, selectionEnd: 0 });
    }, '已保存', [true, false]],
  ];
  for (const [name, keys, label, want] of cases) {
    const a = tree({ 'a.md': '# A', 'b.md': '# B' });
    const { page, close, dialogs } = await start({
      storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' },
    }, [false]);
    await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
    await typeInEditor(page, '');
    await keys(page);
    await idle(page);
    const u = await ui(page);
    assert.deepEqual([u.label, u.dot], [label, label === '未保存'], name);
    assert.deepEqual((await edges(page)).map((e) => e.dirty), want, name);
    // The switch prompt asks exactly when the mark says unsaved.
    await page.click('.tree-file[data-path="b.md"]');
    await idle(page);
    assert.equal(dialogs.filter((d) => d.startsWith('confirm:')).length, label === '未保存' ? 1 : 0, name);
    await close();
  }
});

test('the status bar counts follow typing once it pauses, never in a key\'s own frame', async () => {
  const a = tree({ 'a.md': '# A' });
  const { page, close } = await start({
    storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' },
  });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await page.evaluate(() => {
    const seen = window.__counts = { lastInput: 0, changes: [] };
    document.addEventListener('input', () => { seen.lastInput = performance.now(); }, true);
    document.addEventListener('keydown', () => { seen.lastInput = performance.now(); }, true);
    new MutationObserver(() => seen.changes.push(performance.now() - seen.lastInput))
      .observe(document.getElementById('st-words'), { childList: true, characterData: true, subtree: true });
  });
  await typeInEditor(page, '甲乙 丙');
  await page.waitForFunction(() => document.getElementById('st-words').textContent === '5 字');
  assert.equal(await page.textContent('#st-lines'), '1 行');
  const { changes } = await page.evaluate(() => window.__counts);
  // each change a pause after the key before it (timers never fire early); one
  // change unless a busy machine spread the keys wider than the pause
  assert.ok(changes.length >= 1 && changes.length <= 4, `${changes.length} changes`);
  for (const c of changes) assert.ok(c >= 250, `counts changed ${c} ms after a key`);
  await close();
});

test('the unsaved flag\'s edges touch only the dot and the save button, never the file name', async () => {
  const a = tree({ 'a.md': '# A' });
  const { page, close } = await start({
    storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' },
  });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await page.evaluate(() => {
    const seen = window.__marks = [];
    const name = (n) => (n.nodeType === 1 ? n : n.parentElement).closest('[id]').id;
    const watch = new MutationObserver((list) => list.forEach((m) => seen.push(`${name(m.target)}:${m.type}`)));
    for (const bar of document.querySelectorAll('.topbar, .mainbar')) {
      watch.observe(bar, { subtree: true, childList: true, characterData: true, attributes: true });
    }
  });
  await typeInEditor(page, 'x');
  await page.waitForFunction(() => document.getElementById('save-label').textContent === '未保存');
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => document.getElementById('save-label').textContent === '已保存');
  const touched = [...new Set(await page.evaluate(() => window.__marks))].sort();
  assert.deepEqual(touched, ['file-dot:attributes', 'save-btn:attributes', 'save-label:childList']);
  await close();
});

test('a long text\'s draft goes in pieces, never splits a character, and comes back whole', async () => {
  // The first piece would end between the halves of the emoji.
  const long = `${'x'.repeat((1 << 17) - 1)}😀\n${'第二段 '.repeat(40000)}\n`;
  const a = tree({ 'long.md': long });
  const { page, close } = await start({
    storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'long.md' }), 'vesk-mode': 'edit' },
  });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'long.md');
  await typeInEditor(page, '末');
  await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'save_draft' && c.args.more === false),
    null, { timeout: 10000 });
  const sent = (await calls(page, 'save_draft')).map(({ piece, more, content }) => [piece, more, content.length]);
  assert.deepEqual(sent, [[0, true, (1 << 17) - 1], [1, true, 1 << 17], [2, false, long.length + 1 - (1 << 18) + 1]]);
  const drafts = await page.evaluate(() => window.__veskForward('take_drafts', {}));
  assert.deepEqual(drafts.ok.map((d) => [d.path, d.content === `${long}末`]), [['long.md', true]]);
  await close();
});

test('the unsaved mark follows a key in later frames: the line first, then the dot, then the save button', async () => {
  const a = tree({ 'a.md': '# A\n\ntext\n' });
  const { page, close } = await start({
    storage: { 'vesk-last-file': JSON.stringify({ folder: a, path: 'a.md' }), 'vesk-mode': 'edit' },
  });
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a.md');
  await page.evaluate(() => {
    // The frame each change was made in: one count per frame, taken first in it.
    let frame = 0;
    const tick = () => { frame += 1; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const seen = window.__frames = [];
    const what = (n) => {
      const el = (n.nodeType === 1 ? n : n.parentElement)?.closest('.cm-content, [id]');
      return el?.classList.contains('cm-content') ? 'line' : el?.id;
    };
    new MutationObserver((list) => list.forEach((m) => seen.push([what(m.target), frame])))
      .observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  const firstOf = async (mark) => {
    await page.waitForFunction((l) => document.getElementById('save-label').textContent === l, mark);
    const seen = await page.evaluate(() => window.__frames.splice(0));
    const at = (id) => seen.find(([el]) => el === id)?.[1];
    return [at('line'), at('file-dot'), at('save-label')];
  };
  for (const [key, mark] of [['x', '未保存'], ['Backspace', '已保存']]) {
    if (key === 'x') await typeInEditor(page, key);
    else await page.keyboard.press(key);
    const [line, dot, label] = await firstOf(mark);
    assert.ok(line < dot && dot < label, `${key}: line ${line}, dot ${dot}, label ${label}`);
  }
  // A window that draws no frames still shows the mark.
  await page.evaluate(() => { window.requestAnimationFrame = () => 0; });
  await page.keyboard.type('y');
  const [, dot, label] = await firstOf('未保存');
  assert.ok(dot !== undefined && label !== undefined);
  assert.equal(await page.evaluate(() => document.getElementById('file-dot').hidden), false);
  await close();
});
