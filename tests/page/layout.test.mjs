// Boxes of the page as the markup and stylesheets make them: sidebar column,
// flyout, resizer, text column, split stages, bars. The page script is
// replaced by an empty module; the state hooks are switched by hand.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { servePage } from './harness.mjs';
import { editorText, fillSidebar, launchWithScrollbars, openStatic, renderPreview, setEditorText, setMode, settle } from './fixtures/layout-kit.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchWithScrollbars(); });
after(async () => { await browser?.close(); server?.close(); });

const rect = (page, sel) => page.$eval(sel, (e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
});

test('before any script: paper skin, expanded sidebar with empty states, preview mode', async () => {
  const { page, errors, close } = await openStatic(browser, server);
  const look = await page.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    const shown = (sel) => document.querySelector(sel).getClientRects().length > 0;
    const empties = [...document.querySelectorAll('#recent-list .empty, #tree-container .empty')];
    return {
      skin: document.documentElement.dataset.skin,
      ground: cs('body').backgroundColor,
      sidebar: document.getElementById('sidebar').getBoundingClientRect().width,
      rail: shown('#rail'),
      search: shown('#search-input'),
      empties: empties.map((e) => [e.innerText.trim(), e.getClientRects().length > 0]),
      recentPadding: cs('#recent-list .empty').padding,
      preview: shown('#preview-pane'),
      edit: shown('#edit-pane'),
      modeOn: cs('#mode-preview-btn').backgroundColor,
      floating: ['#settings-panel', '#open-menu', '#file-dot', '#search-clear'].map(shown),
      bars: [cs('.topbar').height, cs('.mainbar').height, cs('.statusbar').height],
      bodyScroll: [document.scrollingElement.scrollHeight, innerHeight],
    };
  });
  assert.equal(look.skin, 'paper');
  assert.equal(look.ground, 'rgb(246, 243, 236)');
  assert.equal(look.sidebar, 262);
  assert.equal(look.rail, false);
  assert.equal(look.search, true);
  assert.deepEqual(look.empties, [
    ['还没有打开过文档', true],
    ['还没有打开文件夹\n打开一个文件夹，这里会列出里面的 .md', true],
  ]);
  assert.equal(look.recentPadding, '16px');
  assert.equal(look.preview, true);
  assert.equal(look.edit, false);
  assert.equal(look.modeOn, 'rgb(166, 58, 43)');
  assert.deepEqual(look.floating, [false, false, false, false]);
  assert.deepEqual(look.bars, ['56px', '46px', '26px']);
  assert.equal(look.bodyScroll[0], look.bodyScroll[1], 'the body never scrolls');
  assert.deepEqual(errors, []);
  await close();
});

test('sidebar column: default, user width, collapsed, expanded again; flyout; resizer', async () => {
  const { page, close } = await openStatic(browser, server);
  const ws = (fn, arg) => page.evaluate(fn, arg);
  assert.equal((await rect(page, '#sidebar')).width, 262);

  await ws(() => document.getElementById('workspace').style.setProperty('--side-w-user', '330px'));
  await settle(page);
  assert.equal((await rect(page, '#sidebar')).width, 330);

  await ws(() => document.getElementById('workspace').classList.add('sb-collapsed'));
  await settle(page);
  const side = await rect(page, '#sidebar');
  assert.equal(side.width, 48);
  assert.deepEqual(await ws(() => ['.sb-open', '.sb-search', '.sb-sep', '.sb-group', '#rail']
    .map((s) => document.querySelector(s).getClientRects().length > 0)), [false, false, false, false, true]);
  const rail = await ws(() => [...document.querySelectorAll('.rail-btn')].map((b) => {
    const r = b.getBoundingClientRect();
    return [r.width, r.height, Math.round(r.left + r.width / 2)];
  }));
  assert.deepEqual(rail.map((r) => r.slice(0, 2)), [[34, 34], [34, 34], [34, 34], [34, 34]]);
  for (const r of rail) assert.ok(Math.abs(r[2] - 24) <= 1, `rail button centred: ${r[2]}`);

  // Each flyout is the group itself, at the rail's edge, as wide as the default sidebar.
  for (const kind of ['recent', 'tree', 'outline']) {
    await ws((k) => { document.getElementById('sidebar').dataset.fly = k; }, kind);
    const fly = await rect(page, `.sb-group[data-k="${kind}"]`);
    assert.equal(fly.width, 262, kind);
    assert.equal(fly.left, side.left + 48, kind);
    assert.deepEqual([fly.top, fly.bottom], [side.top, side.bottom], kind);
    for (const other of ['recent', 'tree', 'outline'].filter((k) => k !== kind)) {
      assert.equal(await page.$eval(`.sb-group[data-k="${other}"]`, (e) => e.getClientRects().length), 0);
    }
    // Above the main column: a point over the main column inside the flyout hits the flyout.
    assert.equal(await ws(([x, y, k]) => document.elementFromPoint(x, y).closest('.sb-group')?.dataset.k ?? null,
      [fly.left + 200, fly.top + 300, kind]), kind);
  }
  assert.equal(await page.$$eval('#tree-container', (l) => l.length), 1);

  // The resizer: 3px inside to 3px outside the outer right edge, on top of the main column.
  const check = async (state) => {
    const s = await rect(page, '#sidebar');
    const g = await rect(page, '#side-resizer');
    assert.deepEqual([g.left, g.width, g.top, g.height], [s.right - 3, 6, s.top, s.height], state);
    assert.equal(await ws(([x, y]) => document.elementFromPoint(x, y).id, [s.right + 2, s.top + 200]),
      'side-resizer', state);
  };
  await ws(() => { document.getElementById('sidebar').dataset.fly = ''; });
  await check('collapsed');
  await ws(() => document.getElementById('workspace').classList.remove('sb-collapsed'));
  await settle(page);
  assert.equal((await rect(page, '#sidebar')).width, 330, 'the user width is back');
  await check('expanded');

  // The flyout never shows while the sidebar is open, even with data-fly set.
  await ws(() => { document.getElementById('sidebar').dataset.fly = 'tree'; });
  assert.equal(await page.$eval('.sb-group[data-k="tree"]', (e) => getComputedStyle(e).position), 'static');
  await close();
});

test('sidebar lists: the tree and the outline share the remaining height and scroll inside the window', async () => {
  const { page, close } = await openStatic(browser, server, { viewport: { width: 1000, height: 500 } });
  await fillSidebar(page);
  await page.evaluate(() => {
    const tree = document.getElementById('tree-container');
    for (let i = 0; i < 60; i++) tree.append(Object.assign(document.createElement('div'), { className: 'tree-file', textContent: `f${i}.md` }));
  });
  const side = await rect(page, '#sidebar');
  const tree = await rect(page, '#tree-container');
  const recent = await rect(page, '#recent-list');
  const outline = await rect(page, '#outline-list');
  assert.equal(side.bottom, 500 - 26);
  assert.equal(outline.bottom, side.bottom, 'the outline reaches the bottom of the sidebar');
  assert.ok(tree.height > 20 && Math.abs(tree.height - outline.height) <= 12, `tree ${tree.height}px, outline ${outline.height}px`);
  assert.equal(await page.$eval('#recent-list', (e) => e.scrollHeight - e.clientHeight), 0, 'recent list at natural height');
  assert.ok(recent.height >= 90);
  assert.ok(await page.$eval('#tree-container', (e) => e.scrollHeight > e.clientHeight + 100));
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight), 500);
  await close();
});

/** Text edges of preview and editor and the free margins in their stages. */
function columns(page) {
  return page.evaluate(() => {
    const out = {};
    for (const [name, stage, box] of [['preview', 'preview-pane', 'preview-body'], ['editor', 'edit-pane', 'editor']]) {
      const s = document.getElementById(stage);
      if (s.hidden) continue;
      const sr = s.getBoundingClientRect();
      const br = document.getElementById(box).getBoundingClientRect();
      const inner = sr.left + s.clientLeft;
      out[name] = {
        left: br.left, right: br.right, width: br.width,
        gapLeft: br.left - inner, gapRight: inner + s.clientWidth - br.right,
        scrolls: s.scrollHeight > s.clientHeight, client: s.clientWidth, outer: sr.width,
      };
    }
    return out;
  });
}

test('text column: 880px centred when wide, fixed margins when narrow, 20px in split mode', async () => {
  const cases = [
    { width: 1600, mode: 'preview', col: 880 },
    { width: 1600, mode: 'edit', col: 880 },
    { width: 900, mode: 'preview', gap: 48 },
    { width: 900, mode: 'edit', gap: 48 },
    { width: 1280, mode: 'split', gap: 20 },
    { width: 2400, mode: 'split', col: 880 },
  ];
  for (const c of cases) {
    const { page, close } = await openStatic(browser, server, { viewport: { width: c.width, height: 800 } });
    await renderPreview(page);
    await setMode(page, c.mode);
    const cols = await columns(page);
    for (const [name, k] of Object.entries(cols)) {
      const label = `${c.width} ${c.mode} ${name}`;
      assert.ok(k.client > 0 && k.outer - k.client > 9, `${label}: a 10px gutter is reserved`);
      if (c.col) {
        assert.equal(k.width, c.col, label);
        assert.ok(Math.abs(k.gapLeft - k.gapRight) <= 0.5, `${label}: centred ${k.gapLeft} ${k.gapRight}`);
      } else {
        assert.ok(Math.abs(k.gapLeft - c.gap) <= 0.5 && Math.abs(k.gapRight - c.gap) <= 0.5,
          `${label}: ${k.gapLeft} ${k.gapRight}`);
      }
    }
    await close();
  }
});

test('preview and editor text edges match across modes, with and without a stage scrollbar', async () => {
  const { page, close } = await openStatic(browser, server, { viewport: { width: 1100, height: 700 } });
  const short = 'short\n\ntext';
  const combos = [
    { preview: 'long', editor: 'long' },
    { preview: 'short', editor: 'short' },
    { preview: 'long', editor: 'short' },
    { preview: 'short', editor: 'long' },
  ];
  const sample = await editorText(page);
  for (const c of combos) {
    await setEditorText(page, c.preview === 'long' ? sample : short);
    await renderPreview(page);
    await setEditorText(page, c.editor === 'long' ? sample.repeat(3) : short);
    await setMode(page, 'preview');
    const p = (await columns(page)).preview;
    await setMode(page, 'edit');
    const e = (await columns(page)).editor;
    assert.equal(p.scrolls, c.preview === 'long', `preview scrollbar ${JSON.stringify(c)}`);
    assert.equal(e.scrolls, c.editor === 'long', `editor scrollbar ${JSON.stringify(c)}`);
    assert.deepEqual([e.left, e.right], [p.left, p.right], JSON.stringify(c));
  }
  await close();
});

test('split mode: equal stages even with a very long unbroken line; one 1px seam', async () => {
  const { page, close } = await openStatic(browser, server, { viewport: { width: 1280, height: 800 } });
  for (const which of ['editor', 'preview', 'both']) {
    const long = `${'x'.repeat(6000)}\n\n| a | ${'y'.repeat(3000)} |\n|---|---|\n| 1 | 2 |\n`;
    await setEditorText(page, which === 'editor' ? 'short' : long);
    await renderPreview(page);
    await setEditorText(page, which === 'preview' ? 'short' : long);
    await setMode(page, 'split');
    const s = await page.evaluate(() => ['preview-pane', 'edit-pane'].map((id) => {
      const el = document.getElementById(id);
      const cs = getComputedStyle(el);
      return { w: el.getBoundingClientRect().width, client: el.clientWidth, bl: cs.borderLeftWidth, blc: cs.borderLeftColor, br: cs.borderRightWidth,
        overflowX: el.scrollWidth - el.clientWidth };
    }));
    assert.equal(s[0].client, s[1].client, `${which}: equal inner widths`);
    assert.ok(Math.abs(s[0].w - s[1].w) <= 1, `${which}: ${s[0].w} ${s[1].w}`);
    assert.deepEqual([s[0].bl, s[0].br, s[1].bl, s[1].br], ['0px', '0px', '1px', '0px'], which);
    assert.equal(s[1].blc, 'rgb(231, 225, 212)', 'the seam is --line');
    assert.deepEqual([s[0].overflowX, s[1].overflowX], [0, 0], `${which}: nothing pushes sideways`);
    const main = await rect(page, '.main');
    assert.ok(Math.abs(s[0].w + s[1].w - main.width) <= 0.5, 'the stages fill the main column');
  }
  // Outside split mode the source stage has no seam.
  await setMode(page, 'edit');
  assert.equal(await page.$eval('#edit-pane', (e) => getComputedStyle(e).borderLeftWidth), '0px');
  await close();
});

test('the hidden attribute wins over every component display mode', async () => {
  const { page, close } = await openStatic(browser, server);
  const ids = ['preview-pane', 'edit-pane', 'settings-panel', 'open-menu', 'file-dot', 'search-clear'];
  const shown = await page.evaluate((list) => list.map((id) => {
    const e = document.getElementById(id);
    e.hidden = false;
    const on = getComputedStyle(e).display;
    e.hidden = true;
    return [id, on, getComputedStyle(e).display, e.getClientRects().length];
  }), ids);
  for (const [id, on, off, boxes] of shown) {
    assert.notEqual(on, 'none', `${id} shows without hidden`);
    assert.deepEqual([off, boxes], ['none', 0], id);
  }
  // Both stages hidden but one: the other fills the stage area.
  await setMode(page, 'edit');
  const edit = await rect(page, '#edit-pane');
  const main = await rect(page, '.main');
  assert.equal(edit.width, main.width);
  await close();
});

test('floating panels: settings popover and open menu sit where they belong', async () => {
  const { page, close } = await openStatic(browser, server, { viewport: { width: 1280, height: 800 } });
  await page.evaluate(() => { document.getElementById('settings-panel').hidden = false; document.getElementById('open-menu').hidden = false; });
  const panel = await rect(page, '#settings-panel');
  assert.deepEqual([panel.top, 1280 - panel.right, panel.width], [48, 12, 250]);
  const btn = await rect(page, '#open-btn');
  const menu = await rect(page, '#open-menu');
  assert.deepEqual([menu.top, menu.left, menu.width], [btn.bottom + 4, btn.left, btn.width]);
  // Both float over whatever is beneath them.
  assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest('#settings-panel') !== null,
    [panel.left + 20, panel.bottom - 10]), true);
  assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest('#open-menu') !== null,
    [menu.left + 20, menu.bottom - 10]), true);
  await close();
});

test('a long file name ends in an ellipsis and the settings button stays; status path at most 46%', async () => {
  for (const width of [1280, 700]) {
    const { page, close } = await openStatic(browser, server, { viewport: { width, height: 600 } });
    const long = `notes/${'很长的文件名'.repeat(60)}.md`;
    await page.evaluate((name) => {
      document.getElementById('current-file').textContent = name;
      document.getElementById('tb-file').classList.remove('is-empty');
      document.getElementById('file-dot').hidden = false;
      document.getElementById('st-path').textContent = `C:\\Users\\me\\${name.replaceAll('/', '\\')}`;
    }, long);
    const bar = await rect(page, '.topbar');
    const gear = await rect(page, '#settings-btn');
    const dot = await rect(page, '#file-dot');
    assert.ok(gear.right <= bar.right - 12 + 0.5 && gear.left > bar.left, `${width}: settings button in the bar`);
    assert.ok(gear.width > 50, `${width}: settings button keeps its size (${gear.width})`);
    assert.ok(dot.width === 6 && dot.right < gear.left, `${width}: the dot stays visible`);
    const fname = await page.$eval('#current-file', (e) => [e.scrollWidth > e.clientWidth, getComputedStyle(e).textOverflow]);
    assert.deepEqual(fname, [true, 'ellipsis']);
    const st = await page.evaluate(() => {
      const b = document.querySelector('.statusbar');
      const p = document.getElementById('st-path');
      const cs = getComputedStyle(b);
      return { content: b.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
        path: p.getBoundingClientRect().width, cut: p.scrollWidth > p.clientWidth, to: getComputedStyle(p).textOverflow,
        words: document.getElementById('st-words').getBoundingClientRect().width };
    });
    assert.ok(Math.abs(st.path - 0.46 * st.content) <= 1, `${width}: path ${st.path} of ${st.content}`);
    assert.deepEqual([st.cut, st.to], [true, 'ellipsis']);
    assert.ok(st.words > 10, 'the counts keep their room');
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollWidth), width, 'nothing widens the window');
    await close();
  }
});
