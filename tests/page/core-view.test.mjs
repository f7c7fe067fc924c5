// Page core in Chromium without document commands: rendering and its
// debounce, the link guard, modes and counts, the keyboard table, and the
// split-view scroll synchronisation.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage, editorReady, readEditorText, replaceEditorText } from './harness.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

async function start(opts = {}) {
  const o = await openPage(browser, server, opts);
  await o.page.waitForFunction(() => document.getElementById('preview-body').children.length > 0
    || document.getElementById('preview-body').textContent !== '');
  await editorReady(o.page);
  return o;
}

const frames = (page, n = 3) => page.evaluate((k) => new Promise((ok) => {
  const step = (i) => (i === 0 ? ok() : requestAnimationFrame(() => step(i - 1)));
  step(k);
}), n);

/** Replaces the editor's text as one user edit, then waits for the render. */
async function setText(page, text) {
  await replaceEditorText(page, text);
  await page.waitForTimeout(220);
  await frames(page);
}

const topBlocks = (page) => page.evaluate(() => [...document.getElementById('preview-body').children]
  .map((e) => [e.tagName.toLowerCase(), e.getAttribute('data-line')]));

test('without the bridge: notice, rendered welcome sample with its twelve anchors, counts', async () => {
  const { page, close } = await start({ bridge: false });
  assert.deepEqual(await topBlocks(page), [
    ['h1', '0'], ['p', '2'], ['h2', '4'], ['p', '6'], ['h3', '8'], ['blockquote', '10'],
    ['ul', '12'], ['ol', '16'], ['pre', '19'], ['div', '26'], ['hr', '31'], ['p', '33']]);
  const ed = await page.evaluate(readEditorText);
  const ui = await page.evaluate((ed) => {
    const t = (id) => document.getElementById(id).textContent;
    return {
      tree: document.getElementById('tree-container').innerText, check: t('selfcheck'),
      words: t('st-words'), lines: t('st-lines'), path: t('st-path'), file: t('current-file'),
      saveLabel: t('save-label'), saveDisabled: document.getElementById('save-btn').disabled,
      empty: document.getElementById('tb-file').classList.contains('is-empty'),
      expectWords: `${ed.replace(/\s/g, '').length} 字`, expectLines: `${ed.split('\n').length} 行`,
      fenceClass: document.querySelector('#preview-body > pre > code').className,
    };
  }, ed);
  assert.equal(ui.tree, '这里需要在Vesk窗口里运行\n（请不要用浏览器直接打开 index.html）');
  assert.equal(ui.check, '未在Vesk窗口内运行');
  assert.equal(ui.words, ui.expectWords);
  assert.equal(ui.lines, ui.expectLines);
  assert.equal(ui.path, '未打开文档');
  assert.equal(ui.file, '未打开文档');
  assert.equal(ui.saveLabel, '未打开');
  assert.equal(ui.saveDisabled, true);
  assert.equal(ui.empty, true);
  assert.match(ui.fenceClass, /^language-/);
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

test('typing renders once per pause of 150 ms; HTML off the allowlist stays text', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' } });
  await page.evaluate(() => {
    window.__renders = [];
    window.__inputs = [];
    // the keys' own events are the edits' clock (Enter is taken on its key-down, letters come as input)
    for (const type of ['keydown', 'input']) document.addEventListener(type, () => window.__inputs.push(performance.now()), true);
    new MutationObserver(() => window.__renders.push(performance.now()))
      .observe(document.getElementById('preview-body'), { childList: true });
  });
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n\nline<blink>tag', { delay: 30 });
  await page.waitForTimeout(400);
  const { renders, inputs } = await page.evaluate(() => ({ renders: window.__renders, inputs: window.__inputs }));
  // on a loaded machine a gap between two keys may itself exceed the delay
  const pauses = inputs.slice(1).filter((t, i) => t - inputs[i] >= 150).length;
  assert.equal(renders.length, pauses + 1, `inputs ${inputs.map((t) => t - inputs[0]).join(' ')}`);
  const last = inputs[inputs.length - 1];
  assert.ok(renders.at(-1) - last >= 149, `rendered ${renders.at(-1) - last} ms after the last key`);
  const lastBlock = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    return [b.lastElementChild.tagName, b.lastElementChild.textContent, b.querySelector('blink') === null];
  });
  assert.deepEqual(lastBlock, ['P', 'line<blink>tag', true]);
  await close();
});

test('a slower typist gets a longer pause: no render between keys about 200 ms apart', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' } });
  await page.evaluate(() => {
    window.__renders = [];
    window.__inputs = [];
    document.addEventListener('input', () => window.__inputs.push(performance.now()), true);
    new MutationObserver(() => window.__renders.push(performance.now()))
      .observe(document.getElementById('preview-body'), { childList: true, subtree: true, characterData: true });
  });
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  // the typist's rhythm is known after a few keys
  await page.keyboard.type('abcdefg', { delay: 200 });
  await page.waitForTimeout(600);
  await page.evaluate(() => { window.__renders = []; window.__inputs = []; });
  await page.keyboard.type('slowtyping', { delay: 200 });
  await page.waitForTimeout(700);
  const { renders, inputs } = await page.evaluate(() => ({ renders: window.__renders, inputs: window.__inputs }));
  const gaps = inputs.slice(1).map((t, i) => t - inputs[i]);
  // 1.5 times the usual gap, at most 300 ms: only a gap that long (a loaded machine) lets a render in.
  const long = gaps.filter((g) => g >= 300).length;
  const renderedAt = new Set(renders.map((t) => inputs.filter((k) => k <= t).length));
  assert.ok(renderedAt.size <= long + 1, `renders after keys ${[...renderedAt]}, gaps ${gaps.map(Math.round)}`);
  assert.ok(renders.at(-1) - inputs.at(-1) >= 290, `rendered ${renders.at(-1) - inputs.at(-1)} ms after the last key`);
  assert.equal(await page.evaluate(() => document.getElementById('preview-body').lastElementChild.textContent), 'abcdefgslowtyping');
  await close();
});

test('a hidden preview is not rendered while typing, and shows the edited text when it comes back', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' } });
  await page.click('#mode-edit-btn');
  await page.evaluate(() => {
    window.__renders = 0;
    new MutationObserver(() => { window.__renders += 1; })
      .observe(document.getElementById('preview-body'), { childList: true });
  });
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n\n隐藏时写的', { delay: 200 });
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => window.__renders), 0);
  await page.click('#mode-split-btn');
  assert.equal(await page.evaluate(() => document.getElementById('preview-body').lastElementChild.textContent), '隐藏时写的');
  await close();
});

test('link guard: web links go to the system browser, other links are inert, nothing navigates', async () => {
  const { page, close } = await start();
  await replaceEditorText(page, '[web](HTTPS://Example.COM/a) [plain](http://example.com/p) [frag](#top) '
      + '[doc](other.md) [mail](mailto:a@b.c) <https://auto.example/x> just text '
      + '[bank](http://bank.example@127.0.0.1/x) [look](https://ex\u0430mple.com/) [no](https://no.example/)');
  await page.click('#mode-split-btn');
  await page.click('#mode-preview-btn');
  const before = page.url();
  // Each web link asks first, showing the host it really goes to.
  const questions = [];
  page.on('dialog', (d) => {
    questions.push(d.message());
    if (d.message().includes('no.example')) d.dismiss(); else d.accept();
  });
  for (const name of ['web', 'plain', 'frag', 'doc', 'mail', 'https://auto.example/x', 'bank', 'look', 'no']) {
    await page.click(`#preview-body a:text-is("${name}")`);
  }
  await page.waitForTimeout(100);
  const opened = await page.evaluate(() => window.__veskTest.calls
    .filter((c) => c.cmd === 'plugin_open_url').map((c) => c.args.url));
  assert.deepEqual(opened, ['https://example.com/a', 'http://example.com/p', 'https://auto.example/x',
    'http://127.0.0.1/x', 'https://xn--exmple-4nf.com/']);
  assert.deepEqual(questions.map((q) => q.split('\n')[2]), ['网站：example.com', '网站：example.com',
    '网站：auto.example', '网站：127.0.0.1', '网站：xn--exmple-4nf.com', '网站：no.example']);
  assert.match(questions[3], /不是网站，打开时会去掉：bank\.example@/);
  assert.equal(page.url(), before);
  // a click on text is not intercepted
  const prevented = await page.evaluate(() => {
    const p = document.querySelector('#preview-body p');
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
    p.dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  assert.equal(prevented, false);
  await close();
});

test('modes: layout, buttons, stored mode; unknown stored mode is preview', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'weird' } });
  const layout = () => page.evaluate(() => ({
    split: document.getElementById('stages').classList.contains('split'),
    preview: !document.getElementById('preview-pane').hidden,
    edit: !document.getElementById('edit-pane').hidden,
    on: [...document.querySelectorAll('#mode-seg .seg-btn.on')].map((b) => b.dataset.mode),
    stored: localStorage.getItem('vesk-mode'),
  }));
  assert.deepEqual(await layout(), { split: false, preview: true, edit: false, on: ['preview'], stored: 'preview' });
  await page.click('#mode-edit-btn');
  assert.deepEqual(await layout(), { split: false, preview: false, edit: true, on: ['edit'], stored: 'edit' });
  // a short document in edit mode: the editor fills the stage
  const fill = await page.evaluate(() => [document.getElementById('editor').offsetHeight,
    document.getElementById('edit-pane').clientHeight]);
  assert.ok(fill[0] >= fill[1], JSON.stringify(fill));
  await page.click('#mode-preview-btn');
  const widthFull = await page.evaluate(() => document.getElementById('editor').offsetHeight);
  await page.click('#mode-split-btn');
  assert.deepEqual(await layout(), { split: true, preview: true, edit: true, on: ['split'], stored: 'split' });
  // at half width the same text wraps into more rows: a taller editor
  await setText(page, Array.from({ length: 40 }, (_, i) => `${i} ${'一段会在半宽时折行的较长文字'.repeat(4)}`).join('\n'));
  const half = await page.evaluate(() => document.getElementById('editor').scrollHeight);
  await page.click('#mode-edit-btn');
  await frames(page);
  const full = await page.evaluate(() => document.getElementById('editor').scrollHeight);
  assert.ok(half > full, `split ${half} vs edit ${full} (was ${widthFull})`);
  await close();
});

test('keyboard: Ctrl+B, Ctrl+F over a collapsed sidebar, Escape from the inside out', async () => {
  const { page, close } = await start();
  const collapsed = () => page.evaluate(() => document.getElementById('workspace').classList.contains('sb-collapsed'));
  await page.fill('#search-input', 'old words');
  await page.keyboard.press('Control+b');
  assert.equal(await collapsed(), true);
  await page.keyboard.press('Control+B');
  assert.equal(await collapsed(), false);
  await page.keyboard.press('Control+b');
  await page.click('#settings-btn');
  assert.equal(await page.evaluate(() => document.getElementById('settings-panel').hidden), false);
  await page.keyboard.press('Control+f');
  const focus = await page.evaluate(() => {
    const box = document.getElementById('search-input');
    return [document.activeElement === box, box.selectionStart, box.selectionEnd, box.value.length];
  });
  assert.equal(await collapsed(), false);
  assert.deepEqual(focus, [true, 0, focus[3], focus[3]]);
  await page.keyboard.type('query');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('search-input').value), '');
  assert.equal(await page.evaluate(() => document.getElementById('settings-panel').hidden), false);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('settings-panel').hidden), true);
  // Ctrl+S with no document open: the alert, and the browser's own save does not run
  const alerts = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.dismiss(); });
  const notCancelled = await page.evaluate(() => {
    const ev = new KeyboardEvent('keydown', { key: 'S', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true });
    return document.dispatchEvent(ev);
  });
  assert.equal(notCancelled, false);
  await page.waitForTimeout(50);
  assert.deepEqual(alerts, ['还没有打开文件（欢迎示范页不用保存）']);
  await close();
});

/* ---------- split-view scroll synchronisation ---------- */

function mixedDoc(blocks) {
  const out = [];
  for (let i = 0; i < blocks; i++) {
    switch (i % 6) {
      case 0: out.push(`## 第 ${i} 节 Section ${i}`, ''); break;
      case 1: out.push(`${'这是一个会折成好几行的长段落，中英混排 mixed text that wraps. '.repeat(5)}${i}`, ''); break;
      case 2: out.push('```js', ...Array.from({ length: 30 }, (_, k) => `const v${k} = ${k} * ${i}; // 注释 ${k}`), '```', ''); break;
      case 3: out.push('- 列表一', '- 列表二', '  - 子项', '- 列表三', ''); break;
      case 4: out.push('| 列 | 值 |', '| --- | --- |', ...Array.from({ length: 6 }, (_, k) => `| r${k} | ${k * i} |`), ''); break;
      default: out.push(`> 引用 ${i}`, '> 第二行', ''); break;
    }
  }
  return out.join('\n');
}

/**
 * Measures, in the page, where source line L's drawn box starts in the source
 * stage: the stage is scrolled to it until the editor has drawn it, then put back.
 */
function installMirror(page) {
  return page.evaluate(() => {
    window.__lineTop = async (L) => {
      const { viewOf } = await import('./editor-view.js');
      const view = viewOf(document.querySelector('#editor .cm-editor'));
      const pane = document.getElementById('edit-pane');
      const keep = pane.scrollTop;
      const pos = view.state.doc.line(L + 1).from;
      const frame = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const drawn = () => {
        const { node } = view.domAtPos(pos);
        const line = (node.nodeType === 1 ? node : node.parentElement).closest('.cm-line');
        const r = line?.getBoundingClientRect();
        const top = pane.getBoundingClientRect().top;
        return r && r.top >= top - 1 && r.bottom <= top + pane.clientHeight + 1 ? r.top - top + pane.scrollTop : null;
      };
      let y = drawn();
      for (let k = 0; k < 6 && y === null; k++) {
        pane.scrollTop = Math.max(0, view.lineBlockAt(pos).top + view.documentTop
          - pane.getBoundingClientRect().top + pane.scrollTop - 100);
        await frame();
        y = drawn();
      }
      pane.scrollTop = keep;
      await frame();
      return y;
    };
  });
}

const tops = (page) => page.evaluate(() => ({
  edit: document.getElementById('edit-pane').scrollTop,
  preview: document.getElementById('preview-pane').scrollTop,
}));

async function userScroll(page, which, top) {
  await page.evaluate(([w, t]) => { document.getElementById(w).scrollTop = t; }, [which, top]);
  await frames(page, 4);
}

test('welcome sample: the preview rests on the first block until the source passes its padding', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1200, height: 500 } });
  const firstTop = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    return b.firstElementChild.getBoundingClientRect().top - b.getBoundingClientRect().top;
  });
  const padTop = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('#editor .cm-content')).paddingTop));
  await userScroll(page, 'edit-pane', 5);
  assert.equal((await tops(page)).preview, Math.round(firstTop));
  await userScroll(page, 'edit-pane', padTop - 2);
  assert.equal((await tops(page)).preview, Math.round(firstTop));
  await userScroll(page, 'edit-pane', padTop + 40);
  assert.ok((await tops(page)).preview > firstTop + 10);
  await userScroll(page, 'edit-pane', 0);
  assert.equal((await tops(page)).preview, Math.round(firstTop));
  await userScroll(page, 'preview-pane', 0);
  assert.deepEqual(await tops(page), { edit: 0, preview: 0 });
  await close();
});

test('split mode aligns block by block in both directions, and through a long code block', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 720 } });
  await setText(page, mixedDoc(60));
  await installMirror(page);
  const blocks = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    const base = b.getBoundingClientRect().top;
    return [...b.children].map((e) => ({ line: Number(e.dataset.line), top: e.getBoundingClientRect().top - base,
      tag: e.tagName, h: e.offsetHeight }));
  });
  const range = await page.evaluate(() => ['edit-pane', 'preview-pane'].map((id) => {
    const p = document.getElementById(id);
    return p.scrollHeight - p.clientHeight;
  }));
  let checked = 0;
  for (const blk of blocks.slice(1, -1)) {
    const srcTop = await page.evaluate((L) => window.__lineTop(L), blk.line);
    if (srcTop > range[0] - 5 || blk.top > range[1] - 5) continue;
    // preview to the block's top: the source shows the block's first line
    await userScroll(page, 'preview-pane', blk.top);
    const a = await tops(page);
    assert.ok(Math.abs(a.edit - srcTop) <= 2,
      `preview→source at line ${blk.line}: ${a.edit} vs ${srcTop}`);
    // source to the block's first line: the preview shows the block's top
    await userScroll(page, 'edit-pane', Math.round(srcTop));
    const b = await tops(page);
    const perLine = blk.h / Math.max(1, blocks[blocks.indexOf(blk) + 1].line - blk.line);
    assert.ok(Math.abs(b.preview - blk.top) <= perLine * 1.2 + 2,
      `source→preview at line ${blk.line}: ${b.preview} vs ${blk.top}`);
    checked++;
  }
  assert.ok(checked >= 20, `only ${checked} blocks checked`);

  // through a 30-line code block the preview moves in proportion, without pause or jump
  const code = blocks.find((b) => b.tag === 'PRE' && b.top < range[1] - 800);
  const next = blocks[blocks.indexOf(code) + 1];
  const from = await page.evaluate((L) => window.__lineTop(L), code.line);
  const to = await page.evaluate((L) => window.__lineTop(L), next.line);
  const seen = [];
  for (let y = from; y <= to; y += (to - from) / 10) {
    await userScroll(page, 'edit-pane', Math.round(y));
    seen.push((await tops(page)).preview);
  }
  const steps = seen.slice(1).map((v, i) => v - seen[i]);
  const mean = (next.top - code.top) / 10;
  for (const s of steps) assert.ok(s > mean * 0.5 && s < mean * 1.5, `steps ${steps.join(', ')}`);
  await close();
});

test('after edits that move the blocks, both directions convert through their new lines', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 720 } });
  await setText(page, mixedDoc(60));
  await installMirror(page);
  const dispatch = (at, insert) => page.evaluate(async ([f, ins]) => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    view.dispatch({ changes: { from: f < 0 ? view.state.doc.length + f : f, insert: ins }, userEvent: 'input' });
  }, [at, insert]);
  // blocks added at the top, then a paragraph split in two halfway down
  await dispatch(0, '新的一行\n\n又一段\n\n');
  await page.waitForTimeout(220);
  await frames(page);
  const mid = await page.evaluate(async () => {
    const { viewOf } = await import('./editor-view.js');
    const text = viewOf(document.querySelector('#editor .cm-editor')).state.doc.toString();
    return text.indexOf('mixed text', text.length / 2);
  });
  await dispatch(mid, '\n\n');
  await page.waitForTimeout(220);
  await frames(page);
  const blocks = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    const base = b.getBoundingClientRect().top;
    return [...b.children].map((e) => ({ line: Number(e.dataset.line), top: e.getBoundingClientRect().top - base }));
  });
  const range = await page.evaluate(() => {
    const p = document.getElementById('edit-pane');
    return p.scrollHeight - p.clientHeight;
  });
  let checked = 0;
  for (const blk of blocks.filter((_, i) => i % 7 === 3)) {
    const srcTop = await page.evaluate((L) => window.__lineTop(L), blk.line);
    if (srcTop > range - 5) continue;
    await userScroll(page, 'preview-pane', blk.top);
    const a = await tops(page);
    assert.ok(Math.abs(a.edit - srcTop) <= 2, `preview→source at line ${blk.line}: ${a.edit} vs ${srcTop}`);
    await userScroll(page, 'edit-pane', Math.round(srcTop));
    assert.ok(Math.abs((await tops(page)).preview - blk.top) <= 30, `source→preview at line ${blk.line}`);
    checked++;
  }
  assert.ok(checked >= 8, `only ${checked} blocks checked`);
  await close();
});

test('past the last block each side rests at its start; a preview that fits sets nothing', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 600 } });
  await setText(page, `${mixedDoc(12)}\n\n${Array.from({ length: 60 }, (_, i) => `末段第 ${i} 行`).join('\n')}`);
  await installMirror(page);
  const last = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    const e = b.lastElementChild;
    return { line: Number(e.dataset.line), top: e.getBoundingClientRect().top - b.getBoundingClientRect().top };
  });
  const srcLast = await page.evaluate((L) => window.__lineTop(L), last.line);
  const maxEdit = await page.evaluate(() => { const p = document.getElementById('edit-pane'); return p.scrollHeight - p.clientHeight; });
  await userScroll(page, 'edit-pane', maxEdit);
  assert.ok(maxEdit > srcLast + 100);
  const maxPrev = await page.evaluate(() => { const p = document.getElementById('preview-pane'); return p.scrollHeight - p.clientHeight; });
  assert.equal((await tops(page)).preview, Math.min(maxPrev, Math.round(last.top)));

  // a short text: the preview never overflows, so nothing is ever set on it
  await setText(page, '# 短\n\n一段');
  await page.evaluate(() => {
    window.__pscroll = 0;
    document.getElementById('preview-pane').addEventListener('scroll', () => window.__pscroll++);
  });
  await replaceEditorText(page, `# 短\n\n一段${'\n'.repeat(200)}`);
  await page.waitForTimeout(250);
  await userScroll(page, 'edit-pane', 300);
  assert.equal((await tops(page)).preview, 0);
  assert.equal(await page.evaluate(() => window.__pscroll), 0);
  await close();
});

test('no tug of war: wheel scrolling one stage never pushes it back', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 720 } });
  await setText(page, mixedDoc(60));
  await page.evaluate(() => {
    window.__log = [];
    for (const id of ['edit-pane', 'preview-pane']) {
      document.getElementById(id).addEventListener('scroll', (e) => window.__log.push([id, e.target.scrollTop, performance.now()]));
    }
  });
  for (const [id, box] of [['edit-pane', '#edit-pane'], ['preview-pane', '#preview-pane']]) {
    await page.hover(box);
    for (let i = 0; i < 12; i++) { await page.mouse.wheel(0, 90); await page.waitForTimeout(16); }
    for (let i = 0; i < 5; i++) { await page.mouse.wheel(0, -70); await page.waitForTimeout(16); }
    await page.waitForTimeout(400);
    const t0 = await page.evaluate(() => performance.now());
    const here = await tops(page);
    await page.waitForTimeout(300);
    const log = await page.evaluate(() => window.__log);
    assert.deepEqual(await tops(page), here, `${id}: still moving`);
    assert.equal(log.filter((e) => e[2] > t0).length, 0, `${id}: events after settling`);
    // the scrolled stage only ever moved by the wheel: its positions never turn back against it
    const own = log.filter((e) => e[0] === id).map((e) => e[1]);
    const turns = own.slice(2).filter((v, i) => Math.sign(own[i + 1] - own[i]) * Math.sign(v - own[i + 1]) < 0);
    assert.ok(turns.length <= 1, `${id} turned ${turns.length} times: ${own.join(' ')}`);
    await page.evaluate(() => { window.__log = []; });
  }
  await close();
});

test('after a window resize the next scroll converts through rebuilt tables', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1400, height: 700 } });
  await setText(page, mixedDoc(40));
  await installMirror(page);
  const before = await tops(page);
  await page.setViewportSize({ width: 900, height: 700 });
  await frames(page, 4);
  assert.deepEqual(await tops(page), before); // the resize moves neither stage by script
  const blocks = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    const base = b.getBoundingClientRect().top;
    return [...b.children].map((e) => ({ line: Number(e.dataset.line), top: e.getBoundingClientRect().top - base }));
  });
  const lineH = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('#editor .cm-line')).lineHeight));
  const blk = blocks[Math.floor(blocks.length / 3)];
  await userScroll(page, 'preview-pane', blk.top);
  const srcTop = await page.evaluate((L) => window.__lineTop(L), blk.line);
  assert.ok(Math.abs((await tops(page)).edit - srcTop) <= lineH / 2 + 1, `${(await tops(page)).edit} vs ${srcTop}`);
  await close();
});

test('renderer missing: the message in every mode, no anchors, the preview stays at its top', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1200, height: 500 } });
  await page.route('**/vendor/markdown-it.min.js', (r) => r.abort());
  await page.reload();
  await page.waitForFunction(() => document.getElementById('preview-body').textContent !== '');
  const msg = '渲染引擎没加载（vendor/markdown-it.min.js 缺失）';
  assert.equal(await page.textContent('#preview-body'), msg);
  await setText(page, mixedDoc(20));
  assert.equal(await page.textContent('#preview-body'), msg);
  await userScroll(page, 'edit-pane', 400);
  assert.deepEqual(await tops(page), { edit: 400, preview: 0 });
  await page.click('#mode-preview-btn');
  assert.equal(await page.textContent('#preview-body'), msg);
  await close();
});

test('typing far down a long text keeps the source stage where it is', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 600 } });
  await setText(page, mixedDoc(40));
  await userScroll(page, 'edit-pane', 1500);
  const before = await tops(page);
  await page.mouse.click(1000, 350); // a line in the middle of the source stage
  await page.keyboard.type('xyz');
  await page.waitForTimeout(300);
  const after = await tops(page);
  assert.equal(after.edit, before.edit);
  assert.ok(Math.abs(after.preview - before.preview) < 30, `${before.preview} → ${after.preview}`);
  await close();
});

test('an edit replaces only the blocks it changed, the preview stays what a whole render gives, code is coloured near the view', async () => {
  const { createRenderer } = await import('../../page/src/render.js');
  const markdownit = (await import('markdown-it')).default;
  const md = createRenderer(markdownit);
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 720 } });
  let text = mixedDoc(40);
  await setText(page, text);
  await page.waitForFunction(() => document.querySelector('#preview-body code [class^="hl-"]'));
  // code is coloured as it comes near the view
  const lastCode = () => page.evaluate(() => [...document.querySelectorAll('#preview-body pre > code')].at(-1).childElementCount > 0);
  assert.equal(await lastCode(), false);
  await page.evaluate(() => { const p = document.getElementById('preview-pane'); p.scrollTop = p.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#preview-body pre > code')].at(-1).childElementCount > 0);
  await page.evaluate(() => { document.getElementById('preview-pane').scrollTop = 0; });
  // every element on the page marked with its place, then one edit
  const edit = async (from, to, insert) => {
    await page.evaluate(() => [...document.getElementById('preview-body').children].forEach((e, i) => { e.__k = i; }));
    text = text.slice(0, from) + insert + text.slice(to);
    await page.evaluate(async ([f, t, ins]) => {
      const { viewOf } = await import('./editor-view.js');
      viewOf(document.querySelector('#editor .cm-editor')).dispatch({ changes: { from: f, to: t, insert: ins }, userEvent: 'input' });
    }, [from, to, insert]);
    await page.waitForTimeout(220);
    await frames(page);
    return page.evaluate((expected) => {
      const tpl = document.createElement('template');
      tpl.innerHTML = expected;
      const els = [...document.getElementById('preview-body').children];
      // code coloured on the page compares by its text
      const plain = (e) => {
        const c = e.cloneNode(true);
        for (const code of c.querySelectorAll('code')) { code.textContent = code.textContent; code.removeAttribute('data-painted'); }
        // the page's own mark of blocks that fit the column
        for (const box of [c, ...c.querySelectorAll('[data-fits]')]) box.removeAttribute('data-fits');
        return c.outerHTML;
      };
      return { same: els.map(plain).join('\n') === [...tpl.content.children].map(plain).join('\n'),
        kept: els.map((e) => e.__k ?? null) };
    }, md.render(text));
  };
  const count = (await page.evaluate(() => document.getElementById('preview-body').children.length));
  const k = (n, from = 0) => Array.from({ length: n }, (_, i) => from + i);

  // a paragraph added at the top: one new element, the rest kept with their lines moved
  assert.deepEqual(await edit(0, 0, '开头新加的一段\n\n'), { same: true, kept: [null, ...k(count)] });
  // a word changed in the middle of a paragraph: that paragraph alone is new
  const at = text.indexOf('mixed text', text.length / 2);
  const before = await page.evaluate((pos) => {
    const els = [...document.getElementById('preview-body').children];
    return els.findLastIndex((e) => Number(e.dataset.line) <= pos);
  }, text.slice(0, at).split('\n').length - 1);
  assert.deepEqual(await edit(at, at + 5, 'MIXED'), { same: true, kept: [...k(before), null, ...k(count - before, before + 1)] });
  // a list removed: its element goes, nothing else changes
  const list = text.indexOf('- 列表一');
  const listEnd = text.indexOf('- 列表三', list) + '- 列表三\n\n'.length;
  const r = await edit(list, listEnd, '');
  assert.equal(r.same, true);
  assert.equal(r.kept.filter((v) => v === null).length, 0);
  assert.equal(r.kept.length, count);
  await close();
});
