// Readable in every skin, in Chromium against the real dispatcher: every
// text of the page meets WCAG AA contrast in all four skins, the find bar
// stands on its own ground, the swatches carry their names, and the
// preview's tables, indents, quotes and hints read as Chinese text should.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openWithDialogs, pageSuite } from './harness.mjs';
import { contrastWalk } from './fixtures/contrast.mjs';

let browser, server;
const tree = pageSuite((b, s) => { browser = b; server = s; });

const SKINS = ['paper', 'indigo', 'celadon', 'night'];
const frames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
// Colours change with the page's transition: wait until every one has ended.
const settle = async (page) => {
  await frames(page);
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
};

const SAMPLE = `---
title: 样例
---

# 第一章 “开始”

正文有 **加粗**、*斜体*、\`行内代码\`、[链接](b.md) 和脚注[^1]。

## 二级标题

### 三级标题

#### 四级标题

##### 五级标题

> 引用：需要注意的事项。

- [ ] 待办
- [x] 完成

\`\`\`js
// 注释
const greet = (name) => "你好，" + name + 42;
\`\`\`

| 功能 | 状态 |
| --- | --- |
| 打开 | \`可用\` |

---

[^1]: 脚注的内容。
`;

async function start() {
  const dir = tree({ 'a.md': SAMPLE, 'b.md': '# b\n', 'sub/c.md': 'c\n', 'sub/deeper/d.md': 'd\n' });
  const o = await openWithDialogs(browser, server, {
    storage: { 'vesk-last-file': JSON.stringify({ folder: dir, path: 'a.md' }), 'vesk-mode': 'split' },
  });
  await o.page.waitForSelector('#tree-container .tree-file.active');
  await o.page.waitForSelector('#preview-body pre code .hl-keyword');
  return o;
}

// Every failing text of the current state, and the lowest ratio seen.
async function walk(page, label) {
  await settle(page);
  const texts = await page.evaluate(contrastWalk);
  assert.ok(texts.length > 40, `${label}: the walk saw ${texts.length} texts`);
  return {
    fails: texts.filter((t) => t.ratio < t.need).map((t) => `${label}: "${t.text}" ${t.where} ${t.what} ${t.ratio} < ${t.need}`),
    min: Math.min(...texts.map((t) => t.ratio)),
    texts,
  };
}

test('every text meets AA contrast in every skin: shell, lists, popups, find bar, preview, editor', async (t) => {
  const { page, close } = await start();
  const fails = [];
  const report = [];
  for (const skin of SKINS) {
    await page.click('#settings-btn');
    await page.click(`.swatch[data-theme="${skin}"]`);
    const a = await walk(page, `${skin}/settings`);
    await page.keyboard.press('Escape');

    await page.fill('#search-input', '正文');
    await page.waitForSelector('#tree-container .hit');
    await page.click('#open-btn');
    const b = await walk(page, `${skin}/search+menu`);
    await page.keyboard.press('Escape');
    await page.click('#search-clear');

    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+h');
    await page.waitForSelector('.cm-search');
    await page.keyboard.type('注');
    const c = await walk(page, `${skin}/find`);
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+p');
    await page.waitForSelector('#quick-open:not([hidden]) .qo-row');
    const d = await walk(page, `${skin}/quick-open`);
    await page.keyboard.press('Escape');

    for (const r of [a, b, c, d]) fails.push(...r.fails);
    const status = a.texts.filter((x) => x.where.includes('statusbar')).map((x) => x.ratio);
    report.push(`${skin}: lowest ${Math.min(a.min, b.min, c.min, d.min)}, status bar ${Math.min(...status)}`);
  }
  t.diagnostic(report.join('; '));
  assert.deepEqual(fails, []);
  await close();
});

test('the find bar has a solid ground and a border in every skin', async () => {
  const { page, close } = await start();
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+h');
  await page.waitForSelector('.cm-search');
  for (const skin of SKINS) {
    await page.evaluate((s) => { document.documentElement.dataset.skin = s; }, skin);
    await settle(page);
    const got = await page.evaluate(() => {
      const cs = getComputedStyle(document.querySelector('.cm-panels-top'));
      const card = getComputedStyle(document.documentElement).getPropertyValue('--card').trim();
      return { bg: cs.backgroundColor, border: [cs.borderBottomWidth, cs.borderBottomColor], card };
    });
    assert.match(got.bg, /^rgb\(/, `${skin}: opaque ground (${got.bg})`);
    assert.equal(got.border[0], '1px', skin);
    assert.notEqual(got.border[1], got.bg, skin);
  }
  await close();
});

test('each skin swatch shows its name and is named by it', async () => {
  const { page, close } = await start();
  await page.click('#settings-btn');
  const got = await page.$$eval('.swatch', (l) => l.map((s) => {
    const r = s.getBoundingClientRect();
    return [s.dataset.theme, s.innerText.trim(), s.getAttribute('aria-label'), r.width > 0 && r.height > 0];
  }));
  assert.deepEqual(got, [
    ['paper', '纸墨', '纸墨', true], ['indigo', '靛蓝', '靛蓝', true],
    ['celadon', '青绿', '青绿', true], ['night', '夜墨', '夜墨', true],
  ]);
  const snap = await page.accessibility?.snapshot?.().catch(() => null);
  if (snap) assert.ok(JSON.stringify(snap).includes('"name":"夜墨"'));
  await close();
});

// Where a text's lines break inside a word or a Chinese phrase: pairs of
// characters around each break that is neither after a space or a
// punctuation mark nor before a space.
function badBreaks(el) {
  const out = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  const OK_AFTER = /[\s，。、：；！？）」』,.;:!?)\]]/;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    let top = null;
    for (let i = 0; i < n.data.length; i++) {
      range.setStart(n, i);
      range.setEnd(n, i + 1);
      const r = range.getClientRects()[0];
      if (!r) continue;
      if (top !== null && r.top > top + 2 && !OK_AFTER.test(n.data[i - 1]) && !/\s/.test(n.data[i])) out.push(n.data.slice(Math.max(0, i - 3), i) + '|' + n.data.slice(i, i + 3));
      top = r.top;
    }
  }
  return out;
}

test('preview: ideographic indents kept, Chinese quotes full width, wide tables scroll in their own block', async () => {
  const text = [
    '\u3000\u3000第一段以两个全角空格开头。',
    '',
    '  普通的两个空格照旧去掉。',
    '',
    '> \u3000\u3000引用里的缩进也留着。',
    '',
    '他说“你好”，又说‘好’。',
    '',
    'He said “hi” and ‘yo’.',
    '',
    '| Name | Overloadable? | Notes |',
    '| --- | --- | --- |',
    '| `operator_plus_equals_for_long_names` | Overloadable | Supplementary characteristics documentation internationalization |',
    '',
  ].join('\n');
  const dir = tree({ 'a.md': text });
  const { page, close } = await openWithDialogs(browser, server, {
    viewport: { width: 900, height: 800 },
    storage: { 'vesk-last-file': JSON.stringify({ folder: dir, path: 'a.md' }), 'vesk-mode': 'preview' },
  });
  await page.waitForSelector('#preview-body table');
  await page.evaluate(() => document.fonts.ready);
  const got = await page.evaluate(() => {
    const ps = [...document.querySelectorAll('#preview-body p')];
    const width = (p, ch) => {
      const node = [...p.childNodes].find((c) => c.nodeType === 3 && c.data.includes(ch));
      const r = document.createRange();
      const at = node.data.indexOf(ch);
      r.setStart(node, at);
      r.setEnd(node, at + 1);
      return r.getBoundingClientRect().width;
    };
    const wrap = document.querySelector('#preview-body .table-scroll');
    const words = [];
    for (const cell of wrap.querySelectorAll('td, th')) {
      for (const w of cell.textContent.split(/\s+/).filter(Boolean)) words.push(w);
    }
    // A word broken across lines has more than one line box.
    const broken = [];
    const range = document.createRange();
    for (const cell of wrap.querySelectorAll('td, th')) {
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        for (const m of n.data.matchAll(/\S+/g)) {
          range.setStart(n, m.index);
          range.setEnd(n, m.index + m[0].length);
          if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) broken.push(m[0]);
        }
      }
    }
    const body = document.getElementById('preview-body');
    return {
      starts: ps.slice(0, 3).map((p) => p.textContent.slice(0, 3)),
      zh: [width(ps[3], '“'), width(ps[3], '你')],
      en: [width(ps[4], '“'), width(ps[4], 'H')],
      wrapScrolls: wrap.scrollWidth > wrap.clientWidth,
      wrapLine: wrap.getAttribute('data-line'),
      bodyFits: body.scrollWidth <= body.clientWidth,
      broken,
      codeLines: wrap.querySelector('td code').getClientRects().length,
    };
  });
  assert.deepEqual(got.starts, ['\u3000\u3000第', '普通的', '\u3000\u3000引']);
  assert.ok(Math.abs(got.zh[0] - got.zh[1]) < 1, `Chinese “ as wide as a Chinese character (${got.zh})`);
  assert.ok(got.en[0] < got.en[1], `Latin “ narrow (${got.en})`);
  assert.equal(got.wrapScrolls, true);
  assert.equal(got.wrapLine, '10');
  assert.equal(got.bodyFits, true);
  assert.deepEqual(got.broken, []);
  assert.equal(got.codeLines, 1);
  await close();
});

test('only a code block or table wider than the column scrolls on its own, in split and in preview', async () => {
  // 60 characters of code and a 4-column table fit the preview's column but not split's half.
  const mid = 'x'.repeat(60);
  const text = [
    '```', 'short', '```', '',
    '```', mid, '```', '',
    '```', 'y'.repeat(400), '```', '',
    '| a | b |', '| --- | --- |', '| 1 | 2 |', '',
    '| a | b | c | d |', '| --- | --- | --- | --- |', `| ${'w'.repeat(14)} | ${'w'.repeat(14)} | ${'w'.repeat(14)} | ${'w'.repeat(14)} |`, '',
    '| a | b |', '| --- | --- |', `| \`${'z'.repeat(300)}\` | 2 |`, '',
  ].join('\n');
  const dir = tree({ 'a.md': text });
  const { page, close } = await openWithDialogs(browser, server, {
    viewport: { width: 1300, height: 800 },
    storage: { 'vesk-last-file': JSON.stringify({ folder: dir, path: 'a.md' }), 'vesk-mode': 'split' },
  });
  await page.waitForSelector('#preview-body .table-scroll');
  await page.evaluate(() => document.fonts.ready);
  const look = () => page.evaluate(async () => {
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    const body = document.getElementById('preview-body');
    const pane = document.getElementById('preview-pane');
    return {
      blocks: [...body.querySelectorAll(':scope > pre, :scope > .table-scroll')].map((el) => {
        const wide = el.scrollWidth > el.clientWidth;
        // A wide block scrolls inside its frame; one that fits has nothing to scroll.
        const before = el.scrollLeft;
        el.scrollLeft = 50;
        const moved = el.scrollLeft !== before;
        el.scrollLeft = 0;
        return `${wide ? 'wide' : 'fits'}:${getComputedStyle(el).overflowX}:${moved ? 'scrolls' : 'still'}`;
      }),
      columnFits: pane.scrollWidth <= pane.clientWidth,
    };
  });
  const split = await look();
  assert.deepEqual(split.blocks, ['fits:visible:still', 'wide:auto:scrolls', 'wide:auto:scrolls', 'fits:visible:still', 'wide:auto:scrolls', 'wide:auto:scrolls']);
  assert.equal(split.columnFits, true);
  // The wider column of preview mode: the middle ones fit there.
  await page.click('#mode-preview-btn');
  const preview = await look();
  assert.deepEqual(preview.blocks, ['fits:visible:still', 'fits:visible:still', 'wide:auto:scrolls', 'fits:visible:still', 'fits:visible:still', 'wide:auto:scrolls']);
  assert.equal(preview.columnFits, true);
  // A larger text size widens code in the same column: measured again.
  await page.evaluate(() => document.documentElement.style.setProperty('--text-scale', '1.5'));
  const larger = await look();
  assert.deepEqual(larger.blocks.filter((b) => /^wide:visible|^fits:auto/.test(b)), [], larger.blocks.join(' '));
  assert.notDeepEqual(larger.blocks, preview.blocks);
  await page.evaluate(() => document.documentElement.style.setProperty('--text-scale', '1'));
  // Back in split they scroll again.
  await page.click('#mode-split-btn');
  assert.deepEqual((await look()).blocks, split.blocks);
  await close();
});

test('short hints never wrap inside a word or a phrase, at the narrowest sidebar', async () => {
  const { page, close } = await openWithDialogs(browser, server, { storage: { 'vesk-side-width': '200' } });
  const hints = await page.evaluate((fn) => {
    const bad = new Function(`return (${fn})`)();
    return [...document.querySelectorAll('#sidebar .empty, .mi-d, .p-note')].flatMap((e) => {
      e.closest('[hidden]')?.removeAttribute('hidden');
      return bad(e);
    });
  }, badBreaks.toString());
  assert.deepEqual(hints, []);
  await close();
});

const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a === document.body || !a ? 'body' : a.id ? `#${a.id}` : (a.querySelector('.mi-t') ?? a).textContent.trim();
});
const shown = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return !!e && !e.hidden; }, sel);

test('menus and the settings panel: focus moves in, keys walk, Escape and Tab give it back', async () => {
  const dir = tree({ 'a.md': 'a\n', 'b.md': 'b\n' });
  const { page, close } = await openWithDialogs(browser, server, {
    storage: { 'vesk-last-file': JSON.stringify({ folder: dir, path: 'a.md' }) },
  });
  await page.waitForSelector('#tree-container .tree-file');
  // start: how the popup is opened; keys: pressed then; end: the focus and whether it is still open.
  const cases = [
    { start: 'click #open-btn', keys: [], focus: '#open-folder-btn', open: '#open-menu' },
    { start: 'click #open-btn', keys: ['ArrowDown'], focus: '#open-file-btn', open: '#open-menu' },
    { start: 'click #open-btn', keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], focus: '#open-folder-btn', open: '#open-menu' },
    { start: 'click #open-btn', keys: ['ArrowUp'], focus: '#new-doc-btn', open: '#open-menu' },
    { start: 'click #open-btn', keys: ['End', 'Home'], focus: '#open-folder-btn', open: '#open-menu' },
    { start: 'click #open-btn', keys: ['Escape'], focus: '#open-btn', closed: '#open-menu' },
    { start: 'click #open-btn', keys: ['ArrowDown', 'Escape'], focus: '#open-btn', closed: '#open-menu' },
    { start: 'click #open-btn', keys: ['Tab'], focus: '#search-input', closed: '#open-menu' },
    { start: 'focus #open-btn', keys: ['Enter'], focus: '#open-folder-btn', open: '#open-menu' },
    { start: 'focus #open-btn', keys: ['ArrowDown'], focus: '#open-folder-btn', open: '#open-menu' },
    { start: 'focus #open-btn', keys: ['ArrowUp'], focus: '#new-doc-btn', open: '#open-menu' },
    { start: 'click #settings-btn', keys: [], focus: 'paper', open: '#settings-panel', swatch: true },
    { start: 'focus #settings-btn', keys: ['Enter', 'Tab'], focus: 'indigo', open: '#settings-panel', swatch: true },
    { start: 'click #settings-btn', keys: ['Escape'], focus: '#settings-btn', closed: '#settings-panel' },
    { start: 'click #settings-btn', keys: ['Tab', 'Tab', 'Escape'], focus: '#settings-btn', closed: '#settings-panel' },
    { start: 'context .tree-file', keys: [], focus: '重命名', open: '#row-menu' },
    { start: 'context .tree-file', keys: ['ArrowDown'], focus: '移到回收站', open: '#row-menu' },
    { start: 'context .tree-file', keys: ['Escape'], closed: '#row-menu' },
  ];
  for (const c of cases) {
    const [how, sel] = c.start.split(' ');
    if (how === 'click') await page.click(sel);
    else if (how === 'focus') await page.focus(sel);
    else await page.click(sel, { button: 'right' });
    for (const k of c.keys) await page.keyboard.press(k);
    await frames(page);
    const label = `${c.start} + ${c.keys.join(',') || '-'}`;
    if (c.focus) {
      const at = c.swatch ? await page.evaluate(() => document.activeElement.dataset.theme ?? '') : await focused(page);
      assert.equal(at, c.focus, label);
    }
    if (c.open) assert.equal(await shown(page, c.open), true, `${label}: open`);
    if (c.closed) assert.equal(await shown(page, c.closed), false, `${label}: closed`);
    // Back to a quiet page between cases.
    await page.evaluate(() => { document.activeElement?.blur(); });
    await page.mouse.click(700, 500);
  }
  // The key table works from inside a popup: Ctrl+B from the settings panel.
  await page.click('#settings-btn');
  await page.keyboard.press('Control+b');
  assert.equal(await page.evaluate(() => document.getElementById('workspace').classList.contains('sb-collapsed')), true);
  await close();
});

test('a focus ring on every control for keyboard focus only, in every skin', async () => {
  const dir = tree({ 'a.md': '# a\n' });
  const { page, close } = await openWithDialogs(browser, server, {
    storage: { 'vesk-last-file': JSON.stringify({ folder: dir, path: 'a.md' }) },
  });
  await page.waitForSelector('#tree-container .tree-file');
  const controls = ['#sidebar-toggle', '#settings-btn', '#open-btn', '#tree-new-btn', '#mode-split-btn', '#mode-preview-btn'];
  const ring = (sel) => page.evaluate((s) => {
    const e = document.querySelector(s);
    const cs = getComputedStyle(e);
    return { visible: e.matches(':focus-visible'), style: cs.outlineStyle, width: parseFloat(cs.outlineWidth), color: cs.outlineColor };
  }, sel);
  for (const skin of SKINS) {
    await page.evaluate((s) => { document.documentElement.dataset.skin = s; }, skin);
    const accent = await page.evaluate(() => {
      const d = document.createElement('div');
      d.style.color = 'var(--accent)';
      document.body.append(d);
      const c = getComputedStyle(d).color;
      d.remove();
      return c;
    });
    for (const sel of controls) {
      await page.keyboard.press('Shift');
      await page.focus(sel);
      const r = await ring(sel);
      assert.deepEqual([r.visible, r.style, r.width >= 2, r.color], [true, 'solid', true, accent], `${skin} ${sel} by keyboard`);
    }
  }
  // A press with the pointer shows no ring.
  await page.click('#mode-split-btn');
  const r = await ring('#mode-split-btn');
  assert.equal(r.visible, false);
  // The ring stands out from the grounds it is drawn on (3:1 for a non-text mark).
  const low = await page.evaluate((skins) => {
    const hex = (v) => [1, 3, 5].map((i) => parseInt(v.slice(i, i + 2), 16) / 255);
    const lum = (c) => c.map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
    const out = [];
    for (const s of skins) {
      document.documentElement.dataset.skin = s;
      const cs = getComputedStyle(document.documentElement);
      const a = lum(hex(cs.getPropertyValue('--accent').trim()));
      for (const g of ['--card', '--paper', '--sel', '--hover']) {
        const b = lum(hex(cs.getPropertyValue(g).trim()));
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (ratio < 3) out.push(`${s} ${g} ${ratio.toFixed(2)}`);
      }
    }
    return out;
  }, SKINS);
  assert.deepEqual(low, []);
  await close();
});
