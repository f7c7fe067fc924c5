// The program as the desktop sees it: the terminal options, the page shown by
// the window, the window's class and icons against the desktop entry, and the
// association naming the running program. Runs against build/vesk, and
// against an installed copy when VESK_BIN points at one.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { ROOT, VESK, startApp, tempHome, veskWindows, waitFor } from './harness.mjs';

const run = promisify(execFile);
const APP_ID = 'dev.vesk.Workbench';

// The entry installed beside the program, else the one in the source tree.
function desktopEntry() {
  const installed = join(dirname(VESK), '..', 'share', 'applications', `${APP_ID}.desktop`);
  return readFileSync(existsSync(installed) ? installed : join(ROOT, 'data', `${APP_ID}.desktop`), 'utf8');
}

/** Runs the program without a display: {code, stdout, stderr}. */
async function headless(args) {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  try {
    const { stdout, stderr } = await run(VESK, args, { env, timeout: 10000 });
    return { code: 0, stdout, stderr };
  } catch (e) {
    return { code: e.code, stdout: e.stdout, stderr: e.stderr };
  }
}

test('the terminal options answer without a display', async () => {
  const version = await headless(['--version']);
  assert.equal(version.code, 0);
  assert.match(version.stdout, /^Vesk \d+\.\d+\.\d+\n$/);
  const help = await headless(['--help']);
  assert.equal(help.code, 0);
  assert.match(help.stdout, /^Usage: vesk /);
  assert.deepEqual(await headless(['--no-such-option', 'a.md']), {
    code: 2, stdout: '', stderr: "vesk: unknown option '--no-such-option'\nTry 'vesk --help' for more information.\n",
  });
});

describe('the window', () => {
  let app, home;
  before(async () => {
    home = tempHome();
    app = await startApp({ dataHome: home.dir });
  });
  after(async () => { await app?.close(); home?.remove(); });

  test('shows its page with the program version', async () => {
    const { stdout } = await headless(['--version']);
    const shown = await waitFor(() => app.script(
      'return document.querySelector("#tree-container") && document.querySelector("#app-version")?.textContent'),
    { what: 'the page' });
    assert.equal(`Vesk ${shown.replace(/^v/, '')}\n`, stdout);
  });

  test('its class matches the desktop entry and it carries the icon from 16 to 128 px', async () => {
    const wmClass = desktopEntry().match(/^StartupWMClass=(.*)$/m)[1];
    const [win] = await waitFor(veskWindows, { what: 'the window' });
    const { stdout: cls } = await run('xprop', ['-id', win, 'WM_CLASS']);
    assert.match(cls, new RegExp(`= "${wmClass}", `));
    const { stdout: icon } = await run('xprop', ['-id', win, '_NET_WM_ICON'], { maxBuffer: 64 << 20 });
    const sizes = [...icon.matchAll(/Icon \((\d+) x \d+\)/g)].map((m) => Number(m[1]));
    assert.deepEqual(sizes, [16, 22, 24, 32, 48, 64, 128]);
  });

  test('the association entry names this very program', async () => {
    const { ok } = await app.invoke('register_md_association');
    assert.equal(ok, realpathSync(VESK));
    const entry = readFileSync(join(home.dir, 'applications', 'vesk.desktop'), 'utf8');
    assert.match(entry, new RegExp(`^Exec="${ok.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}" %f$`, 'm'));
  });
});
