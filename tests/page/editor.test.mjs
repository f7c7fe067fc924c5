// The source editor in Chromium against the real dispatcher: line breaks and
// the byte-order mark survive a save, undo stays within one document, find
// and replace, where the stages stand after a load and after the sidebar
// folds, the platform's path rules for handed-over files, and the colours of
// a long text as its parse catches up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openWithDialogs, readEditorText, replaceEditorText, editorReady, pageSuite } from './harness.mjs';
import { PLAIN_CUT_TEXT, PLAIN_SHOWN } from '../../page/src/render.js';

let browser, server;
const tree = pageSuite((b, s) => { browser = b; server = s; });

const start = (opts = {}, answers = []) => openWithDialogs(browser, server, opts, answers);

const ui = async (page) => ({
  ...await page.evaluate(() => ({
    file: document.getElementById('current-file').textContent,
    path: document.getElementById('st-path').textContent,
    label: document.getElementById('save-label').textContent,
    active: [...document.querySelectorAll('.tree-file.active')].map((e) => e.dataset.path),
  })),
  editor: await page.evaluate(readEditorText),
});
const calls = (page, cmd) => page.evaluate((c) => window.__veskTest.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const idle = (page, ms = 150) => page.waitForTimeout(ms);
const opened = (page, name) => page.waitForFunction((n) => document.getElementById('current-file').textContent === n, name);
const lastFile = (folder, path) => ({ 'vesk-last-file': JSON.stringify({ folder, path }) });
const frames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

async function typeAtEnd(page, text) {
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

test('line breaks and the byte-order mark survive open, edit, save', async () => {
  const cases = [
    ['crlf-bom.md', '\uFEFF# 标题\r\n\r\n正文\r\n', '\uFEFF# 标题\r\n\r\n正文\r\n加'],
    ['cr.md', 'a\rb\r', 'a\rb\r加'],
    ['lf-bom.md', '\uFEFFa\nb', '\uFEFFa\nb加'],
  ];
  const dir = tree(Object.fromEntries(cases.map(([name, content]) => [name, content])));
  for (const [name, , want] of cases) {
    const { page, close } = await start({ storage: { ...lastFile(dir, name), 'vesk-mode': 'edit' } });
    await opened(page, name);
    // the mark is not part of the text the user edits or counts
    assert.equal((await page.evaluate(readEditorText)).charCodeAt(0) === 0xfeff, false, name);
    await typeAtEnd(page, '加');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.getElementById('save-label').textContent === '已保存');
    assert.equal(readFileSync(join(dir, name), 'utf8'), want, name);
    await close();
  }
});

test('undo stays within one document: a load starts a fresh history', async () => {
  const dir = tree({ 'a.md': 'A', 'b.md': 'B' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'edit' } }, [true]);
  await opened(page, 'a.md');
  await typeAtEnd(page, 'xy');
  await page.click('.tree-file[data-path="b.md"]');           // discards, after the prompt
  await opened(page, 'b.md');
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  await idle(page);
  assert.deepEqual([(await ui(page)).editor, (await ui(page)).label], ['B', '已保存']);
  await typeAtEnd(page, '1');
  await page.keyboard.press('Control+z');
  assert.equal((await ui(page)).editor, 'B');
  await page.keyboard.press('Control+y');
  assert.equal((await ui(page)).editor, 'B1');
  assert.equal(readFileSync(join(dir, 'a.md'), 'utf8'), 'A');
  await close();
});

test('input method: composing shows the reading, committing leaves only the text, Escape while composing does nothing else', async () => {
  const dir = tree({ 'a.md': '甲\n' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'edit' } });
  await opened(page, 'a.md');
  const cdp = await page.context().newCDPSession(page);
  const compose = (text) => cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  const escape = async () => {
    for (const type of ['rawKeyDown', 'keyUp']) {
      await cdp.send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    }
  };
  const seen = () => page.evaluate(() => ({
    shown: document.querySelector('#editor .cm-content').innerText.replace(/\n+$/, ''),
    words: document.getElementById('st-words').textContent,
    label: document.getElementById('save-label').textContent,
    settings: !document.getElementById('settings-panel').hidden,
  }));
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  // the settings popover is open: an Escape that reached the page would close it
  await page.evaluate(() => { document.getElementById('settings-panel').hidden = false; });
  await compose('zhong');
  await compose('zhongwen');
  assert.equal((await seen()).shown, '甲\nzhongwen');
  await escape();
  assert.equal((await seen()).settings, true, 'Escape during composition closed a popup');
  await cdp.send('Input.insertText', { text: '中文' });
  await page.waitForFunction(() => document.getElementById('st-words').textContent === '3 字');
  assert.deepEqual(await seen(), { shown: '甲\n中文', words: '3 字', label: '未保存', settings: true });
  assert.equal((await ui(page)).editor, '甲\n中文');
  // a composition given up leaves the text as it was
  await compose('ri');
  await compose('');
  await page.waitForFunction(() => !document.querySelector('#editor .cm-content').innerText.includes('ri'));
  assert.equal((await ui(page)).editor, '甲\n中文');
  // after the composition Escape is the page's again
  await escape();
  assert.equal((await seen()).settings, false);
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => document.getElementById('save-label').textContent === '已保存');
  assert.equal(readFileSync(join(dir, 'a.md'), 'utf8'), '甲\n中文');
  await close();
});

test('Ctrl+H finds and replaces in the document with Chinese labels; Ctrl+F stays the folder search', async () => {
  const dir = tree({ 'a.md': '猫 cat\n猫 CAT\n狗' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'preview' } });
  await opened(page, 'a.md');
  await page.keyboard.press('Control+h');                     // from the preview: split mode shows the source
  await page.waitForSelector('.cm-search');
  const panel = await page.evaluate(() => ({
    mode: document.querySelector('#mode-seg .seg-btn.on').dataset.mode,
    find: document.querySelector('.cm-search [name=search]').placeholder,
    replace: document.querySelector('.cm-search [name=replace]').placeholder,
    buttons: [...document.querySelectorAll('.cm-search button')].map((b) => b.textContent),
    focused: document.activeElement?.name,
  }));
  assert.deepEqual(panel, {
    mode: 'split', find: '查找', replace: '替换为',
    buttons: ['下一个', '上一个', '全选匹配', '替换', '全部替换', '×'], focused: 'search',
  });
  await page.keyboard.type('猫');
  await page.fill('.cm-search [name=replace]', '鸟');
  await page.click('.cm-search button[name=replaceAll]');
  assert.equal((await ui(page)).editor, '鸟 cat\n鸟 CAT\n狗');
  assert.equal((await ui(page)).label, '未保存');
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'search-input');
  await close();
});

test('a newly opened document starts at the top in every mode, hidden stages included', async () => {
  const long = Array.from({ length: 120 }, (_, i) => `## 节 ${i}\n\n段落 ${i}\n`).join('\n');
  const dir = tree({ 'a.md': long, 'b.md': long.replaceAll('段落', '正文') });
  for (const openIn of ['preview', 'split', 'edit']) {
    const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'edit' }, viewport: { width: 1280, height: 600 } });
    await opened(page, 'a.md');
    // both stages far down, each while it shows
    for (const [mode, id] of [['edit', 'edit-pane'], ['preview', 'preview-pane']]) {
      await page.click(`#mode-${mode}-btn`);
      await page.evaluate((i) => { document.getElementById(i).scrollTop = 2000; }, id);
      await frames(page);
    }
    await page.click(`#mode-${openIn}-btn`);
    await page.click('.tree-file[data-path="b.md"]');
    await opened(page, 'b.md');
    for (const mode of ['preview', 'split', 'edit']) {
      await page.click(`#mode-${mode}-btn`);
      await frames(page);
      const [tops, first] = await page.evaluate(() => [['edit-pane', 'preview-pane']
        .filter((id) => !document.getElementById(id).hidden).map((id) => document.getElementById(id).scrollTop),
      Math.round(document.getElementById('preview-body').firstElementChild.getBoundingClientRect().top
        - document.getElementById('preview-body').getBoundingClientRect().top)]);
      // entering split mode aligns the preview with the source's top: its first block's top
      const top = mode === 'split' ? [0, first] : [0];
      assert.ok(tops.every((t, k) => t === 0 || t === top[k]), `opened in ${openIn}, shown in ${mode}: ${tops}`);
    }
    await close();
  }
});

test('folding the sidebar keeps the whole text reachable and the split aligned', async () => {
  const text = Array.from({ length: 150 }, (_, i) => (i % 3 === 0 ? `## 节 ${i}` : `${'一段会随宽度折行的文字 wraps with width. '.repeat(4)}${i}`)).join('\n\n');
  const dir = tree({ 'a.md': text });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'split' }, viewport: { width: 1280, height: 700 } });
  await opened(page, 'a.md');
  const settle = () => page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  for (const fold of [() => page.keyboard.press('Control+b'), () => page.click('#sidebar-toggle')]) {
    await fold();
    await settle();
    // the last line can be reached: at the stage's end it shows inside the stage
    const lastShown = await page.evaluate(async () => {
      const pane = document.getElementById('edit-pane');
      pane.scrollTop = pane.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const lines = document.querySelectorAll('#editor .cm-line');
      const last = lines[lines.length - 1].getBoundingClientRect();
      const box = pane.getBoundingClientRect();
      return { text: lines[lines.length - 1].textContent, inside: last.bottom <= box.bottom + 1 && last.top >= box.top };
    });
    assert.deepEqual(lastShown, { text: `${'一段会随宽度折行的文字 wraps with width. '.repeat(4)}149`, inside: true });
    // a heading scrolled to the top of the preview brings its source line to the top of the source
    const off = await page.evaluate(async () => {
      const { viewOf } = await import('./editor-view.js');
      const view = viewOf(document.querySelector('#editor .cm-editor'));
      const preview = document.getElementById('preview-pane');
      const h = [...document.querySelectorAll('#preview-body > h2')][20];
      preview.scrollTop = h.getBoundingClientRect().top - document.getElementById('preview-body').getBoundingClientRect().top;
      for (let k = 0; k < 6; k++) await new Promise((r) => requestAnimationFrame(r));
      const line = view.state.doc.line(Number(h.dataset.line) + 1);
      const el = view.domAtPos(line.from).node;
      const box = (el.nodeType === 1 ? el : el.parentElement).closest('.cm-line').getBoundingClientRect();
      return box.top - document.getElementById('edit-pane').getBoundingClientRect().top;
    });
    assert.ok(Math.abs(off) <= 2, `source line ${off}px from the stage top`);
  }
  await close();
});

test('handed-over paths on Linux: a backslash belongs to the name, a file in the root is no file to open', async () => {
  const a = tree({ 'a\\b.md': '# 反斜杠', 'c.md': 'C' });
  const { page, close } = await start();
  await page.evaluate((p) => window.__veskTest.emit('open-md-file', p), `${a}/a\\b.md`);
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'a\\b.md');
  const u = await ui(page);
  assert.deepEqual([u.editor, u.path, u.active], ['# 反斜杠', `${a}/a\\b.md`, ['a\\b.md']]);
  assert.deepEqual((await calls(page, 'list_md_files')).map((x) => x.folder), [a]);
  // a document in the filesystem root: the page's not-a-file case, the disk is never listed
  for (const root of ['/notes.md', '\\notes.md']) {
    await page.evaluate((p) => window.__veskTest.emit('open-md-file', p), root);
    await idle(page);
    assert.equal(await page.evaluate(() => document.getElementById('tree-container').innerText),
      `这个路径不像一个文件：\n${root}`);
  }
  assert.deepEqual((await calls(page, 'list_md_files')).map((x) => x.folder), [a]);
  assert.equal(await page.evaluate(() => localStorage.getItem('vesk-last-folder')), a);
  await close();
});


test('the split stays aligned far into a long text while the editor has the focus', async () => {
  // Lines whose wrapped height the editor can only estimate until it draws
  // them: short ones, and long Chinese ones that wrap over several rows.
  const text = Array.from({ length: 900 }, (_, i) => (i % 4 === 0 ? `## 节 ${i}`
    : i % 4 === 1 ? '长段落'.repeat(40 + (i % 7) * 25) : `短行 ${i}`)).join('\n\n');
  const dir = tree({ 'a.md': text });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'split' }, viewport: { width: 1280, height: 700 } });
  await opened(page, 'a.md');
  await page.click('#editor .cm-content');
  const offsets = await page.evaluate(async () => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const preview = document.getElementById('preview-pane');
    const edit = document.getElementById('edit-pane');
    const body = document.getElementById('preview-body');
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const out = [];
    for (const h of [...body.querySelectorAll(':scope > h2')].filter((_, k) => k % 37 === 36)) {
      const top = h.getBoundingClientRect().top - body.getBoundingClientRect().top;
      preview.scrollTop = top;
      for (let k = 0; k < 12; k++) await frame();
      const line = view.state.doc.line(Number(h.dataset.line) + 1);
      const el = view.domAtPos(line.from).node;
      const box = (el.nodeType === 1 ? el : el.parentElement).closest('.cm-line').getBoundingClientRect();
      // the source line at the stage's top, and the preview still where the user put it
      out.push([Math.round(box.top - edit.getBoundingClientRect().top), Math.round(preview.scrollTop - top)]);
    }
    return out;
  });
  assert.ok(offsets.length >= 4, `${offsets.length} headings checked`);
  for (const [source, preview] of offsets) {
    assert.ok(Math.abs(source) <= 2 && Math.abs(preview) <= 1, `source ${source}px, preview ${preview}px off: ${JSON.stringify(offsets)}`);
  }
  await close();
});

test('a long document shows its start at once and the rest in slices; a link to a heading near its end waits for all of it', async () => {
  // a link at the start whose definition stands at the end
  const long = `[参考][r]\n\n${Array.from({ length: 700 }, (_, i) => `## 节 ${i}\n\n${'正文'.repeat(30)} ${i}\n\n- 一\n- 二\n`).join('\n')}`
    + `\n## 末尾\n\n${Array.from({ length: 40 }, (_, i) => `尾段 ${i}`).join('\n\n')}\n\n[r]: https://example.org/r\n`;
  const dir = tree({ 'long.md': long, 'b.md': '[到末尾](long.md#末尾)\n' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'b.md'), 'vesk-mode': 'preview' }, viewport: { width: 1280, height: 700 } });
  await opened(page, 'b.md');
  const seen = await page.evaluate(() => new Promise((ok) => {
    const body = document.getElementById('preview-body');
    new MutationObserver((_, mo) => {
      if (document.getElementById('current-file').textContent !== 'long.md') return;
      mo.disconnect();
      ok({ busy: body.getAttribute('aria-busy'), blocks: body.children.length, first: body.firstElementChild.innerHTML });
    }).observe(document.getElementById('current-file'), { childList: true, characterData: true, subtree: true });
    document.querySelector('.tree-file[data-path="long.md"]').click();
  }));
  assert.equal(seen.busy, 'true');
  assert.equal(seen.first, '<a href="https://example.org/r">参考</a>');
  assert.ok(seen.blocks > 20 && seen.blocks < 2100, `${seen.blocks} blocks at first`);
  await page.waitForFunction(() => !document.getElementById('preview-body').hasAttribute('aria-busy'));
  const lines = await page.evaluate(() => [...document.getElementById('preview-body').children].map((e) => Number(e.dataset.line)));
  assert.equal(lines.length, 2142);
  assert.ok(lines.every((l, i) => i === 0 || l > lines[i - 1]), 'blocks in source order');

  // from the other document, a link to a heading near the end of this one
  await page.click('.tree-file[data-path="b.md"]');
  await opened(page, 'b.md');
  await page.click('#preview-body a');
  await opened(page, 'long.md');
  const off = await page.evaluate(() => document.getElementById('doc-末尾').getBoundingClientRect().top
    - document.getElementById('preview-pane').getBoundingClientRect().top);
  assert.ok(off >= 0 && off < 40, `heading ${off}px below the stage top`);
  await close();
});

test('a huge paragraph shows as plain text and the rest renders; a 50 MB line shows its start and can be edited', async () => {
  const patho = 'www.x.io *e* '.repeat(16000);
  const huge = `${'x'.repeat(50 * 1024 * 1024)}`;
  const dir = tree({ 'p.md': `前言 *强调*\n\n${patho}\n\n## 后面 *也* 在\n`, 'b.md': '# b\n' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'p.md'), 'vesk-mode': 'split' } });
  await opened(page, 'p.md');
  await page.waitForFunction(() => document.querySelector('#preview-body > h2'));
  const shown = await page.evaluate(() => [...document.getElementById('preview-body').children].map((e) => ({
    tag: e.tagName, inner: [...e.children].map((c) => c.tagName), text: e.firstChild.textContent,
  })));
  // no links, no emphasis: its text as it stands, up to what a plain paragraph shows
  const cut = patho.length - 1 > PLAIN_SHOWN;
  assert.deepEqual(shown.map((b) => [b.tag, b.inner]), [['P', ['EM']], ['P', cut ? ['SPAN'] : []], ['H2', ['EM']]]);
  assert.equal(shown[1].text, patho.slice(0, Math.min(PLAIN_SHOWN, patho.length - 1)));

  // the 50 MB line as the editor's text (the test bridge is no way to carry it)
  await replaceEditorText(page, huge);
  // the paragraph cut before still stands until the new text renders
  await page.waitForFunction(() => {
    const p = document.querySelector('#preview-body > p');
    return p?.querySelector('.plain-cut') && p.firstChild.textContent.startsWith('xxx');
  }, null, { timeout: 120000 });
  const big = await page.evaluate(async () => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const p = document.querySelector('#preview-body > p');
    return { doc: view.state.doc.length, shown: p.firstChild.textContent.length, cut: p.lastElementChild.textContent };
  });
  assert.deepEqual(big, { doc: huge.length, shown: PLAIN_SHOWN, cut: PLAIN_CUT_TEXT });
  // the editor takes keys at the start of the line
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+Home');
  await page.keyboard.type('ab');
  await page.waitForFunction(async () => {
    const { viewOf } = await import('./editor-view.js');
    return viewOf(document.querySelector('#editor .cm-editor')).state.doc.sliceString(0, 4) === 'abxx';
  });
  await page.waitForFunction(() => document.querySelector('#preview-body > p')?.firstChild.textContent.startsWith('abxx'));
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

test('a long text is parsed whole in the background; a fence typed far above the view recolours the text below', async () => {
  const lines = [];
  for (let i = 0; i < 9000; i++) lines.push(i % 2 ? '' : `第${i}行 **粗体${i}** 和一些文字, and some English words to make the line longer`);
  const dir = tree({ 'long.md': lines.join('\n') });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'long.md'), 'vesk-mode': 'edit' } });
  await opened(page, 'long.md');
  await editorReady(page);
  // the language alone stops a little past the view; the whole text gets parsed
  await page.evaluate(async () => { window.editorView = await import('./editor-view.js'); });
  await page.waitForFunction(() => {
    const { viewOf, parsedWhole } = window.editorView;
    return parsedWhole(viewOf(document.querySelector('#editor .cm-editor')));
  }, null, { timeout: 30000 });
  await page.evaluate(() => { const p = document.getElementById('edit-pane'); p.scrollTop = p.scrollHeight * 0.7; });
  // 'bold': every line in view that holds a strong span shows it bold; 'code': none does
  const inView = (want) => page.waitForFunction((w) => {
    const pane = document.getElementById('edit-pane').getBoundingClientRect();
    const shown = [...document.querySelectorAll('#edit-pane .cm-line')].filter((l) => {
      const r = l.getBoundingClientRect();
      return r.top >= pane.top && r.bottom <= pane.bottom && l.textContent.includes('**粗体');
    });
    const bold = (l) => [...l.querySelectorAll('span')].some((s) => getComputedStyle(s).fontWeight === '600');
    return shown.length > 5 && shown.every((l) => bold(l) === (w === 'bold'));
  }, want, { timeout: 30000 });
  await inView('bold');
  const edit = (changes) => page.evaluate(async (c) => {
    const { viewOf } = await import('./editor-view.js');
    viewOf(document.querySelector('#editor .cm-editor')).dispatch({ changes: c, userEvent: 'input' });
  }, changes);
  await edit({ from: 0, insert: '```\n' });
  await inView('code');
  await edit({ from: 0, to: 4 });
  await inView('bold');
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

test('a typed key keeps the colours around it and is parsed after its frame; Enter and Backspace right after it see the markup', async () => {
  const dir = tree({ 'a.md': '段落 **粗体文字** 结尾\n\n-项\n\n- 甲' });
  const { page, close } = await start({ storage: { ...lastFile(dir, 'a.md'), 'vesk-mode': 'edit' } });
  await opened(page, 'a.md');
  await editorReady(page);
  await page.evaluate(async () => { window.editorView = await import('./editor-view.js'); });
  const whole = () => page.waitForFunction(() => {
    const { viewOf, parsedWhole } = window.editorView;
    return parsedWhole(viewOf(document.querySelector('#editor .cm-editor')));
  });
  await whole();
  // Each row: a key typed at an offset (as the browser's own input is read), then at once, in the
  // same task, what the view shows and what a key bound to a command does.
  const typed = await page.evaluate(() => {
    const { viewOf, parsedWhole } = window.editorView;
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const type = (at, text) => view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: 'input.type' });
    const press = (key) => view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    const boldText = () => [...view.contentDOM.querySelectorAll('span')]
      .filter((s) => getComputedStyle(s).fontWeight === '600').map((s) => s.textContent).join('');
    const text = () => view.state.doc.toString();
    type(text().indexOf('文字'), '新');
    const out = { pendingAfterKey: !parsedWhole(view), boldAtOnce: boldText() };
    // "-项" becomes a list item by the typed space; Backspace then takes the marker away whole.
    type(text().indexOf('-项') + 1, ' ');
    press('Backspace');
    out.afterBackspace = text().split('\n')[2];
    type(text().length, '乙');
    press('Enter');
    out.afterEnter = text().split('\n').slice(4).join('|');
    return out;
  });
  assert.deepEqual(typed, {
    pendingAfterKey: true,
    boldAtOnce: '**粗体新文字**',
    afterBackspace: '项',
    afterEnter: '- 甲乙|- ',
  });
  await whole();
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});
