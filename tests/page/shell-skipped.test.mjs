// Folders the listing cannot read: the tree and the search name how many
// were left out, in one quiet line. The host runs as an ordinary user (root
// reads every folder), so the locked folders really fail to open.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ROOT_USER = process.getuid?.() === 0;
const wrapperDir = mkdtempSync(join(tmpdir(), 'vesk-page-nobody-'));
const { VESK_CMD: realCmd } = await import('./harness.mjs');
if (ROOT_USER) {
  const wrapper = join(wrapperDir, 'vesk-cmd');
  writeFileSync(wrapper, `#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups '${realCmd}' "$@"\n`);
  chmodSync(wrapperDir, 0o755);
  chmodSync(wrapper, 0o755);
  process.env.VESK_CMD = wrapper;
}
// A second copy of the harness module, which reads VESK_CMD as it loads.
const { launchBrowser, openPage, servePage, tempTree } = await import(`./harness.mjs?as-nobody`);

let browser, server, t;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  t = tempTree({ 'a.md': 'needle\n', 'guide/b.md': 'x\n', 'locked/c.md': 'needle\n', 'deep/shut/d.md': 'needle\n' });
  for (const dir of ['', 'guide', 'deep']) chmodSync(join(t.dir, dir), 0o755);
  for (const file of ['a.md', 'guide/b.md']) chmodSync(join(t.dir, file), 0o644);
  for (const dir of ['locked', 'deep/shut']) chmodSync(join(t.dir, dir), ROOT_USER ? 0o700 : 0o000);
});
after(async () => {
  await browser?.close();
  server?.close();
  for (const dir of ['locked', 'deep/shut']) chmodSync(join(t.dir, dir), 0o700);
  t?.remove();
  rmSync(wrapperDir, { recursive: true, force: true });
});

test('the tree and the search name the folders left out once, quietly', async () => {
  const { page, close } = await openPage(browser, server);
  try {
    await page.evaluate((d) => window.__veskTest.dialogResults.push(d), t.dir);
    await page.click('#open-btn');
    await page.click('#open-folder-btn');
    await page.waitForSelector('#tree-container .tree-skipped');
    const tree = await page.evaluate(() => ({
      files: [...document.querySelectorAll('#tree-container .tree-file')].map((r) => r.dataset.path),
      note: [...document.querySelectorAll('#tree-container .tree-skipped')].map((n) => [n.textContent, n.title]),
    }));
    assert.deepEqual(tree.files.sort(), ['a.md', 'guide/b.md']);
    assert.deepEqual(tree.note, [['有 2 个文件夹读不了，已跳过', 'deep/shut\nlocked']]);

    await page.fill('#search-input', 'needle');
    await page.waitForSelector('#tree-container .hit');
    const found = await page.evaluate(() => ({
      hits: [...document.querySelectorAll('#tree-container .hit')].map((r) => r.dataset.path),
      note: [...document.querySelectorAll('#tree-container .search-skipped')].map((n) => n.textContent),
    }));
    assert.deepEqual(found, { hits: ['a.md'], note: ['有 2 个文件夹读不了，已跳过'] });
  } finally {
    await close();
  }
});
