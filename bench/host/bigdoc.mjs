// A very long document in the real window (build/vesk, WebKitGTK): the
// 24,750-line, 1.15 MB document of bench/page/corpus.mjs (longDoc). Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/bigdoc.mjs [vesk ...]
// With several binaries (say a build of main and one of a branch) each runs
// in turn in the same session and the medians are printed side by side.
// BIGDOC_ONLY=open,switch,split,edit runs only those parts.
// WebKitGTK reports no long tasks, so the page's main thread is watched two
// ways: a frame clock notes every gap between frames, and the page's own
// timings (performance.measure "vesk:*") say what ran in each long gap.
// Prints medians of:
// - opening the document in preview: from the click on its row to its first
//   frame, and to the frame after the whole document is on the page;
// - switching from preview to split: from the click to the first frame
//   after it, and the longest frame gap until the page is quiet;
// - typing in split (real keys through the engine's input path, one every
//   150 ms, some of them Enter): the longest frame gap while typing and
//   until the preview has followed, the gaps over 50 ms, the longest of each
//   timed piece of work, key to next frame, and from the last key to the
//   frame that shows its change in the preview;
// - typing in edit mode the same way (the outline follows the text there),
//   then the switch back to split: to its first frame, and its longest gap.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { longDoc } from '../page/corpus.mjs';

const self = fileURLToPath(import.meta.url);
const med = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const round = (v) => Math.round(v * 10) / 10;

if (!process.env.BIGDOC_ONE) {
  const bins = process.argv.slice(2).map((b) => resolve(b));
  if (!bins.length) bins.push(resolve(self, '../../../build/vesk'));
  // A binary may come more than once (runs in turn against the load's drift).
  const all = [];
  for (const bin of bins) {
    const out = execFileSync(process.execPath, [self], { env: { ...process.env, BIGDOC_ONE: '1', VESK_BIN: bin }, stdio: ['ignore', 'pipe', 'inherit'] });
    all.push(JSON.parse(out.toString().trim().split('\n').at(-1)));
  }
  const keys = Object.keys(all[0]);
  console.log(`cores: ${cpus().length} (shared); document: longDoc(), 24,750 lines, 1.15 MB`);
  console.log(['', ...bins].join('\t'));
  for (const k of keys) console.log([k, ...all.map((r) => JSON.stringify(r[k]))].join('\t'));
  process.exit(0);
}

const { sleep, startApp, tempHome, waitFor } = await import('../../tests/e2e/harness.mjs');
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-bigdoc-'));
writeFileSync(join(dir, 'long.md'), longDoc());
writeFileSync(join(dir, 'short.md'), '# 短文\n\n一段话。\n');
const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, 'short.md')] });
await app.driver.manage().setTimeouts({ script: 120000 });
const q = (body, ...a) => app.asyncScript(`const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`, ...a);
const opened = (name) => waitFor(async () => (await app.script(
  `return document.getElementById('current-file').textContent === arguments[0] && !!document.querySelector('#editor[data-ready]')`,
  name)), { timeout: 60000, what: name });
await opened('short.md');

// Page side: a frame clock that notes every gap between frames, the page's
// own timings, keys to their next frame, and long tasks where the engine
// reports them.
await app.script(`
  const B = window.__bench = { gaps: [], long: [], work: [], keys: [], last: performance.now(), on: false };
  const tick = (t) => { const now = performance.now(); if (B.on) B.gaps.push({ at: now, gap: now - B.last }); B.last = now; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  B.longTasks = (globalThis.PerformanceObserver?.supportedEntryTypes ?? []).includes('longtask');
  if (B.longTasks) new PerformanceObserver((l) => { for (const e of l.getEntries()) if (B.on) B.long.push(e.duration); }).observe({ entryTypes: ['longtask'] });
  new PerformanceObserver((l) => { for (const e of l.getEntries()) if (B.on && e.name.startsWith('vesk:')) B.work.push({ name: e.name, start: e.startTime, d: e.duration }); }).observe({ entryTypes: ['measure'] });
  B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  document.addEventListener('keydown', () => { if (!B.on) return; const t0 = performance.now(); B.afterFrame().then(() => B.keys.push(performance.now() - t0)); }, true);
  B.start = () => { B.gaps = []; B.long = []; B.work = []; B.keys = []; B.last = performance.now(); B.on = true; };
  // The longest gap, the gaps over 50 ms with the timed work inside each, the longest of each timed piece.
  B.stop = () => {
    B.on = false;
    const over = B.gaps.filter((g) => g.gap > 50).map((g) => {
      const inside = B.work.filter((w) => w.start < g.at && w.start + w.d > g.at - g.gap);
      return { gap: Math.round(g.gap), work: inside.map((w) => w.name.slice(5) + ':' + Math.round(w.d)).join(' ') };
    });
    const longest = {};
    for (const w of B.work) longest[w.name.slice(5)] = Math.max(longest[w.name.slice(5)] ?? 0, Math.round(w.d));
    const k = [...B.keys].sort((a, b) => a - b);
    return { maxGap: Math.max(0, ...B.gaps.map((g) => g.gap)), long: B.long, over, longest,
      keyMedian: k[Math.floor(k.length / 2)] ?? 0, keyMax: k.at(-1) ?? 0 };
  };
  // until no frame gap over 50 ms for a second
  B.quiet = async () => { for (;;) { await new Promise((ok) => setTimeout(ok, 100)); const g = B.gaps.filter((x) => x.gap > 50).at(-1); if (performance.now() - (g?.at ?? 0) > 1000) return; } };
`);

const r = { longTaskEntries: await app.script('return window.__bench.longTasks') };
const parts = new Set((process.env.BIGDOC_ONLY ?? 'open,switch,split,edit').split(','));

const openLong = () => q(`
    const B = window.__bench; const body = document.getElementById('preview-body');
    const t0 = performance.now();
    document.querySelector('.tree-file[data-path="long.md"]').click();
    while (document.getElementById('current-file').textContent !== 'long.md') await new Promise((ok) => setTimeout(ok, 5));
    await B.afterFrame(); const first = performance.now() - t0;
    while (body.getAttribute('aria-busy') === 'true' || body.children.length < 1000) await new Promise((ok) => requestAnimationFrame(ok));
    await B.afterFrame();
    return { first, whole: performance.now() - t0 };`);

// opening in preview: short, then long, five times
const openFirst = [];
const openWhole = [];
for (let i = 0; i < (parts.has('open') ? 5 : 1); i++) {
  await app.script(`document.querySelector('.tree-file[data-path="short.md"]').click()`);
  await opened('short.md');
  await sleep(800);
  const t = await openLong();
  openFirst.push(t.first);
  openWhole.push(t.whole);
}
if (parts.has('open')) {
  r.openPreviewFirstFrameMs = round(med(openFirst));
  r.openPreviewWholeMs = round(med(openWhole));
}
await sleep(1500);

// The switch to split: to the first frame, and the longest gap until quiet.
const toSplit = () => q(`
  const B = window.__bench; B.start();
  const t0 = performance.now();
  document.getElementById('mode-split-btn').click();
  await B.afterFrame(); const first = performance.now() - t0;
  await B.quiet();
  return { first, ...B.stop() };`);

// preview -> split, five times
if (parts.has('switch')) {
  const sw = [];
  const swGap = [];
  for (let i = 0; i < 5; i++) {
    await app.script(`document.getElementById('mode-preview-btn').click()`);
    await sleep(1500);
    const t = await toSplit();
    sw.push(t.first);
    swGap.push(t.maxGap);
  }
  r.switchToSplitMs = round(med(sw));
  r.switchToSplitMaxGapMs = round(med(swGap));
  if (r.openPreviewWholeMs) r.switchOverOpen = round(r.switchToSplitMs / r.openPreviewWholeMs * 100) / 100;
  await sleep(1000);
}

// Three bursts of 20 keys, 150 ms apart, in the middle of the document.
const KEYS = ['q', 'w', 'e', Key.ENTER, 'r', 't', 'y', 'u', Key.ENTER, Key.ENTER, 'i', 'o', 'p', 'a', 's', Key.BACK_SPACE, 'd', 'f', 'g', Key.ENTER];
async function typeBursts(mode) {
  await app.script(`document.getElementById('mode-${mode}-btn').click()`);
  await sleep(1500);
  await app.script(`const p = document.getElementById('edit-pane'); p.scrollTop = p.scrollHeight / 2;`);
  await sleep(1000);
  const lines = await app.driver.findElements(By.css('#editor .cm-line'));
  await lines[Math.floor(lines.length / 2)].click();
  await sleep(500);
  const typed = [];
  const follow = [];
  for (let round_ = 0; round_ < 3; round_++) {
    await app.script(`
      const B = window.__bench; B.start(); B.lastKey = 0; B.seen = null;
      if (!B.keyWatch) { B.keyWatch = true; document.addEventListener('keydown', () => { B.lastKey = performance.now(); B.seen = null; }, true); }
      if (!B.mo) { B.mo = new MutationObserver(() => { if (B.lastKey && B.seen === null) { const at = B.lastKey; B.afterFrame().then(() => { if (B.lastKey === at) B.seen = performance.now() - at; }); } });
        B.mo.observe(document.getElementById('preview-body'), { childList: true, subtree: true, characterData: true }); }`);
    for (const ch of KEYS) {
      await app.driver.actions().sendKeys(ch).perform();
      await sleep(150);
    }
    if (mode === 'split') {
      await waitFor(() => app.script('return window.__bench.seen !== null'), { timeout: 20000, what: 'the preview to follow' });
      follow.push(await app.script('return window.__bench.seen'));
    }
    await q('await window.__bench.quiet();');
    typed.push(await app.script('return window.__bench.stop()'));
    await sleep(1000);
  }
  const out = {
    MaxGapMs: round(med(typed.map((t) => t.maxGap))),
    GapsMs: typed.map((t) => round(t.maxGap)),
    GapsOver50: typed.map((t) => t.over.length),
    KeyToFrameMedianMs: round(med(typed.map((t) => t.keyMedian))),
    KeyToFrameMaxMs: typed.map((t) => round(t.keyMax)),
    LongestWorkMs: typed.map((t) => t.longest),
    LongGaps: typed.flatMap((t) => t.over).sort((a, b) => b.gap - a.gap).slice(0, 8),
  };
  if (typed[0].long.length) out.LongestTaskMs = typed.map((t) => round(Math.max(0, ...t.long)));
  if (follow.length) {
    out.PreviewFollowsMs = round(med(follow));
    out.PreviewFollowsRunsMs = follow.map(round);
  }
  for (const [k, v] of Object.entries(out)) r[`${mode}Typing${k}`] = v;
}
if (parts.has('split')) await typeBursts('split');
if (parts.has('edit')) {
  await typeBursts('edit');
  // Back to split after typing in edit mode, where the preview was hidden:
  // to the first frame, and the longest gap until quiet.
  const t = await toSplit();
  r.editToSplitMs = round(t.first);
  r.editToSplitMaxGapMs = round(t.maxGap);
  r.editToSplitLongGaps = t.over.slice(0, 3);
}

await app.close();
home.remove();
rmSync(dir, { recursive: true, force: true });
console.log(JSON.stringify(r));
