// Page-test harness: the built page served over loopback with its security
// policy, opened in Debian's Chromium, with a test bridge that forwards every
// command to the real dispatcher (build/vesk-cmd).
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const PAGE_DIR = process.env.VESK_PAGE_DIR ?? join(ROOT, 'build', 'page');
export const VESK_CMD = process.env.VESK_CMD ?? join(ROOT, 'build', 'vesk-cmd');
const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob: http: https:; connect-src 'self'; font-src 'self'";
const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };

/** Serves PAGE_DIR like the host: unknown paths get index.html, HTML gets the CSP. */
export function servePage(dir = PAGE_DIR) {
  if (!existsSync(join(dir, 'index.html'))) {
    throw new Error(`no built page in ${dir}: run "node scripts/build-page.mjs" or the CMake build`);
  }
  const server = createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (p.endsWith('/')) p = p.slice(0, -1);
    p = p.replace(/^\//, '') || 'index.html';
    let name = [p, `${p}.html`, `${p}/index.html`, 'index.html']
      .find((n) => !n.includes('..') && existsSync(join(dir, n)) && extname(n));
    const body = readFileSync(join(dir, name));
    const headers = { 'content-type': TYPES[extname(name)] ?? 'application/octet-stream' };
    if (name.endsWith('.html')) headers['content-security-policy'] = CSP;
    res.writeHead(200, headers).end(body);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => {
    ok({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
  }));
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--font-render-hinting=none'],
  });
}

/**
 * Starts a suite's page server and browser (handed to `use` once up) and
 * closes them after the suite. Returns `tree(files)`: a temporary folder with
 * those files, removed after the suite.
 */
export function pageSuite(use, launch = launchBrowser) {
  let browser, server;
  const trees = [];
  before(async () => { server = await servePage(); browser = await launch(); use(browser, server); });
  after(async () => { await browser?.close(); server?.close(); trees.forEach((t) => t.remove()); });
  return (files) => {
    const t = tempTree(files);
    trees.push(t);
    return t.dir;
  };
}

/**
 * One vesk-cmd process; requests are answered in order, one line each. Host
 * event lines ({"event", "payload"}) go to onEvent. Drafts go to a private
 * state folder, never the user's.
 */
export class VeskCmd {
  constructor(args = []) {
    this.stateHome = mkdtempSync(join(tmpdir(), 'vesk-page-state-'));
    this.proc = spawn(VESK_CMD, args, {
      stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, XDG_STATE_HOME: this.stateHome },
    });
    // A test that fails before its close() must not keep the runner alive.
    this.proc.unref();
    this.proc.stdin.unref?.();
    this.proc.stdout.unref?.();
    this.waiting = [];
    this.onEvent = null;
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const msg = JSON.parse(line);
      if ('event' in msg) this.onEvent?.(msg.event, msg.payload);
      else this.waiting.shift()?.(msg);
    });
  }
  call(cmd, args = {}) {
    // A page may still send (a watch, a draft) while its test is closing.
    if (this.closed) return Promise.resolve({ err: 'vesk-cmd is closed' });
    return new Promise((ok) => {
      this.waiting.push(ok);
      this.proc.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  }
  close() {
    this.closed = true;
    this.proc.stdin.end();
    rmSync(this.stateHome, { recursive: true, force: true });
  }
}

// Installed before any page script: the same shape as the host's bridge.
// window.__veskTest lets a test record calls, delay answers, script the open
// dialog (dialogErrors: rejections served before any result) and emit host
// events. With opts.dialog false the bridge has no page-side dialog member.
// The bridge's path separator is "/" as on this machine's host; opts.sep
// sets another ("\\" as a Windows host would) or, when null, none.
function bridgeInit(opts) {
  const sep = opts?.sep;
  const t = window.__veskTest = { calls: [], delays: {}, dialogResults: [], dialogErrors: [], saveResults: [], listeners: {} };
  const invoke = async (cmd, args = {}) => {
    t.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    if (cmd === 'plugin_dialog_open') {
      if (t.dialogErrors.length) throw t.dialogErrors.shift();
      return t.dialogResults.length ? t.dialogResults.shift() : null;
    }
    // The save dialog answers from saveResults (null: cancelled).
    if (cmd === 'plugin_dialog_save') return t.saveResults.length ? t.saveResults.shift() : null;
    if (cmd === 'plugin_open_url') { t.opened = (t.opened ?? []).concat(args.url); }
    if (t.delays[cmd]) {
      const ms = Array.isArray(t.delays[cmd]) ? t.delays[cmd].shift() ?? 0 : t.delays[cmd];
      await new Promise((r) => setTimeout(r, ms));
    }
    const answer = await window.__veskForward(cmd, args ?? {});
    if ('err' in answer) throw answer.err;
    return answer.ok;
  };
  t.emit = (name, payload) => (t.listeners[name] ?? []).forEach((h) => h({ payload }));
  const bridge = {
    invoke,
    ...(sep === undefined ? {} : { sep }),
    event: Object.freeze({
      listen: async (name, handler) => {
        (t.listeners[name] ??= []).push(handler);
        return () => { t.listeners[name] = t.listeners[name].filter((h) => h !== handler); };
      },
    }),
  };
  // As the WebView2 window: File objects posted beside a call, whose paths
  // the window names (t.filePaths: a dropped file's name -> its path; a
  // file not there has none, as one dragged from a web page).
  if (opts?.postFiles) {
    t.filePaths = {};
    bridge.invokeWith = async (cmd, args, objects) => {
      const files = [...objects];
      t.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})), files: files.map((f) => f.name) });
      if (cmd !== 'dropped_file_paths') throw `no objects for command \`${cmd}\``;
      return files.map((f) => t.filePaths[f.name] ?? null);
    };
  }
  if (opts?.dialog !== false) {
    bridge.dialog = Object.freeze({ open: (options = {}) => invoke('plugin_dialog_open', { options }) });
  }
  window.__VESK__ = Object.freeze(bridge);
}

/**
 * Opens the page. Options: bridge (default true), dialog (default true: the
 * bridge offers the page-side open dialog), sep (the bridge's path separator,
 * default "/"; null leaves it out), postFiles (the bridge posts File objects
 * beside a call and names their paths, as the WebView2 window does), startupArgs (vesk-cmd's
 * command line), storage (local-storage entries set before the page script
 * runs), viewport.
 * Returns { page, context, cmd, close }.
 */
export async function openPage(browser, server, opts = {}) {
  const { bridge = true, dialog = true, sep = '/', postFiles = false, startupArgs = [], storage = null,
    viewport = { width: 1200, height: 800 } } = opts;
  const context = await browser.newContext({ viewport, locale: 'zh-CN' });
  const page = await context.newPage();
  page.on('pageerror', (e) => { page.__errors = (page.__errors ?? []).concat(String(e)); });
  let cmd = null;
  if (bridge) {
    cmd = new VeskCmd(startupArgs);
    await page.exposeFunction('__veskForward', (name, args) => cmd.call(name, args));
    cmd.onEvent = (name, payload) => page.evaluate(([n, p]) => window.__veskTest?.emit(n, p), [name, payload])
      .catch(() => {});
    await page.addInitScript(bridgeInit, { dialog, sep: sep ?? undefined, postFiles });
  }
  if (storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__vesk_seeded')) return;
      sessionStorage.setItem('__vesk_seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  await page.goto(server.url);
  return {
    page, context, cmd,
    close: async () => { cmd?.close(); await context.close(); },
  };
}

/** A temporary folder with the given files ({"a.md": "text", "sub/b.md": "..."}). */
export function tempTree(files = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'vesk-page-'));
  for (const [rel, content] of Object.entries(files)) {
    const full = join(dir, rel);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, content);
  }
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}


/** Waits until the editor is on the page. */
export function editorReady(page) {
  return page.waitForSelector('#editor[data-ready]', { state: 'attached', timeout: 15000 });
}

/** The editor's text (in the page: a function that yields it). */
export const readEditorText = async () => {
  const { viewOf } = await import('./editor-view.js');
  return viewOf(document.querySelector('#editor .cm-editor'))?.state.doc.toString() ?? null;
};

/** The editor's text. */
export async function editorText(page) {
  await editorReady(page);
  return page.evaluate(readEditorText);
}

/** Replaces the editor's whole text as one user edit (marks dirty, renders after the pause). */
export async function replaceEditorText(page, text) {
  await editorReady(page);
  await page.evaluate(async (t) => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t }, userEvent: 'input' });
  }, text);
}

/**
 * Opens the page with the editor on it; dialogs are recorded in o.dialogs,
 * confirmations answered from `answers` (true accepts, missing dismisses).
 */
export async function openWithDialogs(browser, server, opts = {}, answers = []) {
  const o = await openPage(browser, server, opts);
  o.dialogs = [];
  o.page.on('dialog', async (d) => {
    o.dialogs.push(`${d.type()}:${d.message()}`);
    if (d.type() !== 'confirm' || answers.shift()) await d.accept(); else await d.dismiss();
  });
  await editorReady(o.page);
  return o;
}
