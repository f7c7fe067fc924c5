// Delay from another program's write to the reloaded text in the real window
// (build/vesk under WebKitWebDriver). Run under Xvfb and a D-Bus session:
//   dbus-run-session -- xvfb-run -a node bench/host/reload-delay.mjs [RUNS]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp, tempHome, waitFor } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 15);
const home = tempHome();
const docs = mkdtempSync(join(tmpdir(), 'vesk-bench-reload-'));
const file = join(docs, 'a.md');
const body = Array.from({ length: 400 }, (_, i) => `## 节 ${i}\n\n段落 ${i} 的正文。\n`).join('\n');
writeFileSync(file, `${body}0`);
const app = await startApp({ dataHome: home.dir, args: [file] });
const delays = [];
try {
  await waitFor(() => app.script('return document.getElementById("editor").value.endsWith("\\n0")'), { what: 'load' });
  for (let i = 1; i <= runs; i++) {
    const seen = app.asyncScript(`const done = arguments[arguments.length - 1];
      const want = arguments[0];
      const look = () => document.getElementById('editor').value.endsWith(want) ? done(Date.now()) : requestAnimationFrame(look);
      look();`, `\n${i}`);
    await sleep(50);  // the watcher in the page is polling before the write
    const t = Date.now();
    writeFileSync(file, `${body}${i}`);
    delays.push((await seen) - t);
    await sleep(400);
  }
} finally {
  await app.close();
  home.remove();
  rmSync(docs, { recursive: true, force: true });
}
delays.sort((a, b) => a - b);
console.log(`outside write -> reloaded text (${body.length} chars, ${runs} runs): median ${delays[runs >> 1]} ms, ` +
  `min ${delays[0]} ms, max ${delays[runs - 1]} ms`);
