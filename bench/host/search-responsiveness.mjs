// The real window (WebKitGTK) while a folder search runs: how long the window
// goes without handling a key or drawing a frame, how long the search takes as
// the page sees it (the first one after start, then later ones) and how soon
// its first hits come, streamed as the page asks for them, beside the same
// window with nothing running.
// Run on demand, with a text corpus made by bench/make_corpus.py:
//   python3 bench/make_corpus.py text /tmp/corpus
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" \
//     node bench/host/search-responsiveness.mjs /tmp/corpus [rounds] [vesk-binary ...]
// With several binaries (e.g. before and after a change) they take turns, one
// window at a time, so that each sees the same machine load. KEYS=0 leaves out
// the typing.
import { join } from 'node:path';
import { sleep, tempHome, waitFor } from '../../tests/e2e/harness.mjs';

const corpus = process.argv[2];
if (!corpus) throw new Error('usage: search-responsiveness.mjs CORPUS [rounds] [vesk ...]');
const rounds = Number(process.argv[3] ?? 5);
const binaries = process.argv.slice(4);
if (binaries.length === 0) binaries.push(join(import.meta.dirname, '../../build/vesk'));
const queries = ['Kubernetes', '量子纠缠', 'kubernetes 集群'];

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };

// One window: `rounds` searches, each with keys typed while it runs.
async function measure(binary) {
  process.env.VESK_BIN = binary;
  const { startApp: start2 } = await import(`../../tests/e2e/harness.mjs?bin=${encodeURIComponent(binary)}`);
  const home = tempHome();
  const app = await start2({ dataHome: home.dir });
  const out = { binary, searches: [] };
  try {
    await app.driver.manage().setTimeouts({ script: 120000 });
    // The corpus as the folder the page had open last time: its tree is shown.
    await app.script(`localStorage.setItem('vesk-last-folder', arguments[0]); location.reload();`, corpus);
    await sleep(1000);
    // Rows of closed folders are not drawn: a folder row is enough.
    await waitFor(() => app.script(`return document.querySelectorAll('.tree-file, .tree-folder').length > 0`),
      { timeout: 60000, what: 'the tree' });
    await sleep(1000);
    // A frame loop and a key log, both in the page; an input box of its own
    // takes the keys, so that no page feature reacts to them.
    await app.script(`
      const B = window.__bench = { frames: [], keys: [] };
      const box = document.createElement('input');
      box.id = 'bench-keys';
      box.style.cssText = 'position:fixed;left:4px;bottom:4px;width:120px;z-index:99999';
      document.body.append(box);
      box.addEventListener('keydown', (e) => { e.stopPropagation(); B.keys.push(performance.now()); }, true);
      const loop = (t) => { B.frames.push(performance.now()); requestAnimationFrame(loop); };
      requestAnimationFrame(loop);
      box.focus();
      // The hits the host tells before it answers, as the page's search asks for them.
      window.__VESK__.event.listen('search-hits', (e) => {
        const p = e?.payload;
        if (!B.streaming || p?.stream !== B.streaming || B.firstHits != null) return;
        B.firstHits = { ms: performance.now() - B.t0, hits: (p.names?.length ?? 0) + (p.contents?.length ?? 0) };
      });`);
    // One measured stretch: keys typed through the engine's input path while
    // `begin` runs in the page (a search, or a plain wait for the baseline).
    const stretch = async (begin, ...a) => {
      await app.script(`const B = window.__bench; B.frames.length = 0; B.keys.length = 0; B.done = null;
        B.firstHits = null; B.streaming = 0; B.t0 = performance.now(); ${begin}`, ...a);
      // KEYS=0: no typing, for the search's own latency without the typing's load.
      const typed = (async () => {
        for (let k = 0; k < (process.env.KEYS === '0' ? 0 : 400); k++) {
          if (await app.script(`return window.__bench.done !== null`)) break;
          await app.driver.actions().sendKeys('x').perform();
          await sleep(20);
        }
      })();
      await waitFor(() => app.script(`return window.__bench.done !== null`), { timeout: 120000, what: 'the stretch' });
      await typed;
      return app.script(`
        const B = window.__bench; const { t0 } = B; const end = B.done.end;
        const gaps = (ts) => { let worst = 0, prev = t0;
          for (const t of ts.filter((x) => x >= t0 && x <= end)) { worst = Math.max(worst, t - prev); prev = t; }
          return Math.max(worst, end - prev); };
        return { ...B.done, frameGap: gaps(B.frames), keyGap: gaps(B.keys), keys: B.keys.length,
          firstHitsMs: B.firstHits?.ms ?? null, firstBatch: B.firstHits?.hits ?? 0 };`);
    };
    // The same window with nothing running, as the floor this machine allows.
    out.idle = await stretch(`setTimeout(() => { window.__bench.done = { end: performance.now() }; }, 2000);`);
    console.error(`${binary} idle: ${JSON.stringify(out.idle)}`);
    await sleep(600);
    for (let i = 0; i < rounds; i++) {
      const query = queries[i % queries.length];
      // A stream number of its own, far from the page's own searches' numbers.
      const r = await stretch(`
        B.streaming = arguments[2];
        window.__VESK__.invoke('search_md_files', { folder: arguments[0], query: arguments[1], stream: arguments[2] })
          .then((hits) => { B.done = { ms: performance.now() - B.t0, hits: hits.length, end: performance.now() }; },
                (e) => { B.done = { error: String(e), end: performance.now() }; });`, corpus, query, 1e6 + i);
      if (r.error) throw new Error(`search failed: ${r.error}`);
      console.error(`${binary} #${i + 1} ${query}: ${JSON.stringify(r)}`);
      out.searches.push(r);
      await sleep(600);
    }
  } finally {
    await app.close();
    home.remove();
  }
  return out;
}

const results = new Map(binaries.map((b) => [b, []]));
// Turns: each binary runs one window per turn.
const turns = Number(process.env.TURNS ?? 2);
for (let t = 0; t < turns; t++) {
  for (const b of binaries) results.get(b).push(await measure(b));
}

const summary = [];
for (const [binary, runs] of results) {
  const first = runs.map((r) => r.searches[0]);
  const later = runs.flatMap((r) => r.searches.slice(1));
  const all = runs.flatMap((r) => r.searches);
  summary.push({
    binary,
    windows: runs.length,
    hits: all[0]?.hits,
    firstSearchMs: median(first.map((s) => s.ms)),
    laterSearchMs: median(later.map((s) => s.ms)),
    // Searches without a hit stream nothing: the median is over those that did.
    firstHitsMs: median(all.filter((s) => s.firstHitsMs != null).map((s) => s.firstHitsMs)),
    searchesWithStreamedHits: all.filter((s) => s.firstHitsMs != null).length,
    longestFrameGapMs: median(all.map((s) => s.frameGap)),
    longestKeyGapMs: median(all.map((s) => s.keyGap)),
    keysDuringSearch: median(all.map((s) => s.keys)),
    idleFrameGapMs: median(runs.map((r) => r.idle.frameGap)),
    idleKeyGapMs: median(runs.map((r) => r.idle.keyGap)),
  });
}
for (const s of summary) console.log(JSON.stringify(s));
if (summary.length === 2) {
  const [a, b] = summary;
  const ratio = (k) => (a[k] / b[k]).toFixed(2);
  console.log(`ratios first/second: frame gap ${ratio('longestFrameGapMs')}, key gap ${ratio('longestKeyGapMs')}, ` +
    `first search ${ratio('firstSearchMs')}, later searches ${ratio('laterSearchMs')}, first hits ${ratio('firstHitsMs')}`);
}
