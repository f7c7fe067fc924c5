// The real window: security policy, the bridge, the startup file, the
// single-instance hand-off, the profile across restarts, the close guard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  answerCloseGuard, appRunning, launchPlain, mainWindowGeometry, pixelAt, requestClose, sleep, startApp,
  tempHome, typeKeys, veskWindows, waitFor, windowsTitled,
} from './harness.mjs';

const run = promisify(execFile);

let home, docs;
before(() => {
  home = tempHome();
  docs = mkdtempSync(join(tmpdir(), 'vesk-e2e-docs-'));
  writeFileSync(join(docs, 'a.md'), '# A\n');
  writeFileSync(join(docs, 'b.md'), '# B\n');
  writeFileSync(join(docs, 'C.MD'), '# C\n');
});
after(() => { home.remove(); rmSync(docs, { recursive: true, force: true }); });

describe('a running window', () => {
  let app;
  before(async () => { app = await startApp({ dataHome: home.dir, args: [join(docs, 'a.md')] }); });
  after(async () => { await app?.close(); });

  test('the page runs under its security policy: no inline script, no eval', async () => {
    const result = await app.script(`
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      let evalRan;
      try { evalRan = eval('true'); } catch { evalRan = false; }
      return { inline: window.__inlineRan === true, evalRan, bridge: typeof window.__VESK__ };`);
    assert.deepEqual(result, { inline: false, evalRan: false, bridge: 'object' });
  });

  test('a command round trip through the bridge, and the channel errors', async () => {
    assert.deepEqual(await app.invoke('set_dirty', { dirty: false }), { ok: null });
    assert.deepEqual(await app.invoke('list_files'), { err: 'Command list_files not found' });
    assert.deepEqual(await app.invoke('set_dirty', { dirty: 'yes' }),
      { err: 'invalid args `dirty` for command `set_dirty`: invalid type: string, expected a boolean' });
    assert.match((await app.invoke('plugin_open_url', { url: 'file:///etc/passwd' })).err, /^不允许打开这个地址：/);
    // File commands reach the folder the page opened, nothing else.
    assert.deepEqual(await app.invoke('read_md_file', { folder: '/', path: 'etc/hostname' }),
      { err: '不在打开的文件夹里：/' });
    assert.deepEqual(await app.invoke('read_md_file', { folder: docs, path: 'b.md' }), { ok: '# B\n' });
  });

  test('requests that are not command calls get the channel texts', async () => {
    const answers = await app.asyncScript(`const done = arguments[arguments.length - 1];
      const post = (m) => window.webkit.messageHandlers.vesk.postMessage(m).then((a) => JSON.parse(a));
      Promise.all([post(42), post('not json'), post('{"cmd":7}'), post('{"cmd":"set_dirty","args":{"dirty":false}}')])
        .then(done, (e) => done(String(e)));`);
    assert.deepEqual(answers, [{ err: 'request is not a string' }, { err: 'request is not a command call' },
      { err: 'request is not a command call' }, { ok: null }]);
  });

  test('while a long search runs, a read and a newer search are answered; the older search answers once', async () => {
    const big = mkdtempSync(join(tmpdir(), 'vesk-e2e-big-'));
    try {
      const filler = `${'lorem ipsum dolor sit amet '.repeat(900)}\n`;
      for (let i = 0; i < 3000; i++) writeFileSync(join(big, `n${i}.md`), `${filler}word ${i}\n`);
      writeFileSync(join(big, 'b.md'), '# B\n');
      // The window's host answers for the open folder only.
      await app.invoke('set_open_folder', { folder: big });
      const r = await app.asyncScript(`const done = arguments[arguments.length - 1];
        const [folder, docs] = arguments;
        const order = [];
        const call = (name, cmd, args) => window.__VESK__.invoke(cmd, args)
          .then((ok) => { order.push(name); return { ok }; }, (err) => { order.push(name); return { err }; });
        const first = call('first search', 'search_md_files', { folder, query: 'word 2998' });
        const read = call('read', 'read_md_file', { folder: docs, path: 'b.md' });
        const second = call('second search', 'search_md_files', { folder, query: 'word 2999' });
        Promise.all([first, read, second]).then(([f, r, s]) => done({ order, first: f, read: r, second: s }));`, big, big);
      assert.deepEqual(r.read, { ok: '# B\n' });
      // The newer search replaced the older, which still answered, once; the
      // read did not wait for either.
      assert.deepEqual(r.first, { err: '搜索已被新的搜索取代' });
      assert.deepEqual(r.second, { ok: [{ path: 'n2999.md', line: 2, snippet: 'word 2999' }] });
      assert.deepEqual(r.order, ['read', 'first search', 'second search']);
    } finally {
      await app.invoke('set_open_folder', { folder: docs });
      rmSync(big, { recursive: true, force: true });
    }
  });

  test('the page never leaves its origin: no navigation, no new window, no zoom', async () => {
    await app.script(`location.href = 'file:///etc/hostname'`);
    await app.script(`window.open('https://example.com/', '_blank')`);
    await app.script(`const a = document.createElement('a'); a.href = 'https://example.com/';
      document.body.appendChild(a); a.click(); a.remove();`);
    const width = await app.script('return window.innerWidth');
    await typeKeys('ctrl+plus', 'ctrl+equal', 'ctrl+minus');
    await sleep(500);
    assert.equal(await app.script('return location.href'), 'vesk://app/index.html');
    assert.equal((await veskWindows()).length, 1);
    assert.equal(await app.script('return window.innerWidth'), width);
  });

  test('set_caption_color paints the title bar from COLORREF values', async () => {
    const g = await mainWindowGeometry();
    // 0x00BBGGRR: 0x00203040 is #403020.
    assert.deepEqual(await app.invoke('set_caption_color', { bg: 0x00203040, fg: 16777215 }), { ok: null });
    await waitFor(async () => (await pixelAt(g.X + 80, g.Y + 8)) === '#403020', { what: 'the caption colour' });
    await app.invoke('set_caption_color', { bg: 2829099, fg: 16777215 });
    await waitFor(async () => (await pixelAt(g.X + 80, g.Y + 8)) === '#2b2b2b', { what: 'the second colour' });
  });

  test('the startup file is taken once by the page, then null', async () => {
    // The page takes it at start and opens its folder.
    await waitFor(() => app.script(`return localStorage.getItem('vesk-last-folder')`).then((f) => f === docs),
      { what: 'the startup file folder to open' });
    assert.deepEqual(await app.invoke('take_startup_file'), { ok: null });
  });

  test('a second launch hands its .md arguments over and exits 0 without a window', async () => {
    await app.script(`window.__got = [];
      window.__VESK__.event.listen('open-md-file', (e) => window.__got.push(e.payload));`);
    // Both files in one folder: the page opens each as it arrives, and two
    // overlapping opens of different folders would race in the page.
    const b = join(docs, 'b.md');
    const c = join(docs, 'C.MD');
    assert.equal(await launchPlain([b, 'notes.txt', c]), 0);
    const got = await waitFor(async () => {
      const g = await app.script('return window.__got');
      return g.length === 2 && g;
    }, { what: 'open-md-file events' });
    assert.deepEqual(got, [b, c]);
    assert.equal((await veskWindows()).length, 1);
    // The last handed-over path is also pending for a page that asks later.
    assert.deepEqual(await app.invoke('take_startup_file'), { ok: c });
    assert.equal(await launchPlain([]), 0);
  });
});

test('local storage survives a restart', async () => {
  const profile = tempHome();
  try {
    let app = await startApp({ dataHome: profile.dir });
    await app.script(`localStorage.setItem('vesk-e2e-probe', 'kept')`);
    await app.close();
    app = await startApp({ dataHome: profile.dir });
    assert.equal(await app.script(`return localStorage.getItem('vesk-e2e-probe')`), 'kept');
    await app.close();
  } finally {
    profile.remove();
  }
});

test('the close guard asks only while the dirty flag is set', async () => {
  const app = await startApp({ dataHome: home.dir });
  try {
    // Dirty: the close is cancelled and the question is shown; keeping leaves everything.
    const doc = { folder: docs, path: 'a.md' };
    // A draft saved while the page still starts would be offered to it.
    await waitFor(() => app.script('return document.body.dataset.started !== undefined'), { what: 'the page to start' });
    await app.invoke('save_draft', { ...doc, content: 'unsaved', version: null });
    await app.invoke('set_dirty', { dirty: true, ...doc });
    const drafts = () => readdirSync(join(home.dir, 'state', 'vesk', 'drafts')).filter((f) => f.endsWith('.json'));
    assert.equal(drafts().length, 1);
    await requestClose();
    await waitFor(async () => (await veskWindows()).length === 2, { what: 'the close-guard dialog' });
    await answerCloseGuard('keep');
    await waitFor(async () => (await veskWindows()).length === 1, { what: 'the dialog to go' });
    await sleep(300);
    assert.equal(await appRunning(), true);
    assert.equal(drafts().length, 1, 'keeping keeps the draft');

    // Discarding ends the program, and the draft of the thrown-away edits goes with them.
    await requestClose();
    await waitFor(async () => (await veskWindows()).length === 2, { what: 'the close-guard dialog' });
    await answerCloseGuard('discard');
    await waitFor(async () => !(await appRunning()), { what: 'the program to end' });
    assert.deepEqual(drafts(), []);
  } finally {
    await app.close();
  }

  // Clean: the window closes at once.
  const clean = await startApp({ dataHome: home.dir });
  await clean.invoke('set_dirty', { dirty: false });
  await requestClose();
  await waitFor(async () => !(await appRunning()), { what: 'the program to end without a question' });
  await clean.close();
});

test('the page area never gets smaller than 940 × 620, whatever the window is resized to', async () => {
  const app = await startApp({ dataHome: home.dir });
  try {
    const area = () => app.script('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(await area(), [1200, 800]);  // the size it starts with is the page area's too
    const [main] = await veskWindows();
    await run('xdotool', ['windowsize', main, '300', '200']);
    await waitFor(async () => (await area())[0] < 1200, { what: 'the window to shrink' });
    await sleep(500);
    assert.deepEqual(await area(), [940, 620]);
  } finally {
    await app.close();
  }
});

describe('the open dialog leaves the main loop running', () => {
  const dialogWindows = () => windowsTitled(['打开文件', '选择文件夹']);
  // Starts plugin_dialog_open without waiting for it; its answer lands in window.__dialog.
  const openDialog = async (app) => {
    await app.script(`window.__dialog = 'waiting';
      window.__VESK__.invoke('plugin_dialog_open', { options: {} })
        .then((ok) => { window.__dialog = { ok }; }, (err) => { window.__dialog = { err }; });`);
    return waitFor(async () => (await dialogWindows())[0], { what: 'the open dialog' });
  };

  test('commands and a hand-off go on while it is open; cancelling answers null', async () => {
    const app = await startApp({ dataHome: home.dir });
    try {
      const dialog = await openDialog(app);
      assert.deepEqual(await app.invoke('take_startup_file'), { ok: null });
      await app.script(`window.__got = [];
        window.__VESK__.event.listen('open-md-file', (e) => window.__got.push(e.payload));`);
      const b = join(docs, 'b.md');
      assert.equal(await launchPlain([b]), 0);
      assert.deepEqual(await waitFor(async () => {
        const got = await app.script('return window.__got');
        return got.length === 1 && got;
      }, { what: 'the handed-over file' }), [b]);
      assert.equal(await app.script('return window.__dialog'), 'waiting');

      await run('xdotool', ['windowfocus', '--sync', dialog]);
      await run('xdotool', ['key', 'Escape']);
      await waitFor(async () => (await dialogWindows()).length === 0, { what: 'the dialog to close' });
      assert.deepEqual(await waitFor(() => app.script(
        `return window.__dialog !== 'waiting' && window.__dialog`), { what: 'the answer' }), { ok: null });
    } finally {
      await app.close();
    }
  });

  test('a close request while it is open is held back by the dialog, and works once it is answered', async () => {
    const app = await startApp({ dataHome: home.dir });
    try {
      await app.invoke('set_dirty', { dirty: false });
      const dialog = await openDialog(app);
      // The page's own close request goes the way of any close request; the
      // modal dialog holds it back, and nothing runs inside a loop of its own.
      await app.script('window.close()');
      await sleep(1500);
      assert.equal(await appRunning(), true);
      assert.deepEqual(await dialogWindows(), [dialog]);
      assert.equal(await app.script('return window.__dialog'), 'waiting');

      await run('xdotool', ['windowfocus', '--sync', dialog]);
      await run('xdotool', ['key', 'Escape']);
      assert.deepEqual(await waitFor(() => app.script(
        `return window.__dialog !== 'waiting' && window.__dialog`), { what: 'the answer' }), { ok: null });
      await app.script('window.close()').catch(() => {});  // the session ends with the window
      await waitFor(async () => !(await appRunning()), { what: 'the program to end' });
    } finally {
      await app.close();
    }
  });
});

describe('the bridge belongs to the page document alone', () => {
  test('a folder picture or another path of the origin shown as the document gets no bridge and no answer', async () => {
    // A home of its own: no draft left by the tests before is offered meanwhile.
    const own = tempHome();
    const app = await startApp({ dataHome: own.dir });
    try {
      writeFileSync(join(docs, 'x.svg'),
        '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>');
      const token = (await app.invoke('set_open_folder', { folder: docs })).ok;
      // What a script in that document could do: use the bridge, or post to the host directly.
      const probe = `const done = arguments[arguments.length - 1];
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vesk;
        const request = JSON.stringify({ cmd: 'read_md_file', args: { folder: arguments[0], path: 'a.md' } });
        const answer = handler ? handler.postMessage(request).then((a) => JSON.parse(a), (e) => String(e))
          : Promise.resolve('no handler');
        answer.then((a) => done({ href: location.href, bridge: typeof window.__VESK__, answer: a }));`;
      for (const path of [`/@folder/${token}/x.svg`, '/elsewhere.html']) {
        await app.driver.get(`vesk://app${path}`);
        assert.deepEqual(await app.asyncScript(probe, docs), {
          href: `vesk://app${path}`, bridge: 'undefined',
          answer: { err: 'commands are only answered for the Vesk page' },
        });
      }
      await app.driver.get('vesk://app/index.html');
      assert.deepEqual(await app.asyncScript(probe, docs),
        { href: 'vesk://app/index.html', bridge: 'object', answer: { ok: '# A\n' } });
    } finally {
      await app.close();
      own.remove();
    }
  });
});
