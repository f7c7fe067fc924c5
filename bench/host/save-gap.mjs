// The page's longest frame gap around Ctrl+S on a long document, in the real
// window (build/vesk, WebKitGTK), split mode: one key typed, a pause, then
// Ctrl+S through the X server, frames watched from a rAF loop until the save
// has landed. Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/save-gap.mjs [rounds]
// Prints per round the longest gap (ms), the save's round trip, and the median.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp, tempHome, typeKeys, waitFor } from '../../tests/e2e/harness.mjs';
import { longDoc } from '../page/corpus.mjs';

const rounds = Number(process.argv[2] ?? 6);
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-save-'));
const file = join(dir, 'long.md');
writeFileSync(file, longDoc());
const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [file] });
const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
try {
  await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'long.md'
    && !!document.querySelector('#editor[data-ready]')`), { timeout: 60000, what: 'long.md' });
  await app.script(`document.getElementById('mode-split-btn').click()`);
  await sleep(3000);
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    import('./editor-view.js').then(({ viewOf }) => {
      const view = viewOf(document.querySelector('#editor .cm-editor'));
      const at = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).from;
      view.dispatch({ selection: { anchor: at }, effects: view.constructor.scrollIntoView(at, { y: 'center' }) });
      view.focus();
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    });`);
  await sleep(1500);
  const gaps = [];
  for (let r = 0; r < rounds; r++) {
    const size = readFileSync(file).length;
    await typeKeys('x');
    await sleep(2500); // the preview and the draft settle
    await app.script(`window.__gaps = []; let last = performance.now();
      const tick = (t) => { window.__gaps.push(t - last); last = t; if (window.__gaps.length < 400) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);`);
    await sleep(300);
    const t0 = Date.now();
    await typeKeys('ctrl+s');
    await waitFor(() => readFileSync(file).length !== size, { timeout: 20000, what: 'the save' });
    const trip = Date.now() - t0;
    await sleep(1000);
    const g = await app.script(`return window.__gaps.slice(1)`);
    const most = Math.max(...g);
    gaps.push(most);
    console.log(`round ${r}: longest frame gap ${most.toFixed(1)} ms, file written after ${trip} ms`);
  }
  console.log(`median longest gap ${med(gaps).toFixed(1)} ms`);
} finally {
  await app.close();
  home.remove();
  rmSync(dir, { recursive: true, force: true });
}
