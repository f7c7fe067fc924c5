// The pause before the preview follows typing, chosen by measurement: in the
// real window (build/vesk, WebKitGTK), split mode, real keys through the
// engine's input path at the gaps of a typing burst, with the page's render
// timer set to each candidate pause in turn. Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/preview-pause.mjs [current-pause-ms]
// current-pause-ms: the pause the build uses (150 unless given); timers of
// that length are stretched to the candidate (the render timer is the only
// one of that length while typing in split mode).
// PREVIEW_PAUSES=150,250,built: the candidates; "built" leaves the build's
// own pause alone (one that follows the typist's gaps between keys).
// Prints per document and pause: key to next frame (median, p90), renders
// during the burst, and from the last key to the frame that shows it. Each
// key's round trip through WebDriver adds to the gaps (50-100 ms here).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { sleep, startApp, tempHome, waitFor } from '../../tests/e2e/harness.mjs';
import { longDoc, mixedDoc } from '../page/corpus.mjs';

const current = Number(process.argv[2] ?? 150);
// 1000: longer than every gap, so no render falls between keys (the baseline).
const PAUSES = (process.env.PREVIEW_PAUSES ?? '50,80,120,150,250,1000').split(',').map((p) => (p === 'built' ? p : Number(p)));
// Gaps between keys of a burst (ms): steady typing with a few hesitations.
const GAPS = [110, 95, 140, 120, 260, 105, 90, 180, 130, 115, 320, 100, 125, 150, 95, 210, 120, 110, 140, 100];
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-pause-'));
writeFileSync(join(dir, 'mixed-10k.md'), mixedDoc(10000));
writeFileSync(join(dir, 'long.md'), longDoc());
const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, 'mixed-10k.md')] });
await app.driver.manage().setTimeouts({ script: 120000 });
const q = (body, ...a) => app.asyncScript(`const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`, ...a);
const opened = (name) => waitFor(async () => (await app.script(
  `return document.getElementById('current-file').textContent === arguments[0] && !!document.querySelector('#editor[data-ready]')`,
  name)), { timeout: 60000, what: name });
const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const p90 = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length * 0.9)]; };

await opened('mixed-10k.md');
await app.script(`document.getElementById('mode-split-btn').click()`);
await app.script(`
  const B = window.__bench = { pause: ${current}, keys: [], renders: 0, lastKey: 0, seen: null };
  const set = window.setTimeout;
  window.setTimeout = (f, d, ...a) => set(f, d === ${current} ? B.pause : d, ...a);
  B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => set(ok, 0)));
  document.addEventListener('keydown', () => {
    const t0 = performance.now(); B.lastKey = t0; B.seen = null;
    B.afterFrame().then(() => B.keys.push(performance.now() - t0));
  }, true);
  new MutationObserver(() => {
    B.renders++;
    if (B.lastKey && B.seen === null) { const at = B.lastKey; B.afterFrame().then(() => { if (B.lastKey === at) B.seen = performance.now() - at; }); }
  }).observe(document.getElementById('preview-body'), { childList: true, subtree: true, characterData: true });`);

const out = [];
for (const name of ['mixed-10k.md', 'long.md']) {
  // saved first, so that opening the next one asks nothing
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await waitFor(() => app.script(`return document.getElementById('save-label').textContent === '已保存'`), { what: 'the save' });
  await app.script(`document.querySelector('.tree-file[data-path="${name}"]').click()`);
  await opened(name);
  // the whole document on the page first: its slices would count as renders
  await waitFor(() => app.script(`return !document.getElementById('preview-body').hasAttribute('aria-busy')`), { timeout: 60000, what: 'the whole preview' });
  await sleep(3000);
  await app.script(`const p = document.getElementById('edit-pane'); p.scrollTop = p.scrollHeight / 2;`);
  await sleep(1000);
  // the caret in the middle of the document, the editor focused
  await q(`const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const line = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
    view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true }); view.focus();`);
  for (const pause of PAUSES) {
    await app.script(`Object.assign(window.__bench, { pause: ${pause === 'built' ? current : pause}, keys: [], renders: 0, lastKey: 0, seen: null })`);
    for (let round = 0; round < 2; round++) {
      for (const gap of GAPS) {
        await app.driver.actions().sendKeys('k').perform();
        await sleep(gap);
      }
      await waitFor(() => app.script('return window.__bench.seen !== null'), { timeout: 30000, what: 'the preview' });
      await sleep(500);
    }
    const r = await q(`const B = window.__bench; return { keys: B.keys, renders: B.renders, seen: B.seen };`);
    const row = { doc: name, pause, keyFrameMedianMs: med(r.keys), keyFrameP90Ms: p90(r.keys),
      rendersPerBurst: r.renders / 2, lastKeyToPreviewMs: r.seen };
    console.error(JSON.stringify(row));
    out.push(row);
  }
}
await app.close();
home.remove();
rmSync(dir, { recursive: true, force: true });
console.log(`cores: ${cpus().length} (shared); ${GAPS.length * 2} keys per pause`);
for (const r of out) console.log(JSON.stringify(r, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v)));
