// Skins, component looks, preview typography and the welcome sample, read
// from the rendered page (computed styles, boxes, pixels).
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import { servePage } from './harness.mjs';
import { editorText, fillSidebar, launchWithScrollbars, openStatic, renderPreview, setEditorText, setMode, settle } from './fixtures/layout-kit.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchWithScrollbars(); });
after(async () => { await browser?.close(); server?.close(); });

const SKINS = {
  paper: { scheme: 'light', paper: '#f6f3ec', card: '#ffffff', ink: '#2a2823', 'ink-soft': '#59554b', 'ink-faint': '#6c655a', line: '#e7e1d4', 'line-strong': '#d3cbba', hover: '#efeae0', sel: '#ece5d6', accent: '#a63a2b', 'accent-hover': '#8b2e22', 'on-accent': '#ffffff', 'accent-soft': '#f6e6e1', 'code-bg': '#f2efe6', scroll: 'rgba(0, 0, 0, 0.16)', 'scroll-hover': 'rgba(0, 0, 0, 0.28)', caption: '#ffffff', 'caption-ink': '#2a2823' },
  indigo: { scheme: 'light', paper: '#f5f6f8', card: '#ffffff', ink: '#2b3440', 'ink-soft': '#4e5766', 'ink-faint': '#616871', line: '#e4e7eb', 'line-strong': '#cfd5dc', hover: '#edeff2', sel: '#e3e8f0', accent: '#33415c', 'accent-hover': '#26314a', 'on-accent': '#ffffff', 'accent-soft': '#e3e8f1', 'code-bg': '#f1f3f6', scroll: 'rgba(0, 0, 0, 0.16)', 'scroll-hover': 'rgba(0, 0, 0, 0.28)', caption: '#ffffff', 'caption-ink': '#2b3440' },
  celadon: { scheme: 'light', paper: '#f3f8f7', card: '#ffffff', ink: '#28332f', 'ink-soft': '#455b57', 'ink-faint': '#576c68', line: '#dfebe8', 'line-strong': '#c7dcd7', hover: '#eaf2f0', sel: '#dcebe6', accent: '#217270', 'accent-hover': '#1c5a58', 'on-accent': '#ffffff', 'accent-soft': '#dcf0ee', 'code-bg': '#eff6f5', scroll: 'rgba(0, 0, 0, 0.16)', 'scroll-hover': 'rgba(0, 0, 0, 0.28)', caption: '#ffffff', 'caption-ink': '#28332f' },
  night: { scheme: 'dark', paper: '#1b1a18', card: '#232220', ink: '#e9e4d9', 'ink-soft': '#b6b0a5', 'ink-faint': '#9f9a91', line: '#33312d', 'line-strong': '#454239', hover: '#2b2a27', sel: '#34322c', accent: '#eb7b63', 'accent-hover': '#f98f75', 'on-accent': '#1b1a18', 'accent-soft': '#3a2621', 'code-bg': '#1e1d1b', scroll: 'rgba(255, 255, 255, 0.18)', 'scroll-hover': 'rgba(255, 255, 255, 0.3)', caption: '#232220', 'caption-ink': '#e9e4d9' },
};
const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;

test('each skin: its tokens on the root, and its colours on the page', async () => {
  const { page, close } = await openStatic(browser, server);
  await fillSidebar(page);
  await renderPreview(page);
  for (const [skin, t] of Object.entries(SKINS)) {
    await page.evaluate((s) => { document.documentElement.dataset.skin = s; }, skin);
    await settle(page); // colours change with the page's transition
    const got = await page.evaluate(([s, names]) => {
      const root = getComputedStyle(document.documentElement);
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        tokens: Object.fromEntries(names.map((n) => [n, root.getPropertyValue(`--${n}`).trim()])),
        scheme: root.colorScheme,
        body: [cs('body').backgroundColor, cs('body').color],
        cards: ['.topbar', '#sidebar', '.main', '.statusbar'].map((q) => cs(q).backgroundColor),
        seg: cs('#mode-preview-btn').backgroundColor,
        segText: cs('#mode-preview-btn').color,
        primary: cs('#open-btn').backgroundColor,
        h3: cs('#preview-body h3').color,
        link: cs('#preview-body a').color,
        quote: [cs('#preview-body blockquote').backgroundColor, cs('#preview-body blockquote').borderLeftColor],
        th: cs('#preview-body th').backgroundColor,
        codeBg: cs('#preview-body pre').backgroundColor,
        selRow: cs('.tree-file.active').backgroundColor,
        sideLine: cs('#sidebar').borderRightColor,
        faint: cs('#tree-container .arrow').color,
      };
    }, [skin, Object.keys(t).filter((k) => k !== 'scheme')]);
    const { scheme, ...tokens } = t;
    assert.deepEqual(got.tokens, tokens, skin);
    assert.match(got.tokens.caption, /^#[0-9a-f]{6}$/);
    assert.match(got.tokens['caption-ink'], /^#[0-9a-f]{6}$/);
    assert.equal(got.scheme, scheme, skin);
    assert.deepEqual(got.body, [rgb(t.paper), rgb(t.ink)], skin);
    assert.deepEqual(got.cards, Array(4).fill(rgb(t.card)), skin);
    for (const k of ['seg', 'primary', 'h3', 'link']) assert.equal(got[k], rgb(t.accent), `${skin} ${k}`);
    assert.equal(got.segText, rgb(t['on-accent']), skin);
    assert.deepEqual(got.quote, [rgb(t.paper), rgb(t.accent)], skin);
    assert.equal(got.th, rgb(t.paper), skin);
    assert.equal(got.codeBg, rgb(t['code-bg']), skin);
    assert.equal(got.selRow, rgb(t.sel), skin);
    assert.equal(got.sideLine, rgb(t.line), skin);
    assert.equal(got.faint, rgb(t['ink-faint']), skin);
  }
  // The swatches show the four skins' own paper colours whatever the active skin.
  assert.deepEqual(await page.$$eval('.swatch', (l) => l.map((s) => [s.dataset.theme, getComputedStyle(s).backgroundColor])),
    Object.entries(SKINS).map(([s, t]) => [s, rgb(t.paper)]));
  await close();
});

/** Pixels of a page region, decoded in the page itself from a screenshot. */
async function pixels(page, clip) {
  const png = (await page.screenshot({ clip })).toString('base64');
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const out = [];
    for (let i = 0; i < d.length; i += 4) out.push([d[i], d[i + 1], d[i + 2]]);
    return out;
  }, png);
}

test('night skin: every scroll area shows the faint thumb, never a bright native bar', async () => {
  const { page, close } = await openStatic(browser, server, { viewport: { width: 1200, height: 560 } });
  await page.evaluate(() => { document.documentElement.dataset.skin = 'night'; });
  await renderPreview(page);
  const card = [0x23, 0x22, 0x20];
  const check = async (sel, label) => {
    const r = await page.$eval(sel, (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.right - 10, y: b.top + 2, width: 10, height: Math.min(b.height - 4, 200), over: e.scrollHeight > e.clientHeight };
    });
    assert.ok(r.over, `${label} overflows`);
    const px = await pixels(page, { x: r.x, y: r.y, width: r.width, height: r.height });
    const brightest = Math.max(...px.map((p) => Math.max(...p)));
    const thumb = px.filter((p) => p.some((v, i) => Math.abs(v - card[i]) > 20));
    assert.ok(brightest < 110, `${label}: no bright bar (max ${brightest})`);
    assert.ok(thumb.length > 20, `${label}: a thumb is drawn`);
    // The thumb is 4px wide inside the 10px bar: the outer columns keep the card colour.
    const row = px.slice(10 * 20, 10 * 21);
    assert.deepEqual([row[0], row[1], row[2], row[7], row[8], row[9]].map((p) => p.every((v, i) => Math.abs(v - card[i]) <= 3)),
      Array(6).fill(true), `${label}: thumb drawn inside a 3px transparent border (${JSON.stringify(row)})`);
  };
  await check('#preview-pane', 'preview stage');
  await setMode(page, 'split');
  await check('#edit-pane', 'source stage');
  await page.evaluate(() => {
    const add = (id, cls, n) => {
      const box = document.getElementById(id);
      box.replaceChildren();
      for (let i = 0; i < n; i++) box.append(Object.assign(document.createElement('div'), { className: cls, textContent: `row ${i}.md` }));
    };
    add('tree-container', 'tree-file', 40);
  });
  await check('#tree-container', 'tree area');
  await page.evaluate(() => {
    document.getElementById('tree-container').replaceChildren();
    const box = document.getElementById('recent-list');
    box.replaceChildren();
    for (let i = 0; i < 30; i++) box.append(Object.assign(document.createElement('div'), { className: 'item', textContent: `r${i}.md` }));
  });
  await check('#recent-list', 'recent list');
  await close();
});

test('component looks: disabled, quiet and lit save button; segments; rows', async () => {
  const { page, close } = await openStatic(browser, server);
  await fillSidebar(page);
  const accent = rgb(SKINS.paper.accent);
  const save = () => page.evaluate(() => {
    const b = document.getElementById('save-btn');
    const cs = getComputedStyle(b);
    const r = b.getBoundingClientRect();
    const dot = b.querySelector('.sdot');
    return { opacity: cs.opacity, cursor: cs.cursor, bg: cs.backgroundColor, border: cs.borderTopColor, color: cs.color,
      size: [r.width, r.height], dot: getComputedStyle(dot).backgroundColor, dotBox: [dot.offsetWidth, dot.offsetHeight] };
  });
  const disabled = await save();
  assert.deepEqual([disabled.opacity, disabled.cursor], ['0.45', 'default']);
  // A disabled button does not change under the pointer.
  await page.hover('#save-btn', { force: true });
  assert.deepEqual(await save(), disabled);

  await page.evaluate(() => { const b = document.getElementById('save-btn'); b.disabled = false; });
  await page.mouse.move(600, 600);
  await settle(page);
  const quiet = await save();
  assert.deepEqual([quiet.opacity, quiet.bg, quiet.border, quiet.color, quiet.dot],
    ['1', 'rgba(0, 0, 0, 0)', rgb(SKINS.paper.line), rgb(SKINS.paper['ink-soft']), rgb(SKINS.paper['ink-faint'])]);
  assert.equal(quiet.size[1], 26);
  assert.deepEqual(quiet.dotBox, [6, 6]);
  await page.evaluate(() => document.getElementById('save-btn').classList.add('is-dirty'));
  await settle(page);
  const lit = await save();
  assert.deepEqual([lit.bg, lit.border, lit.color, lit.dot], [accent, accent, 'rgb(255, 255, 255)', 'rgb(255, 255, 255)']);
  assert.deepEqual(lit.size, quiet.size, 'both states keep their size');

  const segs = await page.$$eval('#mode-seg .seg-btn', (l) => l.map((b) => {
    const cs = getComputedStyle(b);
    return [cs.backgroundColor, cs.borderLeftWidth, b.getBoundingClientRect().width >= 62];
  }));
  assert.deepEqual(segs, [[accent, '0px', true], ['rgba(0, 0, 0, 0)', '1px', true], ['rgba(0, 0, 0, 0)', '1px', true]]);

  const rows = await page.evaluate(() => {
    const look = (e) => { const cs = getComputedStyle(e); return [cs.backgroundColor, cs.fontWeight, e.getBoundingClientRect().height]; };
    const cut = document.querySelector('.tree-file[data-path*="very-long"]');
    return {
      activeFile: look(document.querySelector('.tree-file.active')),
      activeRecent: look(document.querySelector('#recent-list .item.active')),
      plainFile: look(document.querySelector('.tree-file:not(.active)')),
      folder: look(document.querySelector('.tree-folder')),
      cut: [cut.scrollWidth > cut.clientWidth, getComputedStyle(cut).textOverflow],
      marker: getComputedStyle(document.querySelector('.tree-file'), '::before').content,
    };
  });
  const sel = rgb(SKINS.paper.sel);
  assert.deepEqual(rows.activeFile, [sel, '600', 30]);
  assert.deepEqual(rows.activeRecent, [sel, '600', 30]);
  assert.deepEqual(rows.plainFile, ['rgba(0, 0, 0, 0)', '400', 30]);
  assert.deepEqual(rows.folder, ['rgba(0, 0, 0, 0)', '600', 30]);
  assert.deepEqual(rows.cut, [true, 'ellipsis']);
  assert.equal(rows.marker, '"·"');
  await close();
});

test('preview typography: accents, heading rules, wide code scrolls inside its frame', async () => {
  const { page, close } = await openStatic(browser, server, { viewport: { width: 1400, height: 800 } });
  await setEditorText(page, `${await editorText(page)}\n\n\`\`\`\n${'wide '.repeat(400)}\n\`\`\`\n\n#### four\n\n##### five\n`);
  await renderPreview(page);
  const t = SKINS.paper;
  const got = await page.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(`#preview-body ${sel}`));
    const pres = document.querySelectorAll('#preview-body pre');
    const wide = pres[pres.length - 1];
    return {
      base: [cs('p').fontSize, cs('p').lineHeight],
      h1: [cs('h1').fontSize, cs('h1').borderBottomWidth, cs('h1').borderBottomStyle, cs('h1').borderBottomColor, cs('h1').marginTop],
      h2: [cs('h2').borderBottomWidth, cs('h2').borderBottomColor],
      h3: cs('h3').color,
      h5: cs('h5').color,
      link: [cs('a').color, cs('a').textDecorationLine],
      code: [cs('p code').color, cs('p code').backgroundColor],
      preCode: [cs('pre code').color, cs('pre code').backgroundColor, cs('pre code').fontSize],
      hr: [cs('hr').borderTopWidth, cs('hr').borderTopColor, cs('hr').borderBottomWidth],
      wide: [wide.scrollWidth > wide.clientWidth + 100, getComputedStyle(wide).overflowX],
      doc: document.getElementById('preview-body').getBoundingClientRect().width,
      stage: document.getElementById('preview-pane').scrollWidth - document.getElementById('preview-pane').clientWidth,
    };
  });
  assert.deepEqual(got.base, ['15.5px', `${15.5 * 1.85}px`]);
  assert.deepEqual(got.h1, [`${15.5 * 1.74}px`, '2px', 'solid', rgb(t.ink), '0px']);
  assert.deepEqual(got.h2, ['1px', rgb(t.line)]);
  assert.equal(got.h3, rgb(t.accent));
  assert.equal(got.h5, rgb(t['ink-soft']));
  assert.deepEqual(got.link, [rgb(t.accent), 'none']);
  assert.deepEqual(got.code, [rgb(t.accent), rgb(t['code-bg'])]);
  assert.deepEqual(got.preCode, [rgb(t.ink), 'rgba(0, 0, 0, 0)', '13px']);
  assert.deepEqual(got.hr, ['1px', rgb(t.line), '0px']);
  assert.deepEqual(got.wide, [true, 'auto']);
  assert.equal(got.doc, 880, 'the wide block never widens the column');
  assert.equal(got.stage, 0);
  await page.hover('#preview-body a');
  await settle(page);
  assert.equal(await page.$eval('#preview-body a', (a) => getComputedStyle(a).textDecorationLine), 'underline');
  await close();
});

test('the welcome sample: twelve top-level blocks on the expected source lines', async () => {
  const { page, close } = await openStatic(browser, server);
  const text = await editorText(page);
  await close();
  const tokens = markdownit({ html: false, linkify: true, typographer: true }).parse(text, {});
  const top = tokens.filter((t) => t.level === 0 && t.nesting >= 0 && t.map);
  assert.deepEqual(top.map((t) => t.map[0]), [0, 2, 4, 6, 8, 10, 12, 16, 19, 26, 31, 33]);
  assert.deepEqual(top.map((t) => t.tag), ['h1', 'p', 'h2', 'p', 'h3', 'blockquote', 'ul', 'ol', 'code', 'table', 'hr', 'p']);
  assert.equal(top[8].type, 'fence');
  assert.ok(top[8].info.trim().length > 0, 'the code block has a language tag');
  assert.ok(tokens.some((t) => t.type === 'bullet_list_open' && t.level > 0), 'the bullet list holds a nested list');

  const inline = (i) => tokens[tokens.indexOf(top[i]) + 1].content;
  assert.equal(inline(0), 'Vesk排版示范');
  assert.equal(inline(1), '这一页集中了 Markdown 最常用的排版元素。');
  assert.equal(inline(2), '二级标题：章节分隔线');
  assert.ok(inline(3).startsWith('正文：支持'));
  assert.equal(inline(4), '这是三级标题');
  assert.equal(inline(11), '打开你自己的 .md 文件试试真实效果。');
  const html = markdownit({ html: false, linkify: true, typographer: true }).render(text);
  for (const frag of ['<strong>加粗</strong>', '<em>斜体</em>', '<code>行内代码</code>', '>链接</a>',
    '<blockquote>\n<p>引用块：适合放提示或需要注意的事项。</p>', '<li>缩进一级的子项</li>', '<li>有序列表第一项</li>',
    '代码块：等宽字体 + 灰底', '<th>功能</th>', '<th>状态</th>', '<td>实时渲染</td>', '<hr>']) {
    assert.ok(html.includes(frag), frag);
  }
  assert.match(top[8].content, /^\/\/ 代码块：等宽字体 \+ 灰底\n(.+\n){3}$/);
  assert.match(top[8].content, /"你好，" \+ name \+ "！"/);
});
