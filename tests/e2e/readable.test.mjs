// Each skin's status bar and find bar in the real window, with the text
// scrolled under the find bar: the bar's ground stays solid. Screenshots
// go to $VESK_SHOTS (default: a temporary folder) for a look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { mainWindowGeometry, pixelAt, screenshot, sleep, startApp, tempHome, waitFor } from './harness.mjs';

const TEXT = Array.from({ length: 80 }, (_, i) => `第 ${i + 1} 段：黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑黑。`).join('\n\n');

let home, root, shots;
before(() => {
  home = tempHome();
  root = mkdtempSync(join(tmpdir(), 'vesk-e2e-readable-'));
  shots = process.env.VESK_SHOTS ?? join(root, 'shots');
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(root, 'long.md'), `# 长文\n\n${TEXT}\n`);
});
after(() => { home.remove(); rmSync(root, { recursive: true, force: true }); });

describe('readable in every skin', () => {
  let app;
  before(async () => { app = await startApp({ dataHome: home.dir, args: [join(root, 'long.md')] }); });
  after(async () => { await app?.close(); });

  test('status bar and find bar of each skin, with text scrolled under the find bar', async () => {
    await waitFor(() => app.script(`return !!document.querySelector('#editor .cm-content')`), { what: 'editor' });
    await app.script(`document.getElementById('mode-edit-btn').click()`);
    await waitFor(() => app.script(`
      const ed = document.querySelector('#editor .cm-content');
      ed.focus();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'h', ctrlKey: true, bubbles: true }));
      return !!document.querySelector('.cm-panels-top .cm-search');`), { what: 'find bar' });
    const win = await mainWindowGeometry();
    for (const skin of ['paper', 'indigo', 'celadon', 'night']) {
      await app.script(`
        document.querySelector('#settings-btn').click();
        document.querySelector('.swatch[data-theme="' + arguments[0] + '"]').click();
        document.querySelector('#settings-btn').click();
        document.getElementById('edit-pane').scrollTop = 900;`, skin);
      await sleep(500);
      const boxes = await app.script(`
        const r = (sel) => { const b = document.querySelector(sel).getBoundingClientRect(); return [b.left, b.top, b.width, b.height].map(Math.round); };
        const field = document.querySelector('.cm-search .cm-textfield').getBoundingClientRect();
        return { status: r('.statusbar'), find: r('.cm-panels-top'), card: getComputedStyle(document.documentElement).getPropertyValue('--card').trim(),
          // A point of the bar's own ground, right of its last control, where the text runs under it.
          spot: [Math.round(document.querySelector('.cm-panels-top').getBoundingClientRect().right - 40), Math.round(field.top + field.height / 2)],
          chrome: [window.outerHeight - window.innerHeight] };`);
      // The page sits at the bottom of the window, below its title bar.
      const dy = win.HEIGHT - (await app.script('return window.innerHeight'));
      const full = join(shots, `readable-${skin}.png`);
      await screenshot(full);
      const crop = (name, [x, y, w, h]) => execFileSync('convert', [full, '-crop', `${w}x${h}+${win.X + x}+${win.Y + dy + y}`, '+repage', join(shots, `${name}-${skin}.png`)]);
      crop('statusbar', boxes.status);
      crop('findbar', [boxes.find[0], boxes.find[1], boxes.find[2], boxes.find[3] + 60]);
      assert.equal(await pixelAt(win.X + boxes.spot[0], win.Y + dy + boxes.spot[1]), boxes.card, `${skin}: the find bar's ground`);
    }
  });
});
