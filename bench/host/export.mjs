// Export times of a long document in the real window (build/vesk, WebKitGTK). Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/export.mjs [runs] [html|pdf]
// The document: 300 sections, each with a heading, two paragraphs, a
// formula and a coloured code block, and 10 diagrams. Each run takes the
// save dialog's proposal with Enter and times, from outside, the key to the
// finished file (its size no longer growing); the PDF's pages are counted.
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { sleep, startApp, tempHome, waitFor, windowsTitled } from '../../tests/e2e/harness.mjs';

const run = promisify(execFile);
const runs = Number(process.argv[2] ?? 3);
const only = process.argv[3] ?? null;
const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-export-'));
const section = (i) => `## Section ${i}\n\nParagraph ${i} with the value $x_${i}^2 + y = ${i}$ in it. ${'Words of a long document. '.repeat(12)}\n\n` +
  `\`\`\`js\nfunction f${i}(a, b) { return a * ${i} + b; } // section ${i}\n\`\`\`\n\n${'Another paragraph of text. '.repeat(10)}\n` +
  (i % 30 === 0 ? `\n\`\`\`mermaid\ngraph LR\n  A${i}[Start] --> B${i}[End ${i}]\n\`\`\`\n` : '');
writeFileSync(join(dir, 'long.md'), `# Long\n\n${Array.from({ length: 300 }, (_, i) => section(i + 1)).join('\n')}`);

async function once(app, item, file) {
  rmSync(file, { force: true });
  await app.script(`document.getElementById('export-btn').click(); document.getElementById(arguments[0]).click();`, item);
  const dialog = await waitFor(async () => (await windowsTitled(['导出 HTML', '导出 PDF']))[0], { timeout: 30000, what: 'dialog' });
  await sleep(400);
  await run('xdotool', ['windowfocus', '--sync', dialog]);
  const t0 = performance.now();
  await run('xdotool', ['key', 'Return']);
  let size = -1;
  let t1 = 0;
  await waitFor(() => {
    if (!existsSync(file)) return false;
    const s = statSync(file).size;
    if (s !== size) { size = s; t1 = performance.now(); return false; }
    return true;
  }, { timeout: 400000, interval: 50, what: file });
  return { ms: Math.round(t1 - t0), bytes: size };
}

const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, 'long.md')] });
const out = {};
try {
  await waitFor(() => app.script(`return document.getElementById('current-file').textContent === 'long.md'`), { what: 'open' });
  await sleep(1500);
  for (const [kind, item] of [['html', 'export-html-btn'], ['pdf', 'export-pdf-btn']].filter(([k]) => !only || k === only)) {
    const file = join(dir, `long.${kind}`);
    const times = [];
    let bytes = 0;
    for (let i = 0; i < runs; i++) {
      const r = await once(app, item, file);
      times.push(r.ms);
      bytes = r.bytes;
      await sleep(1000);
    }
    out[kind] = { medianMs: med(times), times, bytes };
  }
  if (out.pdf) {
    const { stdout } = await run('pdfinfo', [join(dir, 'long.pdf')]);
    out.pdf.pages = Number(/^Pages:\s+(\d+)/m.exec(stdout)?.[1]);
  }
} finally {
  await app.close();
  home.remove();
  rmSync(dir, { recursive: true, force: true });
}
console.log(JSON.stringify(out, null, 1));
