// The editor in the real window (build/vesk, WebKitGTK), with key events
// through the engine's input path (WebDriver actions), on today's 10,000-line mixed document and a real long
// Markdown document. Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/editor.mjs [real.md]
// Prints medians per document: input handling per keystroke, key to next
// frame beside an idle frame of the same run, the longest frame gap while the
// preview follows the typing, first frame of a load after its
// read returned, one scroll synchronisation (apart from the editor's own
// re-measure in the same scroll event), and how far each side of the
// split view lands from the other's block, both directions.
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { tmpdir, cpus } from 'node:os';
import { basename, join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { sleep, startApp, tempHome, waitFor } from '../../tests/e2e/harness.mjs';
import { mixedDoc } from '../page/corpus.mjs';

const run = promisify(execFile);
const real = process.argv[2] ?? '/usr/share/doc/nodejs/api/buffer.md';
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-editor-'));
writeFileSync(join(dir, 'mixed-10k.md'), mixedDoc(10000));
copyFileSync(real, join(dir, basename(real)));
const docs = ['mixed-10k.md', basename(real)];

const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, docs[0])] });
await app.driver.manage().setTimeouts({ script: 120000 });
const q = (body, ...a) => app.asyncScript(`const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`, ...a);

const opened = (name) => waitFor(async () => (await app.script(
  `return document.getElementById('current-file').textContent === arguments[0] && !!document.querySelector('#editor[data-ready]')`,
  name)), { timeout: 30000, what: name });

await opened(docs[0]);
await app.script(`document.getElementById('mode-split-btn').click()`);
await sleep(1500);

// Page-side helpers: timing of a key from keydown to the editor's redraw of
// its line (the edit fully handled: the counts wait for the pause) and to the
// frame after it.
await app.script(`
  const B = window.__bench = { keys: [], t0: null };
  const afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  B.afterFrame = afterFrame;
  // The frame clock starts at the key-down, before the editor's own frame
  // callbacks: work the editor puts after its frame (a key's re-parse) is
  // not counted as the key's frame.
  document.addEventListener('keydown', () => {
    const key = { t0: performance.now(), handled: null };
    B.t0 = key.t0; B.key = key;
    afterFrame().then(() => { if (key.handled !== null) B.keys.push({ handled: key.handled, frame: performance.now() - key.t0 }); });
  }, true);
  new MutationObserver(() => {
    if (B.t0 === null) return;
    B.key.handled = performance.now() - B.t0; B.t0 = null;
  }).observe(document.querySelector('#editor .cm-content'), { childList: true, characterData: true, subtree: true });
  // The editor's own part of a key: its transaction, with every page
  // listener it runs (counts, status, unsaved flag, preview queue).
  B.dispatch = [];
  B.wrapDispatch = async () => {
    const view = await B.view();
    if (view.__timed) return;
    const orig = view.dispatch.bind(view);
    view.dispatch = (...a) => { const t = performance.now(); orig(...a); if (B.t0 !== null) B.dispatch.push(performance.now() - t); };
    view.__timed = true;
  };
  B.median = (a) => { const s = [...a].sort((x, y) => x - y); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
  B.view = async () => (await import('./editor-view.js')).viewOf(document.querySelector('#editor .cm-editor'));
  // Content offset of source line L (0-based) in the source stage, read from
  // the drawn line; when it is out of view the stage is scrolled to draw it.
  B.lineTop = async (L) => {
    const view = await B.view();
    const pane = document.getElementById('edit-pane');
    const pos = view.state.doc.line(L + 1).from;
    for (let k = 0; k < 8; k++) {
      const { node } = view.domAtPos(pos);
      const line = (node.nodeType === 1 ? node : node.parentElement).closest('.cm-line');
      const r = line?.getBoundingClientRect();
      const top = pane.getBoundingClientRect().top;
      if (r && r.top >= top - 1 && r.bottom <= top + pane.clientHeight + 1) return r.top - top + pane.scrollTop;
      pane.scrollTop = Math.max(0, view.lineBlockAt(pos).top + view.documentTop - top + pane.scrollTop - 100);
      await afterFrame(); await afterFrame();
    }
    return null;
  };
`);

const results = {};
for (const name of docs) {
  const r = results[name] = {};
  // a load: from the read's return to the first frame after it
  const other = docs.find((d) => d !== name);
  const opens = [];
  // five loads, each after the other document's, the page at rest in between
  for (const target of [other, name, other, name, other, name, other, name, other, name]) {
    await sleep(1500);
    await app.script(`
      const B = window.__bench; performance.clearMarks('vesk:read'); B.loadFrame = null;
      const el = document.getElementById('current-file');
      const mo = new MutationObserver(() => { mo.disconnect(); B.afterFrame().then(() => { B.loadFrame = performance.now(); }); });
      mo.observe(el, { childList: true, characterData: true, subtree: true });
      document.querySelector('.tree-file[data-path="' + arguments[0] + '"]').click();`, target);
    await opened(target);
    await waitFor(() => app.script(`return window.__bench.loadFrame !== null`), { what: 'the frame after the load' });
    if (target === name) {
      opens.push(await app.script(`return window.__bench.loadFrame - performance.getEntriesByName('vesk:read').at(-1).startTime`));
      r.lines = await app.script(`return document.getElementById('st-lines').textContent`);
    }
  }
  r.openFirstFrameMs = [...opens].sort((a, b) => a - b)[2];
  r.openFirstFrameRunsMs = opens;
  await sleep(1500);

  // keystrokes: real keys into the middle of the document, in view
  await app.script(`const p = document.getElementById('edit-pane'); p.scrollTop = p.scrollHeight / 2;`);
  await sleep(600);
  const lines = await app.driver.findElements(By.css('#editor .cm-line'));
  await lines[Math.floor(lines.length / 2)].click();
  await q(`await window.__bench.wrapDispatch(); window.__bench.keys = []; window.__bench.dispatch = [];`);
  // key events through the engine's own input path (WebDriver actions)
  for (const ch of 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn') {
    await app.driver.actions().sendKeys(ch).perform();
    await sleep(180);
  }
  // the preview following the typing after its pause: the longest gap
  // between frames in the next 3 s (the re-render and its layout)
  r.previewFollowGapMs = await q(`
    let last = performance.now(), gap = 0; const end = last + 3000;
    while (performance.now() < end) { await new Promise((ok) => requestAnimationFrame(ok)); const t = performance.now(); gap = Math.max(gap, t - last); last = t; }
    return gap;`);
  // saved, so the next load asks nothing
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await waitFor(() => app.script(`return document.getElementById('save-label').textContent === '已保存'`), { what: 'the save' });
  const keys = await app.script(`return window.__bench.keys`);
  console.error(`${name}: ${keys.length} keys timed`);
  const raf = await q(`const t0 = performance.now(); await new Promise((ok) => requestAnimationFrame(ok)); return performance.now() - t0;`);
  console.error(`${name}: one animation frame after ${raf} ms`);
  const idle = await q(`
    const B = window.__bench; const out = [];
    for (let i = 0; i < 30; i++) { await new Promise((ok) => setTimeout(ok, 60)); const t0 = performance.now(); await B.afterFrame(); out.push(performance.now() - t0); }
    return out;`);
  const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
  r.keys = keys.length;
  r.inputMs = med(keys.map((k) => k.handled));
  r.keyToFrameMs = med(keys.map((k) => k.frame));
  r.dispatchMs = med(await app.script(`return window.__bench.dispatch`));
  r.idleFrameMs = med(idle);
  r.keyFrameRatio = r.keyToFrameMs / r.idleFrameMs;
  console.log(name, JSON.stringify(r));

  // one scroll synchronisation: the stage's scroll listeners, between a
  // capture listener on the window and a listener added after the editor's.
  // They are the page's sync and then the editor's own re-measure (it
  // measures and draws the newly visible lines in its scroll listener),
  // timed apart by wrapping the editor's measure.
  const scroll = await q(`
    const B = window.__bench; const pane = document.getElementById('edit-pane');
    const view = await B.view(); const measure = view.measure;
    const cost = [], cm = [], owed = []; let t0 = 0, inCm = 0;
    view.measure = function (...a) { const t = performance.now(); try { return measure.apply(this, a); } finally { inCm += performance.now() - t; } };
    // The layout the engine owes when the event comes (whoever reads a
    // position first pays it) is taken here, so the listeners are timed on
    // their own work.
    const cap = (e) => {
      if (e.target !== pane) return;
      const t = performance.now(); void document.documentElement.offsetHeight;
      t0 = performance.now(); owed.push(t0 - t); inCm = 0;
    };
    const late = () => { cost.push(performance.now() - t0); cm.push(inCm); };
    window.addEventListener('scroll', cap, true); pane.addEventListener('scroll', late);
    const max = pane.scrollHeight - pane.clientHeight;
    for (let i = 1; i <= 60; i++) { pane.scrollTop = (max * i) / 61; await B.afterFrame(); }
    window.removeEventListener('scroll', cap, true); pane.removeEventListener('scroll', late);
    view.measure = measure;
    // the engine's clock counts whole milliseconds: a mean over the 60 events resolves finer
    const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
    return { all: B.median(cost), editor: B.median(cm), sync: B.median(cost.map((c, i) => c - cm[i])),
      syncMean: mean(cost) - mean(cm), owed: B.median(owed) };`);
  r.syncMs = scroll.sync;
  r.syncMeanMs = scroll.syncMean;
  r.scrollEditorMeasureMs = scroll.editor;
  r.scrollListenersMs = scroll.all;
  r.scrollOwedLayoutMs = scroll.owed;

  // alignment, block by block, both directions (pixels off, real drawn lines)
  const align = await q(`
    const B = window.__bench;
    const body = document.getElementById('preview-body');
    const preview = document.getElementById('preview-pane'); const edit = document.getElementById('edit-pane');
    const base = () => body.getBoundingClientRect().top - preview.getBoundingClientRect().top + preview.scrollTop;
    const blocks = [...body.children].filter((e) => e.dataset.line);
    const maxP = preview.scrollHeight - preview.clientHeight, maxE = edit.scrollHeight - edit.clientHeight;
    const toSource = [], toPreview = [];
    // frames until the following stage rests (drawing corrects estimated line heights and the sync follows)
    const settle = async (pane) => {
      let last = -1, still = 0;
      for (let i = 0; i < 40 && still < 3; i++) { await B.afterFrame(); still = pane.scrollTop === last ? still + 1 : 0; last = pane.scrollTop; }
    };
    edit.scrollTop = 0; preview.scrollTop = 0; await settle(edit); await settle(preview);
    for (let k = 1; k < 16; k++) {
      const b = blocks[Math.floor((blocks.length * k) / 17)];
      const top = b.getBoundingClientRect().top - body.getBoundingClientRect().top;
      if (top > maxP - 5) continue;
      preview.scrollTop = top;
      await settle(edit);
      // where the sync put the source stage, before lineTop may scroll it to draw the line
      const at = edit.scrollTop;
      const src = await B.lineTop(Number(b.dataset.line));
      if (src === null || src > maxE - 5) continue;
      // the drawn line's offset from where the source stage stood
      toSource.push(Math.abs(at - src));
      preview.scrollTop = 0; for (let i = 0; i < 3; i++) await B.afterFrame();
      edit.scrollTop = src; await settle(preview);
      toPreview.push(Math.abs(preview.scrollTop - (b.getBoundingClientRect().top - body.getBoundingClientRect().top)));
      edit.scrollTop = 0; for (let i = 0; i < 3; i++) await B.afterFrame();
    }
    return { toSource, toPreview, lineH: parseFloat(getComputedStyle(document.querySelector('#editor .cm-line')).lineHeight) };`);
  r.alignPreviewToSourcePx = align.toSource;
  r.alignSourceToPreviewPx = align.toPreview;
  r.sourceLineHeightPx = align.lineH;
  console.log(name, JSON.stringify(r));
}
await app.close();
home.remove();
rmSync(dir, { recursive: true, force: true });
console.log(`cores: ${cpus().length} (shared), real document: ${real}`);
console.log(JSON.stringify(results, (k, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v), 2));
