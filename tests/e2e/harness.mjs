// End-to-end harness: the real build/vesk under the current X display and
// D-Bus session, driven through WebKitWebDriver (selenium-webdriver client).
import { Builder, Capabilities } from 'selenium-webdriver';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const VESK = process.env.VESK_BIN ?? join(ROOT, 'build', 'vesk');
const run = promisify(execFile);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(probe, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.on('error', fail);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => ok(port)); });
  });
}

function portOpen(port) {
  return new Promise((ok) => {
    const c = connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); ok(true); });
    c.on('error', () => ok(false));
  });
}

/** A private per-test $XDG_DATA_HOME (web view profile, association files). */
export function tempHome() {
  const dir = mkdtempSync(join(tmpdir(), 'vesk-e2e-home-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * Starts build/vesk under WebKitWebDriver. args follow "--automation".
 * Returns { driver, script, asyncScript, invoke, close, pid }.
 */
export async function startApp({ args = [], dataHome, env = {}, capabilities = {}, waitLoad = true } = {}) {
  if (await appRunning()) throw new Error('a Vesk window from an earlier test is still running');
  const port = await freePort();
  const childEnv = { ...process.env, ...env };
  if (dataHome) {
    childEnv.XDG_DATA_HOME = dataHome;
    childEnv.XDG_STATE_HOME = env.XDG_STATE_HOME ?? join(dataHome, 'state');  // drafts stay with the test too
  }
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env: childEnv, stdio: 'ignore' });
  await waitFor(() => portOpen(port), { what: 'WebKitWebDriver' });
  const caps = new Capabilities({
    browserName: 'Vesk',
    'webkitgtk:browserOptions': { binary: VESK, args: ['--automation', ...args] },
    ...capabilities,
  });
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
  } catch (e) {
    driverProc.kill();
    throw e;
  }
  const app = {
    driver,
    script: (body, ...a) => driver.executeScript(body, ...a),
    asyncScript: (body, ...a) => driver.executeAsyncScript(body, ...a),
    /** Calls a host command through the page's bridge: {ok} or {err}. */
    invoke: (cmd, cmdArgs = {}) => driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__VESK__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
      cmd, cmdArgs),
    async close() {
      try { await driver.quit(); } catch { /* the app may be gone already */ }
      driverProc.kill();
      // A window left asking (close guard) must not outlive its test: the
      // next start would hand over to it instead of opening a window.
      const gone = await waitFor(async () => !(await appRunning()), { timeout: 3000, what: 'vesk to exit' })
        .catch(() => false);
      if (!gone) {
        await run('pkill', ['-KILL', '-f', `^${VESK} --automation`]).catch(() => {});
        await waitFor(async () => !(await appRunning()), { what: 'vesk to be killed' });
      }
    },
  };
  if (waitLoad) await waitFor(() => app.script('return document.readyState === "complete"'), { what: 'page load' });
  return app;
}

/** Windows titled "Vesk" on the display (the main window, and the close-guard dialog). */
export async function veskWindows() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Vesk$']);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
}

/**
 * Vesk's visible windows whose title is one of titles. The title is read from
 * _NET_WM_NAME: GDK writes a title that is not Latin-1 into WM_NAME (all that
 * `xdotool search --name` reads) only when the locale can spell it, so in the
 * C locale a fresh user account gets, the open dialog's title is not there.
 */
export async function windowsTitled(titles) {
  let ids;
  try {
    ({ stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--classname', '^vesk$']));
  } catch {
    return [];  // no window of Vesk's
  }
  const found = [];
  for (const id of ids.split('\n').filter(Boolean)) {
    // The title as its UTF-8 bytes, so that xprop's own locale does not matter.
    const { stdout } = await run('xprop', ['-id', id, '-f', '_NET_WM_NAME', '8c', ' $0+', '_NET_WM_NAME'])
      .catch(() => ({ stdout: '' }));  // the window is gone
    const bytes = stdout.replace(/^_NET_WM_NAME(\([^)]*\))?\s*/, '').split(',').map((b) => Number(b.trim()));
    if (bytes.every(Number.isInteger) && titles.includes(Buffer.from(bytes).toString('utf8'))) found.push(id);
  }
  return found;
}

export async function appRunning() {
  try {
    await run('pgrep', ['-f', `^${VESK} --automation`]);
    return true;
  } catch {
    return false;
  }
}

/** Launches build/vesk plainly (a second launch) and resolves with its exit status. */
export function launchPlain(args, env = {}) {
  return new Promise((ok) => {
    const p = spawn(VESK, args, { env: { ...process.env, ...env }, stdio: 'ignore' });
    const timer = setTimeout(() => p.kill('SIGKILL'), 15000);
    p.on('exit', (code) => { clearTimeout(timer); ok(code); });
  });
}

export async function screenshot(file) {
  await run('import', ['-window', 'root', file]);
}

async function geometry(win) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', win]);
  return Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
}

/** Asks the main window to close the way a user does: its title bar's close button. */
export async function requestClose() {
  const [main] = await veskWindows();
  const g = await geometry(main);
  await run('xdotool', ['mousemove', String(g.X + g.WIDTH - 26), String(g.Y + 24), 'click', '1']);
}

/** Clicks one of the close-guard dialog's two buttons ("keep" on the left, "discard" on the right). */
export async function answerCloseGuard(choice) {
  const windows = await veskWindows();
  const dialog = windows[windows.length - 1];
  const g = await geometry(dialog);
  const x = g.X + Math.round(g.WIDTH * (choice === 'discard' ? 0.75 : 0.25));
  const y = g.Y + g.HEIGHT - 15;
  await run('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
}

/** The colour of one screen pixel as "#rrggbb" (ImageMagick). */
export async function pixelAt(x, y) {
  const { stdout } = await run('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8', 'txt:-']);
  const m = stdout.match(/#([0-9A-Fa-f]{6})/);
  return m ? `#${m[1].toLowerCase()}` : null;
}

/** The main window's geometry on screen ({X, Y, WIDTH, HEIGHT}). */
export async function mainWindowGeometry() {
  const [main] = await veskWindows();
  return geometry(main);
}

/** Sends keys to the main window through the X server, as a user types them. */
export async function typeKeys(...keys) {
  const [main] = await veskWindows();
  await run('xdotool', ['key', '--window', main, ...keys]);
}

/** The editor's text, read from its view once it is on the page (null before). */
export const editorText = (app) => app.asyncScript(`const done = arguments[arguments.length - 1];
  import('./editor-view.js').then(({ viewOf }) =>
    done(viewOf(document.querySelector('#editor .cm-editor'))?.state.doc.toString() ?? null), () => done(null));`);

/**
 * Edits the editor's text as typing does (a user edit, so the page marks it
 * unsaved): appends text at the end, or with {replace: true} replaces it all.
 * Resolves true once the edit is in, false while the editor is not loaded.
 */
export const editorEdit = (app, text, { replace = false } = {}) => app.asyncScript(`
  const [text, replace, done] = arguments;
  import('./editor-view.js').then(({ viewOf }) => {
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    if (!view) return done(false);
    const end = view.state.doc.length;
    const from = replace ? 0 : end;
    view.focus();
    view.dispatch({ changes: { from, to: end, insert: text }, selection: { anchor: from + text.length },
      userEvent: 'input.type' });
    done(true);
  }, () => done(false));`, text, replace);
