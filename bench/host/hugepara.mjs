// Documents no one should write, in the real window (build/vesk, WebKitGTK):
// a 208 KB paragraph of "www.x.io *e* " repeated, opened in preview and in
// split, and a 50 MB one-line document. Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/hugepara.mjs [vesk ...]
// With several binaries each runs in turn and the medians are printed side by side.
// Prints medians of three runs of:
// - the paragraph: from the click on its row to the frame that shows it, and
//   the longest frame gap from the click until the page is quiet, per mode;
// - the 50 MB line: from the click on its row until both stages show it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
const med = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const round = (v) => Math.round(v);

if (!process.env.HUGEPARA_ONE) {
  const bins = process.argv.slice(2).map((b) => resolve(b));
  if (!bins.length) bins.push(resolve(self, '../../../build/vesk'));
  const all = {};
  for (const bin of bins) {
    const out = execFileSync(process.execPath, [self], { env: { ...process.env, HUGEPARA_ONE: '1', VESK_BIN: bin }, stdio: ['ignore', 'pipe', 'inherit'] });
    all[bin] = JSON.parse(out.toString().trim().split('\n').at(-1));
  }
  const keys = Object.keys(Object.values(all)[0]);
  console.log(`cores: ${cpus().length} (shared)`);
  console.log(['', ...bins].join('\t'));
  for (const k of keys) console.log([k, ...bins.map((b) => JSON.stringify(all[b][k]))].join('\t'));
  process.exit(0);
}

const { sleep, startApp, tempHome, waitFor } = await import('../../tests/e2e/harness.mjs');
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-hugepara-'));
const PIECE = 'www.x.io *e* ';
writeFileSync(join(dir, 'para.md'), `前言 *强调*\n\n${PIECE.repeat(16000)}\n\n## 后面 *也* 在\n`);
writeFileSync(join(dir, 'huge.md'), PIECE.repeat(Math.ceil((50 << 20) / PIECE.length)).slice(0, 50 << 20));
writeFileSync(join(dir, 'short.md'), '# 短文\n\n一段话。\n');
const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, 'short.md')] });
await app.driver.manage().setTimeouts({ script: 300000 });
const q = (body, ...a) => app.asyncScript(`const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`, ...a);
const opened = (name) => waitFor(async () => (await app.script(
  `return document.getElementById('current-file').textContent === arguments[0] && !!document.querySelector('#editor[data-ready]')`,
  name)), { timeout: 120000, what: name });
await opened('short.md');

await app.script(`
  const B = window.__bench = { gaps: [], last: performance.now(), on: false };
  const tick = () => { const now = performance.now(); if (B.on) B.gaps.push({ at: now, gap: now - B.last }); B.last = now; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  B.start = () => { B.gaps = []; B.last = performance.now(); B.on = true; };
  B.stop = () => { B.on = false; return Math.max(0, ...B.gaps.map((g) => g.gap)); };
  B.quiet = async () => { for (;;) { await new Promise((ok) => setTimeout(ok, 100)); const g = B.gaps.filter((x) => x.gap > 50).at(-1); if (performance.now() - (g?.at ?? 0) > 1500) return; } };
`);

const r = {};
for (const mode of ['preview', 'split']) {
  const shown = [];
  const gaps = [];
  for (let i = 0; i < 3; i++) {
    await app.script(`document.querySelector('.tree-file[data-path="short.md"]').click()`);
    await opened('short.md');
    await app.script(`document.getElementById('mode-${mode}-btn').click()`);
    await sleep(1500);
    const t = await q(`
      const B = window.__bench; B.start();
      const t0 = performance.now();
      document.querySelector('.tree-file[data-path="para.md"]').click();
      while (!document.querySelector('#preview-body > h2')) await new Promise((ok) => setTimeout(ok, 5));
      await B.afterFrame(); const shown = performance.now() - t0;
      await B.quiet();
      return { shown, gap: B.stop() };`);
    shown.push(t.shown);
    gaps.push(t.gap);
  }
  r[`paragraph_${mode}_shownMs`] = round(med(shown));
  r[`paragraph_${mode}_maxGapMs`] = round(med(gaps));
  r[`paragraph_${mode}_gapsMs`] = gaps.map(round);
}

// the 50 MB line, in split
const huge = [];
for (let i = 0; i < 3; i++) {
  await app.script(`document.querySelector('.tree-file[data-path="short.md"]').click()`);
  await opened('short.md');
  await sleep(1000);
  const t0 = Date.now();
  await app.script(`document.querySelector('.tree-file[data-path="huge.md"]').click()`);
  await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'huge.md'
    && !!document.querySelector('#preview-body .plain-cut') && !!document.querySelector('#editor .cm-line')`),
  { timeout: 300000, interval: 50, what: 'huge.md' });
  huge.push(Date.now() - t0);
}
r.huge50MbSplitShownMs = round(med(huge));
r.huge50MbRunsMs = huge.map(round);

await app.close();
home.remove();
rmSync(dir, { recursive: true, force: true });
console.log(JSON.stringify(r));
