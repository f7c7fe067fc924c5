// Versions, checked saves, drafts and watch events through vesk-cmd, the
// way the page's bridge reaches them.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { VeskCmd, tempTree } from './harness.mjs';

const tree = tempTree({ 'a.md': 'one', 'sub/b.md': 'B' });
const cmd = new VeskCmd();
const alive = setInterval(() => {}, 1000);  // VeskCmd's pipes do not hold the runner open
after(() => { clearInterval(alive); cmd.close(); tree.remove(); });
const doc = { folder: tree.dir, path: 'a.md' };

test('the version follows the bytes; a stale expect leaves the file untouched', async () => {
  const v1 = (await cmd.call('md_file_version', doc)).ok;
  assert.equal((await cmd.call('md_file_version', doc)).ok, v1);
  const saved = await cmd.call('write_md_file', { ...doc, content: 'two', expect: v1 });
  const v2 = (await cmd.call('md_file_version', doc)).ok;
  assert.notEqual(v2, v1);
  assert.deepEqual(saved, { ok: v2 });
  writeFileSync(join(tree.dir, 'a.md'), 'theirs');
  assert.deepEqual(await cmd.call('write_md_file', { ...doc, content: 'mine', expect: v2 }),
    { err: '文件已被别的程序修改：a.md' });
  assert.equal(readFileSync(join(tree.dir, 'a.md'), 'utf8'), 'theirs');
  assert.deepEqual(await cmd.call('md_file_version', { ...doc, path: '../x.md' }),
    await cmd.call('read_md_file', { ...doc, path: '../x.md' }));
});

test('drafts round-trip with private modes', async () => {
  const content = '草稿\r\n第二行 ';
  assert.deepEqual(await cmd.call('save_draft', { ...doc, content, version: 'v9' }), { ok: null });
  const { ok: drafts } = await cmd.call('take_drafts');
  assert.equal(drafts.length, 1);
  // With the document's version now, which the page weighs against the draft's.
  const current = (await cmd.call('md_file_version', doc)).ok;
  assert.deepEqual({ ...drafts[0], savedAt: 0 }, { ...doc, content, version: 'v9', savedAt: 0, current });
  const dir = join(cmd.stateHome, 'vesk', 'drafts');
  assert.equal(statSync(dir).mode & 0o777, 0o700);
  for (const f of readdirSync(dir)) assert.equal(statSync(join(dir, f)).mode & 0o777, 0o600);
  await cmd.call('drop_draft', doc);
  assert.deepEqual(await cmd.call('take_drafts'), { ok: [] });
});

test('watch events come out as lines between the answers', async () => {
  const events = [];
  cmd.onEvent = (event, payload) => events.push({ event, payload });
  const { ok: start } = await cmd.call('watch_md_file', doc);
  assert.equal(start, (await cmd.call('md_file_version', doc)).ok);
  assert.deepEqual(await cmd.call('watch_folder', { folder: tree.dir }), { ok: true });
  writeFileSync(join(tree.dir, 'a.md'), 'changed outside');
  writeFileSync(join(tree.dir, 'sub', 'new.md'), 'new');
  const until = Date.now() + 5000;
  while (events.length < 2 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  const version = (await cmd.call('md_file_version', doc)).ok;
  assert.deepEqual(events.sort((x, y) => x.event.localeCompare(y.event)), [
    { event: 'folder-changed', payload: { folder: tree.dir } },
    { event: 'md-file-changed', payload: { path: 'a.md', version } },
  ]);
});
