// Settings popover, skins with the title-bar colours, self-check line and
// the association button, in Chromium against the real dispatcher.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The dispatcher inherits this: registering the association must not touch the real profile.
const xdg = mkdtempSync(join(tmpdir(), 'vesk-xdg-'));
process.env.XDG_DATA_HOME = xdg;
const { launchBrowser, openPage, servePage } = await import('./harness.mjs');

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); rmSync(xdg, { recursive: true, force: true }); });

const captionCalls = (page) => page.evaluate(
  () => window.__veskTest.calls.filter((c) => c.cmd === 'set_caption_color').map((c) => c.args));

const skinView = (page) => page.evaluate(() => ({
  skin: document.documentElement.dataset.skin,
  stored: localStorage.getItem('vesk-theme'),
  on: [...document.querySelectorAll('.swatch.on')].map((s) => s.dataset.theme),
}));

test('each swatch switches the skin, stores it and sends its caption colours', async () => {
  const { page, close } = await openPage(browser, server);
  // Start-up applies the default skin and colours the title bar once.
  assert.deepEqual(await skinView(page), { skin: 'paper', stored: 'paper', on: ['paper'] });
  assert.deepEqual(await captionCalls(page), [{ bg: 16777215, fg: 2304042 }]);

  await page.click('#settings-btn');
  const want = {
    night: { bg: 2105891, fg: 14279913 },
    indigo: { bg: 16777215, fg: 4207659 },
    celadon: { bg: 16777215, fg: 3093288 },
    paper: { bg: 16777215, fg: 2304042 },
  };
  for (const [skin, colours] of Object.entries(want)) {
    await page.evaluate(() => { window.__veskTest.calls.length = 0; });
    await page.click(`.swatch[data-theme="${skin}"]`);
    assert.deepEqual(await skinView(page), { skin, stored: skin, on: [skin] });
    assert.deepEqual(await captionCalls(page), [colours], skin);
    // Choosing a skin leaves the panel open.
    assert.equal(await page.isHidden('#settings-panel'), false);
  }
  // The dispatcher has no window and rejects the colours: nothing shows.
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

test('the stored skin is active and coloured at start; an unknown one falls back to paper', async () => {
  for (const [stored, skin, colours] of [
    ['night', 'night', { bg: 2105891, fg: 14279913 }],
    ['sepia', 'paper', { bg: 16777215, fg: 2304042 }],
  ]) {
    const { page, close } = await openPage(browser, server, { storage: { 'vesk-theme': stored } });
    assert.deepEqual(await skinView(page), { skin, stored: skin, on: [skin] });
    assert.deepEqual(await captionCalls(page), [colours]);
    await close();
  }
});

test('caption tokens that are not #rrggbb: no ground sends nothing, no ink sends the ground twice', async () => {
  const { page, close } = await openPage(browser, server);
  const send = async (caption, ink) => {
    await page.evaluate(([c, i]) => {
      const s = document.documentElement.style;
      s.setProperty('--caption', c);
      s.setProperty('--caption-ink', i);
      window.__veskTest.calls.length = 0;
    }, [caption, ink]);
    await page.click('#settings-btn');
    await page.click('.swatch[data-theme="indigo"]');
    await page.click('#settings-btn');
    return captionCalls(page);
  };
  assert.deepEqual(await send('rgb(1, 2, 3)', '#000000'), []);
  assert.deepEqual(await send('#102030', '#abc'), [{ bg: 0x302010, fg: 0x302010 }]);
  await close();
});

test('the settings button toggles the panel; a press inside keeps it, a press elsewhere closes it', async () => {
  const { page, close } = await openPage(browser, server);
  const view = () => page.evaluate(() => ({
    hidden: document.getElementById('settings-panel').hidden,
    expanded: document.getElementById('settings-btn').getAttribute('aria-expanded'),
  }));
  assert.deepEqual(await view(), { hidden: true, expanded: null });
  await page.click('#settings-btn');
  assert.deepEqual(await view(), { hidden: false, expanded: 'true' });
  await page.click('#settings-btn');
  assert.deepEqual(await view(), { hidden: true, expanded: 'false' });

  await page.click('#settings-btn');
  await page.click('#selfcheck');
  assert.deepEqual(await view(), { hidden: false, expanded: 'true' });
  await page.click('#preview-pane');
  assert.deepEqual(await view(), { hidden: true, expanded: 'false' });

  await page.click('#settings-btn');
  await page.keyboard.press('Escape');
  assert.deepEqual(await view(), { hidden: true, expanded: 'false' });
  await close();
});

test('the self-check line names what the host offers', async () => {
  for (const [opts, want] of [
    [{}, '桥接 ✓ · 命令 ✓ · 对话框 ✓'],
    [{ dialog: false }, '桥接 ✓ · 命令 ✓ · 对话框 ✗'],
    [{ bridge: false }, '未在Vesk窗口内运行'],
  ]) {
    const { page, close } = await openPage(browser, server, opts);
    assert.equal(await page.textContent('#selfcheck'), want, JSON.stringify(opts));
    await close();
  }
});

test('the association button shows progress, then the latest attempt', async () => {
  const { page, close } = await openPage(browser, server);
  const note = () => page.textContent('#assoc-note');
  await page.click('#settings-btn');
  // The first attempt answers late: the second click's answer must not be overwritten by it.
  await page.evaluate(() => { window.__veskTest.delays.register_md_association = [600, 0]; });
  await page.click('#assoc-btn');
  assert.equal(await note(), '正在注册…');
  await page.click('#assoc-btn');
  await page.waitForFunction(() => document.getElementById('assoc-note').textContent !== '正在注册…');
  const first = await note();
  // Count every later write to the note, even one of the same text.
  await page.evaluate(() => {
    window.__noteWrites = 0;
    new MutationObserver(() => { window.__noteWrites += 1; })
      .observe(document.getElementById('assoc-note'), { childList: true, characterData: true, subtree: true });
  });
  await page.waitForTimeout(800);
  assert.equal(await note(), first);
  assert.equal(await page.evaluate(() => window.__noteWrites), 0);
  assert.equal((await page.evaluate(() => window.__veskTest.calls)).filter((c) => c.cmd === 'register_md_association').length, 2);

  const direct = await page.evaluate(() => window.__VESK__.invoke('register_md_association', {})
    .then((exe) => ({ exe }), (err) => ({ err })));
  if ('exe' in direct) {
    assert.equal(first, `✅ 已登记（${direct.exe}）。最后一步：右键任意 .md → 打开方式 → 选「Vesk」并勾选「始终」`);
  } else {
    assert.equal(first, `注册失败：${direct.err}`);
  }
  await close();
});

test('without the host the association button fails into its note', async () => {
  const { page, close } = await openPage(browser, server, { bridge: false });
  await page.click('#settings-btn');
  await page.click('#assoc-btn');
  assert.match(await page.textContent('#assoc-note'), /^注册失败：./);
  await close();
});
