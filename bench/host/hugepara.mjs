// Documents no one should write, in the real window (build/vesk, WebKitGTK):
// a 208 KB paragraph of "www.x.io *e* " repeated, opened in preview and in
// split, and a 50 MB one-line document. Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/hugepara.mjs [vesk ...]
// HUGEPARA_NO_50MB=1 leaves the 50 MB line out.
// With several binaries each runs in turn and the medians are printed side by side.
// Prints medians of three runs of:
// - the paragraph: from the click on its row to the frame that shows it, and
//   the longest frame gap from the click until the page is quiet, per mode,
//   with the page's timed work (performance.measure "vesk:*") inside it;
// - the 50 MB line: from the click on its row until both stages show it, how
//   much of that passed before the host's answer reached the page, and the
//   page's timed work over 20 ms.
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
  // A binary may come more than once (runs in turn against the load's drift).
  const all = [];
  for (const bin of bins) {
    const out = execFileSync(process.execPath, [self], { env: { ...process.env, HUGEPARA_ONE: '1', VESK_BIN: bin }, stdio: ['ignore', 'pipe', 'inherit'] });
    all.push(JSON.parse(out.toString().trim().split('\n').at(-1)));
  }
  const keys = Object.keys(all[0]);
  console.log(`cores: ${cpus().length} (shared)`);
  console.log(['', ...bins].join('\t'));
  for (const k of keys) console.log([k, ...all.map((r) => JSON.stringify(r[k]))].join('\t'));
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
  const B = window.__bench = { gaps: [], work: [], last: performance.now(), on: false };
  const tick = () => { const now = performance.now(); if (B.on) B.gaps.push({ at: now, gap: now - B.last }); B.last = now; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  new PerformanceObserver((l) => { for (const e of l.getEntries()) if (B.on && e.name.startsWith('vesk:')) B.work.push({ name: e.name, start: e.startTime, d: e.duration }); }).observe({ entryTypes: ['measure'] });
  B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  B.start = () => { B.gaps = []; B.work = []; B.last = performance.now(); B.on = true; };
  B.stop = () => { B.on = false; return Math.max(0, ...B.gaps.map((g) => g.gap)); };
  // The longest gap with the page's timed work inside it.
  B.longest = () => {
    const g = B.gaps.reduce((a, b) => (b.gap > a.gap ? b : a), { gap: 0, at: 0 });
    const inside = B.work.filter((w) => w.start < g.at && w.start + w.d > g.at - g.gap);
    return inside.map((w) => w.name.slice(5) + ':' + Math.round(w.d)).join(' ');
  };
  B.quiet = async () => { for (;;) { await new Promise((ok) => setTimeout(ok, 100)); const g = B.gaps.filter((x) => x.gap > 50).at(-1); if (performance.now() - (g?.at ?? 0) > 1500) return; } };
`);

const r = {};
for (const mode of ['preview', 'split']) {
  const shown = [];
  const gaps = [];
  const work = [];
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
      return { shown, gap: B.stop(), work: B.longest() };`);
    shown.push(t.shown);
    gaps.push(t.gap);
    work.push(t.work);
  }
  r[`paragraph_${mode}_shownMs`] = round(med(shown));
  r[`paragraph_${mode}_maxGapMs`] = round(med(gaps));
  r[`paragraph_${mode}_gapsMs`] = gaps.map(round);
  r[`paragraph_${mode}_workInLongestGap`] = work;
}

// the 50 MB line, in split: until the read answered (the host and the
// bridge), then the page's part, with its timed work
const huge = [];
const hugeRead = [];
const hugeWork = [];
for (let i = 0; i < (process.env.HUGEPARA_NO_50MB ? 0 : 3); i++) {
  await app.script(`document.querySelector('.tree-file[data-path="short.md"]').click()`);
  await opened('short.md');
  await sleep(1000);
  const t = await q(`
    const B = window.__bench; B.start();
    performance.clearMarks('vesk:read');
    const t0 = performance.now();
    document.querySelector('.tree-file[data-path="huge.md"]').click();
    while (!(document.getElementById('current-file').textContent === 'huge.md'
      && document.querySelector('#preview-body .plain-cut') && document.querySelector('#editor .cm-line'))) await new Promise((ok) => setTimeout(ok, 20));
    await B.afterFrame();
    const total = performance.now() - t0;
    const read = (performance.getEntriesByName('vesk:read').at(-1)?.startTime ?? NaN) - t0;
    B.stop();
    const work = performance.getEntriesByType('measure').filter((w) => w.name.startsWith('vesk:') && w.startTime >= t0)
      .map((w) => ({ name: w.name, d: w.duration }));
    return { total, read, work: work.filter((w) => w.d > 20).map((w) => w.name.slice(5) + ':' + Math.round(w.d)).join(' ') };`);
  huge.push(t.total);
  hugeRead.push(t.read);
  hugeWork.push(t.work);
}
if (huge.length) {
  r.huge50MbSplitShownMs = round(med(huge));
  r.huge50MbRunsMs = huge.map(round);
  r.huge50MbUntilReadMs = hugeRead.map(round);
  r.huge50MbPageWork = hugeWork;
}

await app.close();
home.remove();
rmSync(dir, { recursive: true, force: true });
console.log(JSON.stringify(r));
