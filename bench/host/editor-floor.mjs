// The floor under the editor's keystroke cost: in the real window
// (build/vesk, WebKitGTK), a CodeMirror view with no extension at all (no
// language, colours, wrapping or history) beside Vesk's own editor, the same
// 10,000-line text in both, the same real keys (WebDriver actions). Run on demand:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" node bench/host/editor-floor.mjs
// Prints medians: keydown to the end of the editor's transaction, and the transaction alone.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { sleep, startApp, tempHome, waitFor } from '../../tests/e2e/harness.mjs';
import { mixedDoc } from '../page/corpus.mjs';

const dir = mkdtempSync(join(tmpdir(), 'vesk-bench-floor-'));
writeFileSync(join(dir, 'mixed-10k.md'), mixedDoc(10000));
const home = tempHome();
const app = await startApp({ dataHome: home.dir, args: [join(dir, 'mixed-10k.md')] });
await app.driver.manage().setTimeouts({ script: 60000 });
await waitFor(() => app.script(`return !!document.querySelector('#editor[data-ready]')
  && document.getElementById('current-file').textContent === 'mixed-10k.md'`), { timeout: 30000, what: 'the document' });
await app.script(`document.getElementById('mode-edit-btn').click()`);
await sleep(1000);

const results = {};
for (const kind of ['bare', 'vesk']) {
  // The bare view is built from the classes of the loaded editor, over the page.
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    (async () => {
      const ours = (await import('./editor-view.js')).viewOf(document.querySelector('#editor .cm-editor'));
      let view = ours;
      if (arguments[0] === 'bare') {
        const host = document.createElement('div');
        host.id = 'bare';
        host.style.cssText = 'position:fixed;inset:60px 100px 60px 300px;overflow:auto;background:#fff;z-index:99;font:13.5px monospace';
        document.body.append(host);
        view = new ours.constructor({ state: ours.state.constructor.create({ doc: ours.state.doc.toString() }), parent: host });
        host.scrollTop = host.scrollHeight / 2;
      } else {
        const pane = document.getElementById('edit-pane');
        pane.scrollTop = pane.scrollHeight / 2;
      }
      const B = window.__floor = { keys: [], dispatch: [], t0: null };
      document.addEventListener('keydown', () => { B.t0 = performance.now(); }, true);
      const orig = view.dispatch.bind(view);
      view.dispatch = (...a) => {
        const t = performance.now();
        orig(...a);
        if (B.t0 === null) return;
        const now = performance.now();
        B.dispatch.push(now - t);
        B.keys.push(now - B.t0);
        B.t0 = null;
      };
    })().then(() => done(), (e) => done(String(e)));`, kind);
  await sleep(1200);
  const lines = await app.driver.findElements(By.css(kind === 'bare' ? '#bare .cm-line' : '#editor .cm-line'));
  await lines[Math.floor(lines.length / 2)].click();
  await app.script(`window.__floor.keys = []; window.__floor.dispatch = [];`);
  for (const ch of 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn') {
    await app.driver.actions().sendKeys(ch).perform();
    await sleep(150);
  }
  results[kind] = await app.script(`
    const med = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
    const B = window.__floor;
    document.getElementById('bare')?.remove();
    return { keys: B.keys.length, keydownToTransactionEndMs: med(B.keys), transactionMs: med(B.dispatch),
      meanMs: B.keys.reduce((x, y) => x + y, 0) / B.keys.length };`);
}
await app.close();
home.remove();
rmSync(dir, { recursive: true, force: true });
console.log(JSON.stringify(results, (k, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v), 2));
