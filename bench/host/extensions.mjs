// Math and diagrams in the real window (build/vesk, WebKitGTK). Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/extensions.mjs [runs] [math|diagrams]
// Prints medians of: opening a document of 1,000 inline formulas to its first
// frame, beside the same document with the formulas as plain text (opened
// in turn with it), and to the frame where the formulas in view are
// typeset; opening a document of 30 diagrams to its first frame and its
// first drawn diagram; scrolling it to the end, page by page, with the
// longest frame gap and the time until every diagram is drawn; then, from
// the middle, how far the heading at the top of the view moves while the
// diagrams around it are drawn (0: the page does not jump).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp, tempHome, waitFor } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 5);
const only = process.argv[3] ?? null;
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-ext-'));
const formulas = ['a^2+b^2=c^2', '\\frac{n(n+1)}{2}', '\\sum_{i=1}^{n} x_i', '\\alpha\\beta\\gamma', 'e^{i\\pi}+1=0',
  '\\sqrt{x^2+1}', '\\int_0^1 f(x)\\,dx', 'O(n \\log n)'];
const para = (i, wrap) => `Paragraph ${i}: ${[0, 1, 2, 3].map((k) => `the value ${wrap(formulas[(i * 4 + k) % formulas.length])} holds`).join(', ')}.`;
const mathDoc = (wrap) => `# Formulas\n\n${Array.from({ length: 250 }, (_, i) => para(i, wrap)).join('\n\n')}\n`;
writeFileSync(join(dir, 'math-1000.md'), mathDoc((f) => `$${f}$`));
writeFileSync(join(dir, 'plain-1000.md'), mathDoc((f) => f));
const diagram = (i) => ['```mermaid', 'graph TD', `  A${i}[Start ${i}] --> B${i}{Check ${i}}`, `  B${i} -->|yes| C${i}[Done]`,
  `  B${i} -->|no| D${i}[Retry]`, `  D${i} --> A${i}`, '```'].join('\n');
writeFileSync(join(dir, 'diagrams-30.md'), `# Diagrams\n\n${Array.from({ length: 30 }, (_, i) => `## Diagram ${i}\n\nText before diagram ${i}.\n\n${diagram(i)}`).join('\n\n')}\n`);
writeFileSync(join(dir, 'other.md'), '# Other\n\nA short document opened between the measured ones.\n');

const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, 'other.md')] });
await app.driver.manage().setTimeouts({ script: 120000 });
const opened = (name) => waitFor(async () => (await app.script(
  `return document.getElementById('current-file').textContent === arguments[0] && !!document.querySelector('#editor[data-ready]')`,
  name)), { timeout: 30000, what: name });
await opened('other.md');
await app.script(`document.getElementById('mode-preview-btn').click()`);
await sleep(1000);
await app.script(`
  const B = window.__bench = {};
  B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  B.median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
  // A frame with every formula in the pane's view typeset (the first one after the read).
  B.inView = (sel, done) => {
    const pane = document.getElementById('preview-pane');
    const r = pane.getBoundingClientRect();
    const els = [...document.querySelectorAll('#preview-body ' + sel)].filter((e) => {
      const b = e.getBoundingClientRect(); return b.bottom > r.top && b.top < r.bottom;
    });
    return els.length > 0 && els.every(done);
  };
`);

async function open(name, { waitFor: wanted = null } = {}) {
  await app.script(`
    const B = window.__bench; performance.clearMarks('vesk:read'); B.loadFrame = null; B.readyFrame = null;
    const wanted = arguments[1];
    const el = document.getElementById('current-file');
    const mo = new MutationObserver(() => {
      mo.disconnect();
      B.afterFrame().then(() => { B.loadFrame = performance.now(); });
      if (wanted) {
        const look = () => (B.inView(wanted.sel, (e) => e.matches(wanted.done)) ? (B.readyFrame = performance.now()) : requestAnimationFrame(look));
        requestAnimationFrame(look);
      }
    });
    mo.observe(el, { childList: true, characterData: true, subtree: true });
    document.querySelector('.tree-file[data-path="' + arguments[0] + '"]').click();`, name, wanted);
  await opened(name);
  await waitFor(() => app.script(`return window.__bench.loadFrame !== null`), { what: 'first frame' });
  if (wanted) await waitFor(() => app.script(`return window.__bench.readyFrame !== null`), { timeout: 60000, what: 'drawn' });
  return app.script(`const B = window.__bench; const read = performance.getEntriesByName('vesk:read').at(-1).startTime;
    return { first: B.loadFrame - read, ready: B.readyFrame === null ? null : B.readyFrame - read };`);
}

const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const out = {};
try {
  if (only !== 'diagrams') {
  // the first open of a formula document fetches the chunks
  out.mathColdFirst = await open('math-1000.md', { waitFor: { sel: '.math', done: '[data-typeset]' } });
  const math = [], plain = [], typeset = [];
  for (let i = 0; i < runs; i++) {
    await open('other.md'); await sleep(800);
    const m = await open('math-1000.md', { waitFor: { sel: '.math', done: '[data-typeset]' } });
    math.push(m.first); typeset.push(m.ready);
    await open('other.md'); await sleep(800);
    plain.push((await open('plain-1000.md')).first);
    await sleep(800);
  }
  out.math = { firstFrameMs: med(math), typesetInViewMs: med(typeset), plainFirstFrameMs: med(plain), ratio: med(math) / med(plain), math, plain, typeset };
  }
  if (only !== 'math') {

  const diag = [];
  out.diagramsColdFirst = await open('diagrams-30.md', { waitFor: { sel: '.diagram', done: ':has(svg)' } });
  for (let i = 0; i < runs; i++) {
    await open('other.md'); await sleep(800);
    diag.push(await open('diagrams-30.md', { waitFor: { sel: '.diagram', done: ':has(svg)' } }));
  }
  out.diagrams = { firstFrameMs: med(diag.map((d) => d.first)), firstDrawnMs: med(diag.map((d) => d.ready)) };
  // scroll to the end a page per frame; frame gaps while scrolling, and until all are drawn
  await sleep(500);
  out.diagramScroll = await app.asyncScript(`const done = arguments[arguments.length - 1];
    const pane = document.getElementById('preview-pane');
    pane.scrollTop = 0;
    const gaps = []; let last = performance.now(); const t0 = last;
    const step = () => {
      const now = performance.now(); gaps.push(now - last); last = now;
      if (pane.scrollTop + pane.clientHeight < pane.scrollHeight - 2) { pane.scrollTop += pane.clientHeight; requestAnimationFrame(step); return; }
      const wait = () => {
        const all = [...document.querySelectorAll('#preview-body .diagram')];
        if (all.every((d) => d.querySelector('svg') || d.classList.contains('diagram-error'))) {
          done({ scrollFrames: gaps.length, longestGapMs: Math.max(...gaps), medianGapMs: window.__bench.median(gaps), allDrawnMs: performance.now() - t0, drawn: all.length });
        } else setTimeout(wait, 20);
      };
      wait();
    };
    requestAnimationFrame(step);`);
  // Back from another document, straight to the middle: the view must hold still while diagrams come in.
  await open('other.md'); await sleep(800);
  await open('diagrams-30.md');
  out.diagramJump = await app.asyncScript(`const done = arguments[arguments.length - 1];
    const pane = document.getElementById('preview-pane');
    const h = [...document.querySelectorAll('#preview-body h2')][15];
    pane.scrollTop += h.getBoundingClientRect().top - pane.getBoundingClientRect().top;
    const top = () => h.getBoundingClientRect().top - pane.getBoundingClientRect().top;
    const start = top(); let worst = 0; const t0 = performance.now();
    const watch = () => {
      worst = Math.max(worst, Math.abs(top() - start));
      const near = [...document.querySelectorAll('#preview-body .diagram')].slice(13, 18);
      if (near.every((d) => d.querySelector('svg')) || performance.now() - t0 > 30000) done({ shiftPx: worst, settledMs: performance.now() - t0 });
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);`);
  }
} finally {
  await app.close();
  home.remove();
  rmSync(dir, { recursive: true, force: true });
}
console.log(JSON.stringify(out, null, 1));
