// Outline and quick open in the real window (build/vesk, WebKitGTK). Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/navigation.mjs [tree-corpus]
// The tree corpus is bench/make_corpus.py's (made in a temporary folder when
// not given). Prints medians:
// - outline, on a 10,000-line document with 800 headings: building it after
//   a document's render, updating it after an edit's render (rows kept, and
//   rows rebuilt after a heading changed), its part of a keystroke (split and
//   edit mode) beside the whole key handling, moving the mark on a scroll,
//   and its own parse after the typing pause in edit mode;
// - quick open, on the corpus listing and on a 100,000-document listing:
//   each keystroke's ranking and redraw, and key to next frame;
// - in the same window, the ranking alone and the name order (100,000 and
//   109,000 names and paths), of this checkout's fuzzy.js and order.js and,
//   with NAV_BENCH_BEFORE=<folder holding earlier fuzzy.js and order.js>, of
//   those too, taken in turns.
// NAV_BENCH_ONLY=outline measures the outline alone, NAV_BENCH_ONLY=quickopen
// quick open and the modules alone.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { sleep, startApp, tempHome, waitFor } from '../../tests/e2e/harness.mjs';

const med = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };

/** 10,000 lines, 800 headings of levels 1-4, with paragraphs, lists and code between. */
export function headingDoc(lines = 10000, headings = 800) {
  const out = [];
  const levels = [1, 2, 3, 3, 2, 3, 4, 2];
  for (let i = 0; i < headings; i++) {
    out.push(`${'#'.repeat(levels[i % levels.length])} 第 ${i} 节 **Section** \`${i}\``, '');
    const end = Math.floor(((i + 1) * lines) / headings);
    for (let k = 0; out.length < end; k++) {
      const room = end - out.length;
      if (k % 3 === 1 && room >= 5) out.push('```js', `const v = compute(${i}, ${k});`, 'return v;', '```', '');
      else if (k % 3 === 2 && room >= 4) out.push(`- 列表 ${i}.${k} *强调*`, '- 第二项 [链接](https://example.com)', '- 第三项', '');
      else out.push(`${'这是一段会折成好几行的中文正文，夹着 some English words 和数字。'.repeat(2)}${i}`, '');
    }
    out.length = Math.min(out.length, end);
  }
  return out.join('\n');
}

/** 100,000 empty .md files in nested folders, some with Chinese names. */
function makeDocListing(dir, n = 100000) {
  const zh = ['笔记', '日记', '读书', '工作', '周报', '会议', '项目', '设计'];
  const folders = [''];
  for (let i = 0; folders.length < 2500; i++) {
    const parent = folders[Math.floor(Math.random() * Math.min(folders.length, 400))];
    const name = i % 5 === 0 ? `${zh[i % zh.length]}${i}` : `dir${i}`;
    const rel = parent ? `${parent}/${name}` : name;
    mkdirSync(join(dir, rel), { recursive: true });
    folders.push(rel);
  }
  for (let i = 0; i < n; i++) {
    const f = folders[i % folders.length];
    const name = i % 7 === 0 ? `${zh[i % zh.length]}-${i}.md` : `note${i}.md`;
    writeFileSync(join(dir, f, name), '');
  }
}

// A page module's source as an expression giving its exports (it imports nothing).
function moduleExpr(file, names) {
  const src = readFileSync(file, 'utf8').replace(/^export /gm, '');
  return `(() => {\n${src}\nreturn { ${names.join(', ')} };\n})()`;
}
const ONLY = process.env.NAV_BENCH_ONLY ?? '';
const BEFORE = process.env.NAV_BENCH_BEFORE ?? '';

const work = mkdtempSync(join(tmpdir(), 'vesk-bench-nav-'));
const docDir = join(work, 'docs');
mkdirSync(docDir);
writeFileSync(join(docDir, 'headings-10k.md'), headingDoc());
writeFileSync(join(docDir, 'other.md'), '# other\n\ntext\n');
let corpus = process.argv[2];
if (!corpus && ONLY !== 'outline') {
  corpus = join(work, 'corpus');
  execFileSync('python3', [join(import.meta.dirname, '../make_corpus.py'), 'tree', corpus], { stdio: 'inherit' });
}
const all = join(work, 'all-md');
mkdirSync(all);
if (ONLY !== 'outline') makeDocListing(all);

const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(docDir, 'headings-10k.md')] });
await app.driver.manage().setTimeouts({ script: 180000 });
const q = (body, ...a) => app.asyncScript(`const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`, ...a);
const measures = (name) => app.script(`return performance.getEntriesByName(arguments[0]).map((e) => e.duration)`, name);
const clearMeasures = () => app.script(`performance.clearMeasures()`);
const opened = (name) => waitFor(async () => (await app.script(
  `return document.getElementById('current-file').textContent === arguments[0] && !!document.querySelector('#editor[data-ready]')`,
  name)), { timeout: 30000, what: name });

const r = { outline: {}, quickOpen: {}, modules: {} };
try {
  await opened('headings-10k.md');
  if (ONLY !== 'quickopen') {
    await app.script(`document.getElementById('mode-split-btn').click()`);
    await waitFor(() => app.script(`return document.querySelectorAll('#outline-list .ol-row').length === 800`),
      { timeout: 30000, what: 'the outline' });
    await sleep(1500);
    await app.script(`
      const B = window.__bench = {};
      B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      B.view = async () => (await import('./editor-view.js')).viewOf(document.querySelector('#editor .cm-editor'));
      B.keys = []; B.t0 = null;
      window.addEventListener('keydown', () => { B.t0 = performance.now(); }, true);
      document.addEventListener('input', () => {
        if (B.t0 === null) return; const t0 = B.t0; B.t0 = null;
        B.afterFrame().then(() => B.keys.push(performance.now() - t0));
      }, true);`);

    // Building: each load of the document, after another one.
    const builds = [];
    for (let i = 0; i < 5; i++) {
      await app.script(`document.querySelector('.tree-file[data-path="other.md"]').click()`);
      await opened('other.md');
      await sleep(800);
      await clearMeasures();
      await app.script(`document.querySelector('.tree-file[data-path="headings-10k.md"]').click()`);
      await opened('headings-10k.md');
      await waitFor(() => app.script(`return document.querySelectorAll('#outline-list .ol-row').length === 800`), { timeout: 30000, what: 'rows' });
      await sleep(800);
      builds.push(...(await measures('vesk:outline')).slice(-1));
    }
    r.outline.buildAfterOpenMs = med(builds);

    // Keys into a paragraph in the middle, in view; each pause renders and updates the outline.
    const typeInto = async (selectorText, chars, pauseMs) => {
      await q(`
        const view = await window.__bench.view();
        const lineNo = view.state.doc.toString().split('\\n').findIndex((l) => l.includes(arguments[0])) + 1;
        const pos = view.state.doc.line(lineNo).to;
        view.dispatch({ selection: { anchor: pos }, scrollIntoView: true }); view.focus();
        await window.__bench.afterFrame();`, selectorText);
      for (const ch of chars) {
        await app.driver.actions().sendKeys(ch).perform();
        await sleep(pauseMs);
      }
    };
    const wrapDispatch = () => q(`
      const B = window.__bench; const view = await B.view(); B.dispatch = [];
      if (!view.__timed) { const orig = view.dispatch.bind(view);
        view.dispatch = (...a) => { const t = performance.now(); orig(...a); B.dispatch.push(performance.now() - t); }; view.__timed = true; }`);
    await wrapDispatch();

    // Typing steadily (keys 120 ms apart): the key's whole handling (the outline has no part in it).
    await clearMeasures();
    await app.script(`window.__bench.keys = []; window.__bench.dispatch = [];`);
    await typeInto('第 400 节', 'abcdefghijklmnopqrst', 120);
    await sleep(2500);
    r.outline.splitKeyDispatchMs = med(await app.script(`return window.__bench.dispatch`));
    r.outline.splitKeyToFrameMs = med(await app.script(`return window.__bench.keys`));

    // After each pause: the update with the rows kept (an edit in a paragraph) …
    await clearMeasures();
    for (let i = 0; i < 7; i++) await typeInto('这是一段会折成好几行的中文正文，夹着 some English words 和数字。这是一段会折成好几行的中文正文，夹着 some English words 和数字。410', 'x', 2200);
    r.outline.updateRowsKeptMs = med(await measures('vesk:outline'));
    r.outline.updatesRowsKept = (await measures('vesk:outline')).length;
    // … and with the rows rebuilt (a heading's text changed).
    await clearMeasures();
    for (let i = 0; i < 7; i++) await typeInto('第 420 节', 'y', 2200);
    r.outline.updateRowsRebuiltMs = med(await measures('vesk:outline'));
    r.outline.updatesRowsRebuilt = (await measures('vesk:outline')).length;

    // The mark on scrolling: preview (split) …
    await clearMeasures();
    await q(`
      const B = window.__bench; const pane = document.getElementById('preview-pane');
      const max = pane.scrollHeight - pane.clientHeight;
      for (let i = 1; i <= 60; i++) { pane.scrollTop = (max * i) / 61; await B.afterFrame(); await B.afterFrame(); }`);
    r.outline.markMoveSplitMs = med(await measures('vesk:outline-mark'));
    r.outline.markMoves = (await measures('vesk:outline-mark')).length;

    // … and edit mode: its keys, the parse after the pause (the preview hidden), the mark.
    await app.script(`document.getElementById('mode-edit-btn').click()`);
    await sleep(1000);
    await clearMeasures();
    await app.script(`window.__bench.keys = []; window.__bench.dispatch = [];`);
    await typeInto('第 430 节', 'abcdefghijklmnopqrst', 120);
    await sleep(2500);
    r.outline.editKeyDispatchMs = med(await app.script(`return window.__bench.dispatch`));
    r.outline.editKeyToFrameMs = med(await app.script(`return window.__bench.keys`));
    await clearMeasures();
    for (let i = 0; i < 7; i++) await typeInto('第 440 节', 'z', 2200);
    r.outline.editParseMs = med(await measures('vesk:render-hidden'));
    await clearMeasures();
    await q(`
      const B = window.__bench; const pane = document.getElementById('edit-pane');
      const max = pane.scrollHeight - pane.clientHeight;
      for (let i = 1; i <= 60; i++) { pane.scrollTop = (max * i) / 61; await B.afterFrame(); await B.afterFrame(); }`);
    r.outline.markMoveEditMs = med(await measures('vesk:outline-mark'));
    // A fixed piece of work, to tell how loaded the machine was.
    r.outline.calibrationLoopMs = await app.script(`let t = performance.now(); let x = 0;
      for (let i = 0; i < 2e7; i++) x = (x + i * 7) % 1000003;
      return performance.now() - t + (x < 0 ? 1 : 0);`);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await sleep(1000);
  }

  // Quick open over a folder's listing: the corpus, then 100,000 documents.
  for (const [label, folder] of ONLY === 'outline' ? [] : [['corpus', corpus], ['docs100k', all]]) {
    await app.script(`localStorage.setItem('vesk-last-folder', arguments[0]); localStorage.removeItem('vesk-last-file'); location.reload();`, folder);
    await sleep(1500);
    await waitFor(() => app.script(`return document.querySelectorAll('.tree-file, .tree-folder').length > 0`), { timeout: 300000, what: 'the tree' });
    await sleep(1500);
    const listed = await app.asyncScript(`const done = arguments[arguments.length - 1];
      window.__VESK__.invoke('list_md_files', { folder: arguments[0] }).then((l) => done(l.length), () => done(-1));`, folder);
    await app.script(`
      const B = window.__bench = { keys: [], t0: null };
      B.afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      window.addEventListener('keydown', (e) => { if (e.target.id === 'qo-input') B.t0 = performance.now(); }, true);
      document.addEventListener('input', (e) => {
        if (e.target.id !== 'qo-input' || B.t0 === null) return; const t0 = B.t0; B.t0 = null;
        B.afterFrame().then(() => B.keys.push(performance.now() - t0));
      });`);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
    await waitFor(() => app.script(`return document.activeElement?.id === 'qo-input'`), { what: 'the quick-open box' });
    await sleep(500);
    await clearMeasures();
    const input = await app.driver.findElement(By.id('qo-input'));
    const queries = label === 'corpus' ? ['note1234', 'dir5n77', 'nte99md'] : ['note1234', '笔记12', 'dir5n77'];
    let firstKey = [];
    const typed = [];
    for (const query of queries) {
      for (const ch of query) {
        await input.sendKeys(ch);
        await sleep(150);
      }
      const m = await measures('vesk:quick-open');
      firstKey.push(m[m.length - query.length]);
      typed.push(...m.slice(m.length - query.length));
      // back to empty for the next query, one key per character
      for (let i = 0; i < query.length; i++) { await input.sendKeys(Key.BACK_SPACE); await sleep(150); }
    }
    await sleep(500);
    const all2 = await measures('vesk:quick-open');
    const keys = await app.script(`return window.__bench.keys`);
    r.quickOpen[label] = {
      listing: listed,
      keystrokes: all2.length,
      rankAndDrawMs: med(all2),
      // Backspaces are answered from the cache: the keys typed alone.
      typedKeyRankAndDrawMs: med(typed),
      firstKeyRankAndDrawMs: med(firstKey),
      worstRankAndDrawMs: Math.max(...all2),
      keyToFrameMs: med(keys),
      rowsShown: await app.script(`return document.querySelectorAll('#qo-list .qo-row').length`),
    };
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    // The floor, in the same window: one bare scan of the case-folded listing
    // for the query's characters in order, and the same number of rows drawn.
    const floor = await q(`
      const list = await window.__VESK__.invoke('list_md_files', { folder: arguments[0] });
      const lows = list.map((p) => p.toLowerCase());
      const box = document.createElement('div'); document.body.append(box);
      const out = [];
      for (const query of arguments[1]) for (let n = 1; n <= query.length; n++) {
        const qs = [...query.slice(0, n).toLowerCase()];
        const t0 = performance.now(); let count = 0; const best = [];
        for (let i = 0; i < lows.length; i++) {
          let pos = -1; let ok = true;
          for (const c of qs) { pos = lows[i].indexOf(c, pos + 1); if (pos < 0) { ok = false; break; } }
          if (ok) { count++; if (best.length < 13) best.push(list[i]); }
        }
        box.replaceChildren(...best.map((p) => Object.assign(document.createElement('div'), { textContent: p })));
        out.push(performance.now() - t0);
        await new Promise((ok) => setTimeout(ok, 30));
      }
      box.remove();
      return out;`, folder, queries);
    r.quickOpen[label].floorScanAndDrawMs = med(floor);
    r.quickOpen[label].ratioToFloor = r.quickOpen[label].rankAndDrawMs / med(floor);
    console.error(label, JSON.stringify(r.quickOpen[label]));
  }

  // The ranking alone and the name order, module against module in turns.
  if (ONLY !== 'outline') {
    const page = join(import.meta.dirname, '../../page/src');
    const versions = [['now', page], ...(BEFORE ? [['before', BEFORE]] : [])];
    const exprs = versions.map(([label, dir]) => `[${JSON.stringify(label)}, ${moduleExpr(join(dir, 'fuzzy.js'), ['createRanker'])},
      ${moduleExpr(join(dir, 'order.js'), ['compareNames', 'comparePaths', ...(dir === page ? ['sortNames', 'pathOrder'] : [])])}]`);
    r.modules = await q(`
      const versions = [${exprs.join(',')}];
      const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
      const pause = () => new Promise((ok) => setTimeout(ok, 20));
      const listing = await window.__VESK__.invoke('list_md_files', { folder: arguments[0] });
      const paths = Array.isArray(listing) ? listing : listing.paths;
      // 9,000 more with Chinese numerals, for the order.
      const num = ['一', '二', '三', '九', '十', '十一', '十九', '二十', '三十五', '九十九', '一百', '一百零五', '两百'];
      const more = Array.from({ length: 9000 }, (_, i) => \`卷\${num[i % num.length]}/第\${num[Math.floor(i / 13) % num.length]}章-\${i}.md\`);
      const out = {};
      for (const [label] of versions) out[label] = { rankerMs: [], keyMs: [], firstKeyMs: [], keyInViewMs: [], namesMs: {}, pathsMs: {} };
      const queries = ['note1234', '笔记12', 'dir5n77'];
      for (let round = 0; round < 3; round++) {
        for (const [label, fuzzy] of versions) {
          let t = performance.now();
          const ranker = fuzzy.createRanker(paths, { limit: 200 });
          out[label].rankerMs.push(performance.now() - t);
          await pause();
          for (const query of queries) {
            for (let n = 1; n <= query.length; n++) {
              t = performance.now();
              ranker.rank(query.slice(0, n));
              const d = performance.now() - t;
              out[label].keyMs.push(d);
              if (n === 1) out[label].firstKeyMs.push(d);
              await pause();
            }
            ranker.rank('');
          }
          // The box asks for the rows in view only (13 at this window's size); an older ranker gives 200 all the same.
          const inView = fuzzy.createRanker(paths, { limit: 200 });
          await pause();
          for (const query of queries) {
            for (let n = 1; n <= query.length; n++) {
              t = performance.now();
              inView.rank(query.slice(0, n), 13);
              out[label].keyInViewMs.push(performance.now() - t);
              await pause();
            }
            inView.rank('');
          }
        }
      }
      for (const [size, list] of [[100000, paths], [109000, paths.concat(more)]]) {
        const names = list.map((p) => p.slice(p.lastIndexOf('/') + 1));
        for (const [label, , order] of versions) {
          let t = performance.now();
          if (order.sortNames) order.sortNames(names); else [...names].sort(order.compareNames);
          out[label].namesMs[size] = performance.now() - t;
          await pause();
          t = performance.now();
          if (order.pathOrder) order.pathOrder(list); else [...list].sort(order.comparePaths);
          out[label].pathsMs[size] = performance.now() - t;
          await pause();
        }
      }
      for (const label in out) {
        const o = out[label];
        out[label] = { listing: paths.length, rankerMs: med(o.rankerMs), keyMs: med(o.keyMs), firstKeyMs: med(o.firstKeyMs),
          keyInViewMs: med(o.keyInViewMs),
          worstKeyMs: Math.max(...o.keyMs), namesMs: o.namesMs, pathsMs: o.pathsMs };
      }
      // A fixed piece of work, to tell how loaded the machine was.
      let t = performance.now(); let x = 0;
      for (let i = 0; i < 2e7; i++) x = (x + i * 7) % 1000003;
      out.calibrationLoopMs = performance.now() - t + (x < 0 ? 1 : 0);
      return out;`, all);
    console.error('modules', JSON.stringify(r.modules));
  }
} finally {
  await app.close();
  home.remove();
  rmSync(work, { recursive: true, force: true });
}
console.log(`cores: ${cpus().length} (shared)`);
console.log(JSON.stringify(r, (k, v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 : v), 2));
