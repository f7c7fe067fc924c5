// Math and a diagram in the real window: typeset and drawn from the page's
// own chunks, KaTeX's fonts from the page's own origin under its security
// policy, the diagram dark in the night skin. Screenshots go to
// $VESK_SHOTS (default: a temporary folder) for a look.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { screenshot, sleep, startApp, tempHome, waitFor } from './harness.mjs';

const DOC = `# 公式与图

勾股定理 $a^2 + b^2 = c^2$，求和 $\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$，价格 $5 和 $6 不是公式。

$$
\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}
$$

错误的公式 $\\frac{1}{$ 原样显示。

\`\`\`mermaid
graph LR
  A[打开文档] --> B{有公式?}
  B -->|是| C[排版]
  B -->|否| D[显示]
\`\`\`

- [x] 任务完成
- [ ] 任务未完成
`;

test('math and a diagram in the real window, paper and night skins', async () => {
  const shots = process.env.VESK_SHOTS ?? mkdtempSync(join(tmpdir(), 'vesk-shots-'));
  mkdirSync(shots, { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), 'vesk-e2e-ext-'));
  writeFileSync(join(dir, 'math.md'), DOC);
  const home = tempHome();
  const app = await startApp({ dataHome: home.dir, args: [join(dir, 'math.md')] });
  try {
    await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'math.md'`), { what: 'open' });
    await app.script(`document.getElementById('mode-preview-btn').click()`);
    await waitFor(() => app.script(`return document.querySelectorAll('#preview-body .katex').length === 3
      && !!document.querySelector('#preview-body .diagram svg')`), { timeout: 30000, what: 'math and diagram' });
    const r = await app.asyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => {
        const b = document.getElementById('preview-body');
        const font = [...document.fonts].filter((f) => f.family.replace(/"/g, '').startsWith('KaTeX'));
        done({
          loadedFonts: font.filter((f) => f.status === 'loaded').length,
          failedFonts: font.filter((f) => f.status === 'error').length,
          mainFont: getComputedStyle(b.querySelector('.katex .mord')).fontFamily,
          error: b.querySelector('.math-error')?.textContent,
          money: b.children[1].textContent.includes('$5 和 $6'),
          svgText: b.querySelector('.diagram svg').textContent.includes('打开文档'),
          foreign: b.querySelectorAll('.diagram foreignObject').length,
          boxes: [...b.querySelectorAll('input.task-box')].map((x) => x.checked),
        });
      });`);
    assert.ok(r.loadedFonts > 0 && r.failedFonts === 0, JSON.stringify(r));
    assert.match(r.mainFont, /KaTeX/);
    assert.equal(r.error, '\\frac{1}{');
    assert.equal(r.money, true);
    assert.equal(r.svgText, true);
    assert.equal(r.foreign, 0);
    assert.deepEqual(r.boxes, [true, false]);
    await sleep(300);
    await screenshot(join(shots, 'math-diagram-paper.png'));
    const fill = () => app.script(`const n = document.querySelector('#preview-body .diagram svg .node rect, #preview-body .diagram svg .node polygon');
      return getComputedStyle(n).fill;`);
    const light = await fill();
    await app.script(`document.querySelector('.swatch[data-theme="night"]').click()`);
    await waitFor(async () => (await fill()) !== light, { timeout: 20000, what: 'dark diagram' });
    await sleep(300);
    await screenshot(join(shots, 'math-diagram-night.png'));
  } finally {
    await app.close();
    home.remove();
    rmSync(dir, { recursive: true, force: true });
  }
});
