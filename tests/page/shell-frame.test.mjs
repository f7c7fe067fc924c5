// The sidebar frame in Chromium: resize grip, rail and flyouts, the open
// menu with its pickers, and the press-elsewhere rules.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage, tempTree } from './harness.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

const frame = (page) => page.evaluate(() => {
  const ws = document.getElementById('workspace');
  return {
    collapsed: ws.classList.contains('sb-collapsed'),
    width: Math.round(document.getElementById('sidebar').getBoundingClientRect().width),
    user: ws.style.getPropertyValue('--side-w-user'),
    stored: localStorage.getItem('vesk-side-width'),
    sidebar: localStorage.getItem('vesk-sidebar'),
    dragging: document.getElementById('side-resizer').classList.contains('dragging'),
  };
});

// Waits out the column's width animation.
const settle = (page) => page.waitForTimeout(350);

/** Presses the grip, moves through the given x positions, reads the frame at each, releases at the last. */
async function drag(page, xs, { during } = {}) {
  const box = await page.locator('#side-resizer').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  const seen = [];
  for (const x of xs) {
    await page.mouse.move(x, y, { steps: 4 });
    seen.push((await frame(page)).width);
  }
  await during?.();
  await page.mouse.up();
  return seen;
}

test('dragging the grip resizes, clamps, folds and stores the width', async () => {
  const { page, close } = await openPage(browser, server);
  assert.deepEqual(await frame(page),
    { collapsed: false, width: 262, user: '', stored: null, sidebar: 'open', dragging: false });

  // Beyond the maximum: followed only up to 460, kept at 460.
  assert.deepEqual(await drag(page, [330, 600]), [330, 460]);
  assert.deepEqual(await frame(page),
    { collapsed: false, width: 460, user: '460px', stored: '460', sidebar: 'open', dragging: false });

  // Exactly 200 stays open.
  await drag(page, [200]);
  assert.deepEqual(await frame(page),
    { collapsed: false, width: 200, user: '200px', stored: '200', sidebar: 'open', dragging: false });

  // Press and release without moving keeps and stores the current width.
  await page.evaluate(() => localStorage.removeItem('vesk-side-width'));
  await drag(page, []);
  assert.deepEqual(await frame(page),
    { collapsed: false, width: 200, user: '200px', stored: '200', sidebar: 'open', dragging: false });

  // Below the floor the width stops at 120; released at 150 it folds and forgets the width.
  assert.deepEqual(await drag(page, [50, 150]), [120, 150]);
  await settle(page);
  assert.deepEqual(await frame(page),
    { collapsed: true, width: 48, user: '', stored: null, sidebar: 'collapsed', dragging: false });
  await page.click('#sidebar-toggle');
  await settle(page);
  assert.deepEqual(await frame(page),
    { collapsed: false, width: 262, user: '', stored: null, sidebar: 'open', dragging: false });
  await close();
});

test('pressing the grip of a collapsed sidebar opens it at once at the kept width', async () => {
  const { page, close } = await openPage(browser, server,
    { storage: { 'vesk-side-width': '333.9', 'vesk-sidebar': 'collapsed' } });
  assert.deepEqual(await frame(page),
    { collapsed: true, width: 48, user: '333px', stored: '333.9', sidebar: 'collapsed', dragging: false });
  const box = await page.locator('#side-resizer').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 100);
  await page.mouse.down();
  // No width animation: the full width is there on the next frame.
  const width = await page.evaluate(() => new Promise((ok) => requestAnimationFrame(
    () => ok(Math.round(document.getElementById('sidebar').getBoundingClientRect().width)))));
  assert.equal(width, 333);
  assert.equal((await frame(page)).dragging, true);
  await page.mouse.up();
  assert.deepEqual(await frame(page),
    { collapsed: false, width: 333, user: '333px', stored: '333', sidebar: 'open', dragging: false });
  await close();
});

test('a sidebar collapsed by the keyboard during a drag stays collapsed with 200 kept', async () => {
  const { page, close } = await openPage(browser, server);
  await drag(page, [300], { during: () => page.keyboard.press('Control+b') });
  assert.deepEqual(await frame(page),
    { collapsed: true, width: 48, user: '200px', stored: '200', sidebar: 'collapsed', dragging: false });
  await close();
});

test('the stored sidebar state: only "collapsed" collapses', async () => {
  for (const [stored, collapsed] of [['collapsed', true], ['open', false], ['folded', false], [null, false]]) {
    const { page, close } = await openPage(browser, server,
      { storage: stored === null ? null : { 'vesk-sidebar': stored } });
    assert.equal((await frame(page)).collapsed, collapsed, String(stored));
    assert.equal(await page.getAttribute('#sidebar-toggle', 'aria-expanded'), collapsed ? 'false' : 'true');
    await close();
  }
});

const fly = (page) => page.evaluate(() => ({
  fly: document.getElementById('sidebar').dataset.fly,
  on: ['rail-recent', 'rail-tree'].filter((id) => document.getElementById(id).classList.contains('on')),
}));

test('rail buttons open, switch and close the flyouts; presses elsewhere close them', async () => {
  const { page, close } = await openPage(browser, server,
    { storage: { 'vesk-sidebar': 'collapsed', 'vesk-side-width': '400' } });
  await page.click('#rail-recent');
  assert.deepEqual(await fly(page), { fly: 'recent', on: ['rail-recent'] });
  // The flyout is the open sidebar's own section, at the default width whatever the user width.
  const box = await page.locator('section[data-k="recent"]').boundingBox();
  assert.equal(Math.round(box.x), 48);
  assert.equal(Math.round(box.width), 262);
  assert.equal(await page.isVisible('#recent-list'), true);

  await page.click('#rail-recent');
  assert.deepEqual(await fly(page), { fly: '', on: [] });
  await page.click('#rail-recent');
  await page.click('#rail-tree');
  assert.deepEqual(await fly(page), { fly: 'tree', on: ['rail-tree'] });
  assert.equal(await page.isVisible('#tree-container'), true);
  assert.equal(await page.locator('#tree-container').count(), 1);

  // A press inside the flyout keeps it; one in the main column closes it.
  await page.click('#tree-container');
  assert.deepEqual(await fly(page), { fly: 'tree', on: ['rail-tree'] });
  await page.mouse.click(900, 400);
  assert.deepEqual(await fly(page), { fly: '', on: [] });

  // Expanding and collapsing again leaves nothing marked.
  await page.click('#rail-tree');
  await page.click('#sidebar-toggle');
  await page.click('#sidebar-toggle');
  assert.deepEqual(await fly(page), { fly: '', on: [] });

  // Escape closes a flyout.
  await page.click('#rail-recent');
  await page.keyboard.press('Escape');
  assert.deepEqual(await fly(page), { fly: '', on: [] });
  await close();
});

test('a document opened from the tree flyout closes it; folder rows keep it open', async () => {
  const t = tempTree({ 'sub/a.md': '# A', 'b.md': '# B' });
  const { page, close } = await openPage(browser, server, { storage: { 'vesk-sidebar': 'collapsed' } });
  await page.evaluate((dir) => window.__veskTest.dialogResults.push(dir), t.dir);
  await page.click('#rail-open');
  await page.waitForSelector('.tree-file[data-path="b.md"]', { state: 'attached' });
  await page.click('#rail-tree');
  await page.click('.tree-folder');
  assert.deepEqual(await fly(page), { fly: 'tree', on: ['rail-tree'] });
  await page.click('.tree-file[data-path="b.md"]');
  await page.waitForFunction(() => document.getElementById('sidebar').dataset.fly === '');
  assert.deepEqual(await fly(page), { fly: '', on: [] });
  assert.equal(await page.getAttribute('.tree-file[data-path="b.md"]', 'class'), 'tree-file active');
  await close();
  t.remove();
});

const menuView = (page) => page.evaluate(() => ({
  hidden: document.getElementById('open-menu').hidden,
  expanded: document.getElementById('open-btn').getAttribute('aria-expanded'),
}));
const dialogCalls = (page) => page.evaluate(
  () => window.__veskTest.calls.filter((c) => c.cmd === 'plugin_dialog_open').map((c) => c.args.options));
const treeText = (page) => page.evaluate(() => document.getElementById('tree-container').innerText.trim());

test('the open button toggles its menu; a press outside closes it', async () => {
  const { page, close } = await openPage(browser, server);
  await page.click('#open-btn');
  assert.deepEqual(await menuView(page), { hidden: false, expanded: 'true' });
  await page.click('#open-btn');
  assert.deepEqual(await menuView(page), { hidden: true, expanded: 'false' });
  await page.click('#open-btn');
  await page.mouse.click(900, 400);
  assert.deepEqual(await menuView(page), { hidden: true, expanded: 'false' });
  await page.click('#open-btn');
  await page.keyboard.press('Escape');
  assert.deepEqual(await menuView(page), { hidden: true, expanded: 'false' });
  await close();
});

test('the pickers: options, a cancelled choice, and the four failure texts', async () => {
  const ref = JSON.stringify({ folder: '/x', path: 'a.md' });
  for (const dialog of [true, false]) {
    const { page, close } = await openPage(browser, server, { dialog, storage: { 'vesk-last-file': ref } });
    const way = dialog ? 'dialog' : '兜底';

    // The start restores the stored document's folder first (announced to the
    // host before it is listed; /x is refused there); let it finish.
    await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'set_open_folder'));
    await page.waitForTimeout(200);
    // Cancelled: the menu is closed, nothing is shown, the last document stays.
    const before = await treeText(page);
    await page.click('#open-btn');
    await page.click('#open-folder-btn');
    assert.deepEqual(await menuView(page), { hidden: true, expanded: 'false' });
    await page.click('#open-btn');
    await page.click('#open-file-btn');
    await page.waitForTimeout(100);
    assert.deepEqual(await dialogCalls(page), [
      { directory: true, multiple: false },
      { directory: false, multiple: false, filters: [{ name: 'Markdown 文档', extensions: ['md', 'markdown'] }] },
    ]);
    assert.equal(await treeText(page), before);
    assert.equal(await page.evaluate(() => localStorage.getItem('vesk-last-file')), ref);

    await page.evaluate(() => window.__veskTest.dialogErrors.push('boom 1'));
    await page.click('#open-btn');
    await page.click('#open-folder-btn');
    await page.waitForFunction((w) => document.getElementById('tree-container').innerText.includes(w), way);
    assert.equal(await treeText(page), `选文件夹失败（${way}）：\nboom 1`);

    await page.evaluate(() => window.__veskTest.dialogErrors.push('boom 2'));
    await page.click('#open-btn');
    await page.click('#open-file-btn');
    await page.waitForFunction(() => document.getElementById('tree-container').innerText.includes('boom 2'));
    assert.equal(await treeText(page), `选文件失败（${way}）：\nboom 2`);
    assert.equal(await page.evaluate(() => localStorage.getItem('vesk-last-file')), ref);
    await close();
  }
});

test('a folder chosen from the menu or the rail forgets the last document and is listed', async () => {
  const t = tempTree({ 'a.md': '# A' });
  for (const via of [['#open-btn', '#open-folder-btn'], ['#sidebar-toggle', '#rail-open']]) {
    const { page, close } = await openPage(browser, server,
      { storage: { 'vesk-last-file': JSON.stringify({ folder: '/elsewhere', path: 'x.md' }) } });
    await page.evaluate((dir) => window.__veskTest.dialogResults.push(dir), t.dir);
    for (const sel of via) await page.click(sel);
    await page.waitForSelector('.tree-file[data-path="a.md"]', { state: 'attached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('vesk-last-file')), null);
    assert.equal(await page.evaluate(() => localStorage.getItem('vesk-last-folder')), t.dir);
    await close();
  }
  t.remove();
});
