// Links follow a rename: the offer counts the documents and links, accepting
// mends exactly those links, a document changed meanwhile is skipped and
// named, and the open document's unsaved text is mended in the editor.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { editorReady, editorText, launchBrowser, openPage, servePage, tempTree } from './harness.mjs';

let browser, server;
const trees = [];
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); trees.forEach((t) => t.remove()); });

const lastFile = (folder, path) => ({ 'vesk-last-file': JSON.stringify({ folder, path }) });
const opened = (page, name) => page.waitForFunction((n) => document.getElementById('current-file').textContent === n, name);

// Answers the rename prompt with `to` and each confirm with the next of
// `confirms`, running `beforeConfirm` first; records every dialog.
function answerDialogs(page, to, confirms, beforeConfirm = () => {}) {
  const seen = [];
  page.on('dialog', async (d) => {
    seen.push(`${d.type()}:${d.message()}`);
    if (d.type() === 'prompt') await d.accept(to);
    else if (d.type() === 'confirm') {
      beforeConfirm();
      if (confirms.shift()) await d.accept(); else await d.dismiss();
    } else await d.accept();
  });
  return seen;
}

test('renaming the open document offers to mend every link to it; a document changed meanwhile is named', async () => {
  const t = tempTree({
    'a.md': '[b](notes/b.md)\n\n[ref]: notes/b.md#top\n',
    'c.md': '[to b](<notes/b.md#x>)\n\n`[code](notes/b.md)`\n\n```\n[fence](notes/b.md)\n```\n',
    'd.md': '[b](notes/b.md)\n',
    'notes/b.md': '# B\n[up](../a.md) [me](b.md#top) [web](https://x.org)\n',
    'notes/e.md': '[b](b.md)',
    'plain.md': '[a](a.md)',
  });
  trees.push(t);
  const { page, close } = await openPage(browser, server, { storage: { ...lastFile(t.dir, 'notes/b.md'), 'vesk-mode': 'edit' } });
  await editorReady(page);
  await opened(page, 'notes/b.md');
  // Unsaved text in the open document.
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('未保存');
  const typed = await editorText(page);
  const seen = answerDialogs(page, 'archive/2024/b2.md', [true],
    () => writeFileSync(join(t.dir, 'd.md'), '[b](notes/b.md) edited elsewhere\n'));

  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('F2');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'archive/2024/b2.md');
  const deadline = Date.now() + 15000;
  while (seen.length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(seen, [
    'prompt:重命名（可以带上子文件夹）：',
    'confirm:更新 5 个文档里的 7 处链接？',
    'alert:已更新 4 个文档里的 6 处链接\n\n这些文档在此期间被改过，里面的链接没有更新：\nd.md',
  ]);

  const disk = (p) => readFileSync(join(t.dir, p), 'utf8');
  assert.equal(disk('a.md'), '[b](archive/2024/b2.md)\n\n[ref]: archive/2024/b2.md#top\n');
  assert.equal(disk('c.md'), '[to b](<archive/2024/b2.md#x>)\n\n`[code](notes/b.md)`\n\n```\n[fence](notes/b.md)\n```\n');
  assert.equal(disk('d.md'), '[b](notes/b.md) edited elsewhere\n');
  assert.equal(disk('notes/e.md'), '[b](../archive/2024/b2.md)');
  assert.equal(disk('plain.md'), '[a](a.md)');
  // The open document: mended in the editor, still unsaved, the disk as it was.
  assert.equal(disk('archive/2024/b2.md'), '# B\n[up](../a.md) [me](b.md#top) [web](https://x.org)\n');
  assert.equal(await editorText(page), '# B\n[up](../../a.md) [me](b2.md#top) [web](https://x.org)\n未保存');
  assert.equal(await page.evaluate(() => document.body.classList.contains('is-dirty')
    || !!document.querySelector('.is-dirty')), true);
  // One undo takes the mending back, and leaves the typing.
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), typed);
  await close();
});

test('declining leaves everything; a saved open document is mended and saved', async () => {
  const t = tempTree({ 'x.md': '[y](y.md) [z](z.md)', 'y.md': '[x](x.md)', 'z.md': '' });
  trees.push(t);
  const { page, close } = await openPage(browser, server, { storage: lastFile(t.dir, 'x.md') });
  await editorReady(page);
  await opened(page, 'x.md');
  const confirms = [false, true];
  let seen = answerDialogs(page, 'sub/x.md', confirms);
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('F2');
  await page.waitForFunction(() => document.getElementById('current-file').textContent === 'sub/x.md'
    && window.__veskTest.calls.some((c) => c.cmd === 'find_md_links'));
  // Declined: nothing is written, nothing edited.
  await page.waitForFunction(() => window.__veskTest.calls.filter((c) => c.cmd === 'relink_md_text').length >= 1);
  const deadline = Date.now() + 10000;
  while (seen.length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(seen, ['prompt:重命名（可以带上子文件夹）：', 'confirm:更新 2 个文档里的 3 处链接？']);
  assert.equal(readFileSync(join(t.dir, 'y.md'), 'utf8'), '[x](x.md)');
  assert.equal(await editorText(page), '[y](y.md) [z](z.md)');
  await close();

  // Again, accepted: the clean open document goes through the normal save.
  const t2 = tempTree({ 'x.md': '[y](y.md) [z](z.md)', 'y.md': '[x](x.md)', 'z.md': '' });
  trees.push(t2);
  const o = await openPage(browser, server, { storage: lastFile(t2.dir, 'x.md') });
  await editorReady(o.page);
  await opened(o.page, 'x.md');
  seen = answerDialogs(o.page, 'sub/x.md', [true]);
  await o.page.evaluate(() => document.activeElement?.blur());
  await o.page.keyboard.press('F2');
  await o.page.waitForFunction(() => document.getElementById('st-note')?.textContent === '已更新 2 个文档里的 3 处链接');
  assert.equal(readFileSync(join(t2.dir, 'sub/x.md'), 'utf8'), '[y](../y.md) [z](../z.md)');
  assert.equal(readFileSync(join(t2.dir, 'y.md'), 'utf8'), '[x](sub/x.md)');
  // The mending's unsaved mark and the save's clearing of it follow in the next frames.
  await o.page.waitForFunction(() => !document.querySelector('.is-dirty'));
  await o.close();
});
