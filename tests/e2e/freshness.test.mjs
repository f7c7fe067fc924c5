// Other programs change the open folder while Vesk runs: the document reloads
// or asks, a save never clobbers a newer file without the user's word, a
// deleted document is announced, new files show in the tree, and a draft
// survives SIGKILL.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { VESK, appRunning, editorEdit, editorText, sleep, startApp, tempHome, typeKeys, waitFor } from './harness.mjs';

const run = promisify(execFile);

let home, docs;
before(() => {
  home = tempHome();
  docs = mkdtempSync(join(tmpdir(), 'vesk-e2e-fresh-'));
  writeFileSync(join(docs, 'a.md'), '# A\n\nfirst\n');
  mkdirSync(join(docs, 'sub'));
  writeFileSync(join(docs, 'sub', 'b.md'), 'b\n');
});
after(() => { home.remove(); rmSync(docs, { recursive: true, force: true }); });

const disk = (name = 'a.md') => readFileSync(join(docs, name), 'utf8');
const editorValue = editorText;
const isDirty = (app) => app.script(`return !!document.querySelector('.is-dirty')`);
const notice = (app) => app.script(`const n = document.getElementById('disk-notice');
  return n && !n.hidden ? { kind: n.dataset.kind, text: n.querySelector('.notice-text').textContent } : null`);
const clickNotice = (app, act) => app.script(`document.querySelector('#disk-notice [data-act="${act}"]').click()`);

async function typeAtEnd(app, text) {
  await waitFor(() => editorEdit(app, text), { what: 'the editor' });
  await waitFor(() => isDirty(app), { what: 'the unsaved mark' });
}

/** Waits for the web view's own dialog, answers it, and gives its text. */
async function answerDialog(app, accept, timeout = 10000) {
  const dialog = await waitFor(async () => {
    try { return await app.driver.switchTo().alert(); } catch { return null; }
  }, { timeout, what: 'a dialog' });
  const text = await dialog.getText();
  if (accept) await dialog.accept(); else await dialog.dismiss();
  return text;
}

describe('the open document changed by another program', () => {
  let app;
  before(async () => {
    app = await startApp({ dataHome: home.dir, args: [join(docs, 'a.md')] });
    await app.script(`document.querySelector('#mode-split-btn').click()`);
    await waitFor(async () => (await editorValue(app)) === '# A\n\nfirst\n', { what: 'a.md in the editor' });
  });
  after(async () => { await app?.close(); });

  test('with nothing unsaved it reloads in place with a note', async () => {
    writeFileSync(join(docs, 'a.md'), '# A\n\nfirst\nfrom git pull\n');
    await waitFor(async () => (await editorValue(app)) === '# A\n\nfirst\nfrom git pull\n', { what: 'the reload' });
    assert.match(await app.script(`return document.getElementById('st-note')?.textContent ?? ''`), /重新载入/);
    assert.match(await app.script(`return document.getElementById('preview-body').textContent`), /from git pull/);
    assert.equal(await isDirty(app), false);
  });

  test('with unsaved edits a notice asks; keeping them, then saving asks before overwriting', async () => {
    await typeAtEnd(app, 'mine');
    writeFileSync(join(docs, 'a.md'), 'theirs 1\n');
    await waitFor(async () => (await notice(app))?.kind === 'changed', { what: 'the notice bar' });
    assert.match((await notice(app)).text, /别的程序修改/);
    await clickNotice(app, 'keep');
    assert.equal(await notice(app), null);
    assert.match(await editorValue(app), /mine$/);

    await typeKeys('ctrl+s');
    assert.match(await answerDialog(app, false), /覆盖/);  // cancel: keep editing
    await sleep(300);
    assert.equal(disk(), 'theirs 1\n');
    assert.equal(await isDirty(app), true);

    await typeKeys('ctrl+s');
    await answerDialog(app, true);  // overwrite
    await waitFor(() => disk().endsWith('mine'), { what: 'the overwrite' });
    await waitFor(async () => !(await isDirty(app)), { what: 'clean after the save' });
    await sleep(600);
    assert.equal(await notice(app), null, 'our own save raises no notice');
  });

  test('loading the disk version discards the edits after the usual question', async () => {
    await typeAtEnd(app, ' more');
    writeFileSync(join(docs, 'a.md'), 'theirs 2\n');
    await waitFor(async () => (await notice(app))?.kind === 'changed', { what: 'the notice bar' });
    // The click opens the discard question, which blocks the script that clicked.
    app.script(`setTimeout(() => document.querySelector('#disk-notice [data-act="load"]').click(), 0)`);
    assert.match(await answerDialog(app, true), /丢弃/);
    await waitFor(async () => (await editorValue(app)) === 'theirs 2\n', { what: 'the disk version' });
    assert.equal(await isDirty(app), false);
    assert.equal(await notice(app), null);
  });

  test('a save without a conflict goes through unasked', async () => {
    await typeAtEnd(app, 'ok');
    await typeKeys('ctrl+s');
    await waitFor(() => disk() === 'theirs 2\nok', { what: 'the save' });
  });

  test('a new file in a subfolder appears in the tree; the active row stays', async () => {
    mkdirSync(join(docs, 'sub', 'deeper'));
    writeFileSync(join(docs, 'sub', 'deeper', 'new.md'), 'new\n');
    // The new folder's row appears closed (rows of closed folders are not drawn); opened, it shows the file.
    await waitFor(() => app.script(`return !!document.querySelector('.tree-folder[data-dir="sub/deeper"]')`),
      { timeout: 4000, what: 'the new folder row' });
    await app.script(`document.querySelector('.tree-folder[data-dir="sub/deeper"]').click()`);
    await waitFor(() => app.script(`return !!document.querySelector('.tree-file[data-path="sub/deeper/new.md"]')`),
      { timeout: 4000, what: 'the new row' });
    assert.equal(await app.script(`return document.querySelector('.tree-file.active')?.dataset.path`), 'a.md');
    unlinkSync(join(docs, 'sub', 'b.md'));
    await waitFor(async () => !(await app.script(`return !!document.querySelector('.tree-file[data-path="sub/b.md"]')`)),
      { timeout: 4000, what: 'the removed row to go' });
  });

  test('deleted on disk: the notice says so, and saving does not create it again', async () => {
    unlinkSync(join(docs, 'a.md'));
    await waitFor(async () => (await notice(app))?.kind === 'deleted', { what: 'the deleted notice' });
    assert.match((await notice(app)).text, /删除/);
    await typeAtEnd(app, ' after');
    await typeKeys('ctrl+s');
    assert.match(await answerDialog(app, true), /^保存失败：文件不存在了/);
    assert.equal(existsSync(join(docs, 'a.md')), false);
  });
});

describe('a draft survives SIGKILL', () => {
  const text = '# Draft\n\n没保存的 text\twith a tab, two  spaces \n\n\nlast line';
  let own;  // a profile of its own: the tests above leave a draft behind
  before(() => { own = tempHome(); writeFileSync(join(docs, 'd.md'), 'saved\n'); });
  after(() => own.remove());

  test('the next start offers it and restores the exact text', async () => {
    let app = await startApp({ dataHome: own.dir, args: [join(docs, 'd.md')] });
    try {
      await waitFor(async () => (await editorValue(app)) === 'saved\n', { what: 'd.md' });
      await app.script(`document.querySelector('#mode-edit-btn').click();`);
      // One edit: the key path cannot type tabs and line feeds exactly.
      await waitFor(() => editorEdit(app, text, { replace: true }), { what: 'the editor' });
      const drafts = join(own.dir, 'state', 'vesk', 'drafts');
      await waitFor(() => existsSync(drafts) && readdirSync(drafts).some((f) => f.endsWith('.json')),
        { what: 'the draft file' });
      const { stdout } = await run('pgrep', ['-f', `^${VESK} --automation`]);
      for (const pid of stdout.split('\n').filter(Boolean)) process.kill(Number(pid), 'SIGKILL');
      await waitFor(async () => !(await appRunning()), { what: 'vesk to die' });
    } finally {
      await app.close();
    }
    writeFileSync(join(docs, 'd.md'), 'changed since\n');

    // The offer may come before the page reports itself loaded: leave it for us.
    app = await startApp({ dataHome: own.dir, capabilities: { unhandledPromptBehavior: 'ignore' }, waitLoad: false });
    try {
      const offer = await answerDialog(app, true, 40000);  // a whole start-up on a busy machine
      assert.match(offer, /d\.md/);
      assert.match(offer, /又被修改过/);
      await waitFor(async () => (await editorValue(app)) === text, { what: 'the restored text' });
      // The mark follows an edit a frame or two later.
      await waitFor(() => isDirty(app), { what: 'the restored text shown unsaved' });
      assert.equal(await app.script(`return document.getElementById('current-file').textContent`), 'd.md');
      assert.equal(disk('d.md'), 'changed since\n', 'restoring writes nothing to the document');
    } finally {
      await app.close();
    }
  });
});
