// Picture files dragged from another program onto the editor of the real
// window: a drag source of file addresses (tests/e2e/drag_source.py, as a
// file manager offers them) and xdotool's pointer. Screenshots go to
// $VESK_SHOTS (default: a temporary folder) for a look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { editorText, screenshot, sleep, startApp, tempHome, waitFor } from './harness.mjs';

const run = promisify(execFile);
const TEXT = '# 插图\n\n第一段。\n\n第二段。\n';

let home, root, docs, shots, inside, outside, notes;
before(() => {
  home = tempHome();
  root = mkdtempSync(join(tmpdir(), 'vesk-e2e-drop-'));
  docs = join(root, 'book');
  shots = process.env.VESK_SHOTS ?? join(root, 'shots');
  mkdirSync(join(docs, '图片'), { recursive: true });
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(docs, 'drop.md'), TEXT);
  inside = join(docs, '图片', 'in side.png');
  outside = join(root, 'outside.png');
  notes = join(root, 'notes.txt');
  for (const [file, colours, label] of [[inside, '#3a8a5a-#d0c040', 'inside'], [outside, '#d0603a-#3a60d0', 'outside']]) {
    execFileSync('convert', ['-size', '300x140', `gradient:${colours}`, '-fill', 'white', '-pointsize', '28',
      '-gravity', 'center', '-annotate', '0', label, file]);
  }
  writeFileSync(notes, 'not a picture\n');
});
after(() => { home.remove(); rmSync(root, { recursive: true, force: true }); });

// Where the page's point (0, 0) is on the screen: the pointer is put somewhere and the page says where it saw it.
async function pageOrigin(app) {
  await app.script(`window.__seen = null;
    window.addEventListener('mousemove', (e) => { window.__seen = { x: e.clientX, y: e.clientY }; }, { once: true });`);
  await run('xdotool', ['mousemove', '400', '300']);
  await sleep(50);
  await run('xdotool', ['mousemove', '401', '301']);
  const seen = await waitFor(() => app.script('return window.__seen'), { what: 'the pointer in the page' });
  return { x: 401 - seen.x, y: 301 - seen.y };
}

/** Drags `uris` from a small source window and lets go at screen point (x, y). */
async function dragTo(uris, x, y) {
  // Debian's own Python, which has the GTK bindings (python3-gi).
  const source = spawn('/usr/bin/python3', [join(import.meta.dirname, 'drag_source.py'), '1240', '900', ...uris],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, NO_AT_BRIDGE: '1' } });
  try {
    await new Promise((ok, fail) => {
      source.stdout.on('data', (d) => { if (String(d).includes('ready')) ok(); });
      source.on('exit', (code) => fail(new Error(`drag source ended (${code})`)));
    });
    await sleep(200);
    const x0 = 1310;
    const y0 = 930;
    await run('xdotool', ['mousemove', String(x0), String(y0), 'mousedown', '1']);
    // Past the drag threshold, then over to the target in steps: each step is a motion the view answers.
    for (let i = 1; i <= 12; i++) {
      await run('xdotool', ['mousemove', String(Math.round(x0 + ((x - x0) * i) / 12)), String(Math.round(y0 + ((y - y0) * i) / 12))]);
      await sleep(60);
    }
    await run('xdotool', ['mousemove', String(x + 1), String(y)]);
    await sleep(300);
    await run('xdotool', ['mouseup', '1']);
    await sleep(300);
  } finally {
    source.kill();
  }
}

describe('pictures dropped from another program', () => {
  let app;
  let origin;
  before(async () => {
    app = await startApp({ dataHome: home.dir, args: [join(docs, 'drop.md')] });
    await waitFor(async () => (await editorText(app)) === TEXT, { what: 'drop.md' });
    origin = await pageOrigin(app);
  });
  after(async () => { await app?.close(); });

  // The screen point just after the end of source line `line` (1-based).
  const afterLine = async (line) => {
    const p = await app.asyncScript(`const [line, done] = arguments;
      import('./editor-view.js').then(({ viewOf }) => {
        const view = viewOf(document.querySelector('#editor .cm-editor'));
        const box = view.coordsAtPos(view.state.doc.line(line).to);
        done({ x: box.right + 30, y: (box.top + box.bottom) / 2 });
      });`, line);
    return { x: Math.round(origin.x + p.x), y: Math.round(origin.y + p.y) };
  };
  const setText = (text) => app.asyncScript(`const [text, done] = arguments;
    import('./editor-view.js').then(({ viewOf }) => {
      const view = viewOf(document.querySelector('#editor .cm-editor'));
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      done(true);
    });`, text);
  const previewPicture = (alt) => waitFor(() => app.script(`const img = [...document.querySelectorAll('#preview-body img')]
      .find((i) => decodeURIComponent(i.getAttribute('src') ?? '').includes(arguments[0]));
    return img && img.complete && img.naturalWidth > 0 && img.naturalWidth;`, alt), { what: `the picture ${alt} in the preview` });

  test('a picture of the folder is linked where it is dropped, in edit mode', async () => {
    await app.script(`document.querySelector('.seg-btn[data-mode="edit"]').click()`);
    await sleep(300);
    const at = await afterLine(3);
    await dragTo([pathToFileURL(inside).href], at.x, at.y);
    const want = TEXT.replace('第一段。', '第一段。![](<图片/in side.png>)');
    const text = await waitFor(async () => {
      const t = await editorText(app);
      return t !== TEXT && t;
    }, { what: 'the link' });
    assert.equal(text, want);
    assert.equal(existsSync(join(docs, 'assets')), false, 'nothing copied');
    await sleep(300);
    await screenshot(join(shots, 'dropped-edit.png'));
    await app.script(`document.querySelector('.seg-btn[data-mode="split"]').click()`);
    assert.equal(await previewPicture('in side.png'), 300);
  });

  test('a picture from outside the folder is copied into assets/, in split mode', async () => {
    await setText(TEXT);
    await sleep(400);
    const at = await afterLine(5);
    await dragTo([pathToFileURL(outside).href], at.x, at.y);
    const text = await waitFor(async () => {
      const t = await editorText(app);
      return t !== TEXT && t;
    }, { what: 'the link' });
    const names = readdirSync(join(docs, 'assets'));
    assert.equal(names.length, 1);
    assert.match(names[0], /^drop-\d{8}-\d{6}\.png$/);
    assert.deepEqual(readFileSync(join(docs, 'assets', names[0])), readFileSync(outside));
    assert.equal(text, TEXT.replace('第二段。', `第二段。![](assets/${names[0]})`));
    assert.equal(await previewPicture(names[0]), 300);
    await sleep(300);
    await screenshot(join(shots, 'dropped-split.png'));
  });

  test('a file that is no picture gets the message and changes nothing; a web address stays text', async () => {
    await setText(TEXT);
    await sleep(400);
    const before = readdirSync(join(docs, 'assets'));
    const at = await afterLine(3);
    await dragTo([pathToFileURL(notes).href], at.x, at.y);
    const dialog = await waitFor(async () => {
      try { return await app.driver.switchTo().alert(); } catch { return null; }
    }, { what: 'the message' });
    assert.match(await dialog.getText(), /^只能插入 png、jpeg、gif、webp、avif、bmp 或 svg 图片：.*notes\.txt$/);
    await dialog.accept();
    assert.equal(await editorText(app), TEXT);
    assert.deepEqual(readdirSync(join(docs, 'assets')), before);
    // Not a local file: the drop is the web view's own, which puts the address in as text.
    await dragTo(['https://example.com/a.png'], at.x, at.y);
    await waitFor(async () => (await editorText(app)).includes('https://example.com/a.png'), { what: 'the address as text' });
  });
});
