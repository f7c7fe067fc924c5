// Page-core benchmark in Chromium on a 10,000-line mixed document: input
// handling per keystroke, renderPreview, one scroll synchronisation.
// Usage: node bench/page/core-bench.mjs   (run on demand; prints medians)
import { build } from 'esbuild';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { launchBrowser, openPage, servePage } from '../../tests/page/harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const out = mkdtempSync(join(tmpdir(), 'vesk-bench-page-'));
execFileSync(process.execPath, [join(root, 'scripts/build-page.mjs'), out], { stdio: 'inherit' });
await build({
  entryPoints: [join(root, 'bench/page/bench-entry.js')], outfile: join(out, 'main.js'),
  bundle: true, format: 'esm', target: ['chrome110'], charset: 'utf8', logLevel: 'warning',
});

/** About 10,000 lines: headings, wrapping paragraphs (Chinese and Latin), lists, code, tables, quotes. */
export function mixedDoc(lines = 10000) {
  const out = [];
  for (let i = 0; out.length < lines; i++) {
    switch (i % 7) {
      case 0: out.push(`## 第 ${i} 节 Section ${i}`, ''); break;
      case 1: out.push(`${'这是一段会折成好几行的中文正文，夹着 some English words 和数字 12345。'.repeat(4)}${i}`, ''); break;
      case 2: out.push('```js', ...Array.from({ length: 20 }, (_, k) => `const v${k} = compute(${k}, ${i}); // 注释 ${k}`), '```', ''); break;
      case 3: out.push('- 列表一 **粗体**', '- 列表二 `code`', '  - 子项 [链接](https://example.com)', '- 列表三', ''); break;
      case 4: out.push('| 列 | 值 | 说明 |', '| --- | --- | --- |', ...Array.from({ length: 8 }, (_, k) => `| r${k} | ${k * i} | 说明文字 ${k} |`), ''); break;
      case 5: out.push(`> 引用 ${i}：适合放提示。`, '> 第二行', ''); break;
      default: out.push(`Short line ${i} with *emphasis*.`, `Another line ${i}.`, ''); break;
    }
  }
  return out.slice(0, lines).join('\n');
}

const server = await servePage(out);
const browser = await launchBrowser();
const { page, close } = await openPage(browser, server, {
  bridge: false, storage: { 'vesk-mode': 'split' }, viewport: { width: 1400, height: 900 },
});
await page.waitForFunction(() => window.__bench && document.getElementById('preview-body').children.length > 0);

const result = await page.evaluate(async (text) => {
  const B = window.__bench;
  const ed = document.getElementById('editor');
  const edit = document.getElementById('edit-pane');
  const preview = document.getElementById('preview-pane');
  const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
  const p90 = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length * 0.9)]; };
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));

  ed.value = text;
  B.setMode('split', { noSync: true });
  await frame();

  // one keystroke: insert a character in the middle, then the input handler
  // (mark dirty, queue render, status, grow with its layout read, edit map)
  // The text area's own relayout of the edit is timed apart: it happens with
  // or without any script, and the handler's first layout read would absorb it.
  const key = [];
  const relayout = [];
  const mid = Math.floor(text.length / 2);
  for (let i = 0; i < 60; i++) {
    ed.setSelectionRange(mid + i, mid + i);
    let t0 = performance.now();
    ed.setRangeText('字', mid + i, mid + i, 'end');
    void ed.offsetHeight;
    relayout.push(performance.now() - t0);
    t0 = performance.now();
    ed.dispatchEvent(new Event('input', { bubbles: true }));
    key.push(performance.now() - t0);
    await frame();
  }

  // the handler's parts
  const status = [];
  const grow = [];
  for (let i = 0; i < 30; i++) {
    let t0 = performance.now(); B.updateStatus(); status.push(performance.now() - t0);
    t0 = performance.now(); B.autoGrowEditor(); grow.push(performance.now() - t0);
  }

  // the edit map alone, with and without remembered line widths
  const pane = ed.scrollHeight;
  const mapWarm = [];
  for (let i = 0; i < 30; i++) { const t0 = performance.now(); B.buildEditMap(pane); mapWarm.push(performance.now() - t0); }
  const mapCold = [];
  for (let i = 0; i < 6; i++) {
    // a new font drops the remembered widths; its relayout is flushed before timing
    ed.style.fontWeight = i % 2 ? '400' : '401';
    void ed.offsetHeight;
    const t0 = performance.now(); B.buildEditMap(pane); mapCold.push(performance.now() - t0);
  }
  ed.style.fontWeight = '';
  B.autoGrowEditor();

  // renderPreview: the call itself, and with the layout it causes
  const render = [];
  const renderLayout = [];
  for (let i = 0; i < 15; i++) {
    let t0 = performance.now();
    B.renderPreview();
    render.push(performance.now() - t0);
    t0 = performance.now();
    void document.getElementById('preview-body').offsetHeight;
    renderLayout.push(render.at(-1) + performance.now() - t0);
    await frame();
  }

  // one synchronisation with fresh anchors, and the first one after a render (anchors rebuilt)
  B.getPreviewAnchors();
  const anchors = B.getPreviewAnchors().length;
  const sync = [];
  const back = [];
  const max = edit.scrollHeight - edit.clientHeight;
  for (let i = 0; i < 200; i++) {
    edit.scrollTop = (max * i) / 200;
    let t0 = performance.now();
    B.syncPreviewToEdit();
    sync.push(performance.now() - t0);
    t0 = performance.now();
    B.syncEditToPreview();
    back.push(performance.now() - t0);
  }
  const stale = [];
  for (let i = 0; i < 10; i++) {
    B.invalidatePreviewAnchors();
    edit.scrollTop = (max * i) / 10;
    const t0 = performance.now();
    B.syncPreviewToEdit();
    stale.push(performance.now() - t0);
    await frame();
  }
  return {
    lines: ed.value.split('\n').length, chars: ed.value.length, anchors,
    keystroke: [median(key), p90(key)], relayout: median(relayout), status: median(status), grow: median(grow), mapWarm: median(mapWarm), mapCold: median(mapCold),
    render: median(render), renderLayout: median(renderLayout),
    syncPreviewToEdit: median(sync), syncEditToPreview: median(back), syncAfterRender: median(stale),
  };
}, mixedDoc());

// The same insertion in a bare text area of the same style and width, without the page.
const bare = await (async () => {
  const p2 = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const width = await page.evaluate(() => document.getElementById('editor').offsetWidth);
  await p2.setContent(`<textarea id="t" spellcheck="false" style="width:${width}px;height:600px;padding:32px 0 48px;border:0;`
    + 'font:13.5px/1.85 Consolas,\'Cascadia Mono\',\'Courier New\',monospace;tab-size:2"></textarea>');
  const v = await p2.evaluate(async (text) => {
    const ed = document.getElementById('t');
    ed.value = text;
    void ed.offsetHeight;
    const mid = Math.floor(text.length / 2);
    const times = [];
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      ed.setRangeText('字', mid + i, mid + i, 'end');
      void ed.offsetHeight;
      times.push(performance.now() - t0);
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    }
    times.sort((a, b) => a - b);
    return times[10];
  }, mixedDoc());
  await p2.close();
  return v;
})();

const f = (ms) => `${ms.toFixed(3)} ms`;
console.log(`Chromium ${browser.version()}, ${cpus().length} cores; document: ${result.lines} lines, ${result.chars} chars, ${result.anchors} top-level blocks`);
console.log(`keystroke input handling   median ${f(result.keystroke[0])}  p90 ${f(result.keystroke[1])}`);
console.log(`  text area's own relayout of one inserted character (no script involved) median ${f(result.relayout)}`);
console.log(`  updateStatus ${f(result.status)}  autoGrowEditor (edit map included) ${f(result.grow)}`);
console.log(`  bare text area, same text and style, no page script: one inserted character + layout median ${f(bare)}`);
console.log(`  edit map alone           warm ${f(result.mapWarm)}  cold (every line measured) ${f(result.mapCold)}`);
console.log(`renderPreview              median ${f(result.render)}  with the layout it causes ${f(result.renderLayout)}`);
console.log(`syncPreviewToEdit          median ${f(result.syncPreviewToEdit)}`);
console.log(`syncEditToPreview          median ${f(result.syncEditToPreview)}`);
console.log(`first sync after a render  median ${f(result.syncAfterRender)} (anchors measured)`);
await close();
await browser.close();
server.close();
rmSync(out, { recursive: true, force: true });
