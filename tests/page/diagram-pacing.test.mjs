// Diagrams are drawn when the preview is quiet: none while it scrolls, one
// per idle period after, and the text the reader looks at stays where it is
// while the diagrams above it take their real height.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage, editorReady, replaceEditorText } from './harness.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

// Diagrams of very different heights, so that a guess is often wrong.
const diagram = (i) => ['```mermaid', i % 2 ? 'graph TD' : 'graph LR',
  ...Array.from({ length: 1 + (i % 4) * 2 }, (_, k) => `  N${i}x${k}[Step ${k}] --> N${i}x${k + 1}[Step ${k + 1}]`), '```'].join('\n');
const DOC = `# Diagrams\n\n${Array.from({ length: 16 }, (_, i) => `## Part ${i}\n\nText of part ${i}.\n\n${diagram(i)}`).join('\n\n')}\n`;

test('no diagram is drawn while the preview scrolls; the view holds still as they come in', async () => {
  const o = await openPage(browser, server, { viewport: { width: 1200, height: 700 } });
  try {
    const { page } = o;
    await editorReady(page);
    await replaceEditorText(page, DOC);
    await page.waitForFunction(() => document.querySelectorAll('#preview-body .diagram').length === 16);
    await page.waitForFunction(() => document.querySelector('#preview-body .diagram svg'), null, { timeout: 30000 });
    // Until those near the top are drawn and nothing more is coming.
    let count = -1;
    for (let same = 0; same < 3; await page.waitForTimeout(700)) {
      const now = await page.evaluate(() => document.querySelectorAll('#preview-body .diagram svg').length);
      same = now === count ? same + 1 : 0;
      count = now;
    }
    // Scroll steadily for two seconds: the count of drawn diagrams stands still.
    const during = await page.evaluate(() => new Promise((ok) => {
      const pane = document.getElementById('preview-pane');
      const drawn = () => document.querySelectorAll('#preview-body .diagram svg').length;
      const start = drawn();
      const t0 = performance.now();
      const step = () => {
        if (performance.now() - t0 > 2000) { ok({ start, end: drawn() }); return; }
        pane.scrollTop += 6;
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }));
    assert.equal(during.end, during.start, JSON.stringify(during));
    // Straight to part 12 from the top: its heading keeps its place while
    // the diagrams above and around it are drawn.
    const shift = await page.evaluate(() => new Promise((ok) => {
      const pane = document.getElementById('preview-pane');
      const h = [...document.querySelectorAll('#preview-body h2')][12];
      pane.scrollTop += h.getBoundingClientRect().top - pane.getBoundingClientRect().top;
      const top = () => h.getBoundingClientRect().top - pane.getBoundingClientRect().top;
      const start = top();
      let worst = 0;
      const t0 = performance.now();
      const watch = () => {
        worst = Math.max(worst, Math.abs(top() - start));
        const near = [...document.querySelectorAll('#preview-body .diagram')].slice(11, 14);
        if (near.every((d) => d.querySelector('svg')) || performance.now() - t0 > 30000) ok({ worst, drawn: near.every((d) => d.querySelector("svg")), all: [...document.querySelectorAll("#preview-body .diagram")].map((d) => (d.querySelector("svg") ? 1 : 0)).join(""), ms: performance.now() - t0 });
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    }));
    assert.equal(shift.drawn, true, JSON.stringify(shift));
    assert.ok(shift.worst <= 1, JSON.stringify(shift));
  } finally {
    await o.close();
  }
});
