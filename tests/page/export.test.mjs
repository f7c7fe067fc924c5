// Export to HTML in Chromium: the standalone file, opened from another
// folder with no script and no network, reads as the preview reads, with
// as many pictures, formulas, diagrams and coloured code blocks; the save
// dialog's proposal, a cancel, and a refused target.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, openWithDialogs, servePage, tempTree } from './harness.mjs';

const DOC = `---
title: 导出
---

# 导出示范

勾股定理 $a^2 + b^2 = c^2$，价格 $5 和 $6 不是公式，[跳到结尾](#结尾)。

$$
\\int_0^1 x\\,dx = \\frac{1}{2}
$$

![一个点](pics/dot.png)

\`\`\`mermaid
graph LR
  A[写作] --> B{导出?}
  B -->|是| C[文件]
\`\`\`

\`\`\`js
const answer = 42; // 注释
\`\`\`

- [x] 做完了
- [ ] 还没有

脚注在这里[^1]。<kbd>Ctrl</kbd>

[^1]: 脚注的内容。

## 结尾

${'长段落。'.repeat(400)}

\`\`\`mermaid
graph TD
  X --> Y
\`\`\`
`;

let browser, server, t;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  t = tempTree({ 'notes/report.md': DOC, 'notes/pics/dot.png': 'not really a png' });
});
after(async () => { await browser?.close(); server?.close(); t?.remove(); });

// What a reader finds: the text, and the parts that need a chunk or a file to show.
const census = () => {
  const b = document.querySelector('#preview-body') ?? document.querySelector('main.doc');
  return {
    text: b.textContent.replace(/\s+/g, ' ').trim(),
    pictures: b.querySelectorAll('img').length,
    formulas: b.querySelectorAll('.katex').length,
    diagrams: b.querySelectorAll('.diagram svg').length,
    coloured: b.querySelectorAll('pre code [class^="hl-"]').length > 0,
    headings: [...b.querySelectorAll('h1, h2')].map((h) => h.id),
  };
};

test('the standalone HTML reads as the preview, offline and without script', async () => {
  const o = await openWithDialogs(browser, server);
  const out = mkdtempSync(join(tmpdir(), 'vesk-export-view-'));
  try {
    const { page } = o;
    await page.evaluate((d) => window.__veskTest.dialogResults.push(d), join(t.dir, 'notes', 'report.md'));
    await page.click('#open-btn');
    await page.click('#open-file-btn');
    await page.waitForFunction(() => document.getElementById('current-file')?.textContent === 'report.md');
    const target = join(t.dir, 'notes', 'report.html');
    await page.evaluate((p) => window.__veskTest.saveResults.push(p), target);
    await page.click('#export-btn');
    await page.click('#export-html-btn');
    await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'export_html'), null, { timeout: 60000 });
    await page.waitForFunction((p) => window.__veskTest.calls.some((c) => c.cmd === 'export_html' && c.args.target === p), target);
    const proposed = await page.evaluate(() => window.__veskTest.calls.find((c) => c.cmd === 'plugin_dialog_save').args.options);
    assert.deepEqual(proposed, {
      title: '导出 HTML', folder: join(t.dir, 'notes'), name: 'report.html',
      filters: [{ name: 'HTML 网页', extensions: ['html', 'htm'] }],
    });
    for (let i = 0; i < 100 && !existsSync(target); i++) await page.waitForTimeout(100);
    const preview = await page.evaluate(census);
    assert.equal(o.dialogs.length, 0, o.dialogs.join('\n'));

    // Opened from another folder, as a file handed to someone else.
    copyFileSync(target, join(out, 'copy.html'));
    const html = readFileSync(target, 'utf8');
    assert.doesNotMatch(html, /<script|\son[a-z]+=|javascript:/i);
    const context = await browser.newContext({ javaScriptEnabled: false, offline: true });
    const requests = [];
    context.on('request', (r) => { if (!r.url().startsWith('data:') && !r.url().startsWith('file:')) requests.push(r.url()); });
    const view = await context.newPage();
    await view.goto(pathToFileURL(join(out, 'copy.html')).href);
    await view.evaluate(() => document.fonts.ready);
    // Evaluated by the driver, not by the page's own script (which is off).
    const file = await view.evaluate(census);
    assert.deepEqual(file, preview);
    assert.ok(preview.formulas >= 2 && preview.diagrams === 2 && preview.pictures === 1 && preview.coloured, JSON.stringify(preview));
    assert.deepEqual(requests, []);
    const look = await view.evaluate(() => ({
      katexFont: getComputedStyle(document.querySelector('.katex .mord')).fontFamily,
      skin: document.documentElement.dataset.skin,
      ground: getComputedStyle(document.body).backgroundColor,
      jump: document.querySelector('a[href^="#"]')?.getAttribute('href'),
      boxesOff: [...document.querySelectorAll('input')].every((b) => b.disabled),
    }));
    assert.match(look.katexFont, /KaTeX/);
    assert.equal(look.skin, 'paper');
    assert.equal(look.ground, 'rgb(246, 243, 236)');
    assert.equal(look.jump, '#doc-结尾');
    assert.equal(look.boxesOff, true);
    await context.close();

    // Cancelled: nothing is written; a document's own name is refused with the host's reason.
    const calls = await page.evaluate(() => window.__veskTest.calls.length);
    await page.click('#export-btn');
    await page.click('#export-html-btn');
    await page.waitForFunction((n) => window.__veskTest.calls.slice(n).some((c) => c.cmd === 'plugin_dialog_save'), calls);
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate((n) => window.__veskTest.calls.slice(n).some((c) => c.cmd === 'export_html'), calls), false);
    await page.evaluate((p) => window.__veskTest.saveResults.push(p), join(t.dir, 'notes', 'report.md'));
    await page.click('#export-btn');
    await page.click('#export-html-btn');
    await page.waitForFunction(() => document.querySelectorAll('#export-menu[hidden]').length === 1);
    for (let i = 0; i < 100 && !o.dialogs.length; i++) await page.waitForTimeout(100);
    assert.deepEqual(o.dialogs, [`alert:导出失败：导出文件的扩展名不对（HTML 要以 .html 结尾，PDF 要以 .pdf 结尾）：${join(t.dir, 'notes', 'report.md')}`]);
    assert.equal(readFileSync(join(t.dir, 'notes', 'report.md'), 'utf8'), DOC);
  } finally {
    await o.close();
    rmSync(out, { recursive: true, force: true });
  }
});

test('Ctrl+Shift+E opens the export menu on its first item; the arrows and Enter pick one', async () => {
  const o = await openWithDialogs(browser, server);
  try {
    const { page } = o;
    await page.keyboard.press('Control+Shift+E');
    await page.waitForFunction(() => document.getElementById('export-menu').hidden === false);
    await page.waitForFunction(() => document.activeElement?.id === 'export-html-btn', null, { timeout: 3000 });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__veskTest.calls.some((c) => c.cmd === 'plugin_dialog_save'));
    const asked = await page.evaluate(() => window.__veskTest.calls.find((c) => c.cmd === 'plugin_dialog_save').args.options.title);
    assert.equal(asked, '导出 PDF');
    assert.equal(await page.evaluate(() => document.getElementById('export-menu').hidden), true);
    // Twice: open, then closed again; without Shift it is not the menu's key.
    await page.keyboard.press('Control+Shift+E');
    await page.keyboard.press('Control+Shift+E');
    await page.keyboard.press('Control+E');
    assert.equal(await page.evaluate(() => document.getElementById('export-menu').hidden), true);
    assert.deepEqual(o.dialogs, []);
  } finally {
    await o.close();
  }
});
