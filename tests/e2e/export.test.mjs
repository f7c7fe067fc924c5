// Export and print in the real window: the menu, the save dialog (its
// proposal accepted, or a path typed outside the folder), the engine's PDF
// read back with pdftotext, and the standalone HTML opened with no
// script and no network. Screenshots go to $VESK_SHOTS (default: a
// temporary folder) for a look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { screenshot, sleep, startApp, tempHome, waitFor, windowsTitled } from './harness.mjs';

const run = promisify(execFile);

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');

const section = (n) => `## 第${n}节 Section ${n}

这是第 ${n} 节的正文。${'写作的人需要把文档交给不用 Vesk 的人。'.repeat(6)}

\`\`\`js
function section${n}(x) { return x * ${n}; } // 一行很长的代码会在纸上折行，而不是跑出页面的右边缘，这一点打印样式表负责。
\`\`\`
`;

const DOC = `# 导出示范

勾股定理 $a^2 + b^2 = c^2$ 写在这里。

$$
E = mc^2
$$

![小图](pics/dot.png)

\`\`\`mermaid
graph LR
  A[写作] --> B[导出]
\`\`\`

${Array.from({ length: 14 }, (_, i) => section(i + 1)).join('\n')}
结尾一段。
`;

const dialogs = () => windowsTitled(['导出 HTML', '导出 PDF']);

// Clicks a menu item and answers the save dialog: Enter takes its
// proposal, or `path` is typed over the proposed name first.
async function exportVia(app, item, path = null) {
  await app.script(`document.getElementById('export-btn').click()`);
  await app.script(`document.getElementById('${item}').click()`);
  const dialog = await waitFor(async () => (await dialogs())[0], { timeout: 20000, what: 'the save dialog' });
  await sleep(500);
  await run('xdotool', ['windowfocus', '--sync', dialog]);
  if (path) {
    await run('xdotool', ['key', 'ctrl+a']);
    await run('xdotool', ['type', '--delay', '20', path], { env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  }
  await run('xdotool', ['key', 'Return']);
  await waitFor(async () => (await dialogs()).length === 0, { what: 'the dialog to close' });
}

async function pdfText(file) {
  const { stdout } = await run('pdftotext', ['-layout', file, '-']);
  const { stdout: info } = await run('pdfinfo', [file]);
  return { text: stdout, pages: Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]) };
}

test('export HTML and PDF from the menu; print opens the engine\'s dialog', async () => {
  const shots = process.env.VESK_SHOTS ?? mkdtempSync(join(tmpdir(), 'vesk-shots-'));
  mkdirSync(shots, { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), 'vesk-e2e-export-'));
  const elsewhere = mkdtempSync(join(tmpdir(), 'vesk-e2e-elsewhere-'));
  mkdirSync(join(dir, 'pics'));
  writeFileSync(join(dir, 'pics', 'dot.png'), PNG);
  writeFileSync(join(dir, 'report.md'), DOC);
  const home = tempHome();
  const app = await startApp({ dataHome: home.dir, args: [join(dir, 'report.md')] });
  try {
    await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'report.md'`), { what: 'open' });
    // From edit mode: the preview is completed for the export all the same.
    await app.script(`document.getElementById('mode-edit-btn').click()`);
    await app.script(`document.getElementById('export-btn').click()`);
    await sleep(300);
    await screenshot(join(shots, 'export-menu.png'));
    await app.script(`document.getElementById('export-btn').click()`);

    // PDF beside the document, under its name.
    await exportVia(app, 'export-pdf-btn');
    const pdf = join(dir, 'report.pdf');
    await waitFor(() => existsSync(pdf), { timeout: 60000, what: 'the PDF' });
    copyFileSync(pdf, join(shots, 'report.pdf'));
    const { text, pages } = await pdfText(pdf);
    // Chinese too: printed from a TrueType-outline font, it is text in the
    // PDF (a CFF font goes in as Type 3 drawings that lose 出, 写, 第… and
    // turn 示 into the Kangxi radical ⽰).
    const flat = text.replace(/\s+/g, ' ');
    for (const want of ['Section 1', 'Section 14', 'Vesk', 'function section14', 'E = mc2', 'a2 + b2 = c2',
      '导出示范', '勾股定理', '写在这里', '第14节', '写作的人需要把文档交给不用', '这一点打印样式表负责', '结尾一段']) {
      assert.ok(flat.includes(want), `PDF lacks ${want}: ${text.slice(0, 400)}`);
    }
    assert.doesNotMatch(text, /[\u2f00-\u2fdf]/, 'Kangxi radicals in place of characters');
    assert.ok(pages >= 3 && pages <= 12, `${pages} pages`);
    assert.deepEqual(readdirSync(dir).sort(), ['pics', 'report.md', 'report.pdf']);
    await run('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '2', pdf, join(shots, 'printed-page')]);

    // HTML where the user typed it, outside the open folder.
    const htmlPath = join(elsewhere, 'report.html');
    await exportVia(app, 'export-html-btn', htmlPath);
    await waitFor(() => existsSync(htmlPath), { timeout: 30000, what: 'the HTML' });
    const html = readFileSync(htmlPath, 'utf8');
    assert.doesNotMatch(html, /<script/i);
    assert.match(html, /<img[^>]+src="data:image\/png;base64,/);
    assert.match(html, /url\("data:font\/woff2;base64,/);  // KaTeX's fonts
    assert.match(html, /<svg[^>]*id="vesk-diagram-/);
    assert.match(html, /id="doc-第1节-section-1"/);
    assert.match(html, /class="hl-keyword"/);

    // Refused where it may not go: a path not picked, outside the folder.
    const refused = await app.invoke('export_html', { folder: dir, target: join(elsewhere, 'x.html'), content: 'x' });
    assert.match(refused.err, /^只能导出到打开的文件夹里/);

    // Print: the engine's dialog comes up over the window; Escape cancels.
    await app.script(`window.__printed = 'waiting';
      document.getElementById('export-btn').click(); document.getElementById('print-btn').click();`);
    const printDialog = await waitFor(async () => (await windowsTitled(['Print', '打印']))[0], { timeout: 20000, what: 'the print dialog' });
    await sleep(800);
    await screenshot(join(shots, 'print-dialog.png'));
    await run('xdotool', ['windowfocus', '--sync', printDialog]);
    await run('xdotool', ['key', 'Escape']);
    await waitFor(async () => (await windowsTitled(['Print', '打印'])).length === 0, { what: 'the print dialog to close' });
  } finally {
    await app.close();
    home.remove();
    rmSync(dir, { recursive: true, force: true });
    rmSync(elsewhere, { recursive: true, force: true });
  }
});
