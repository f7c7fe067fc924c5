// The test bridge reaches the real dispatcher, answers and errors alike.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage } from './harness.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

test('the bridge reaches the real dispatcher', async () => {
  const { page, close } = await openPage(browser, server);
  const call = (cmd, args) => page.evaluate(([c, a]) => window.__VESK__.invoke(c, a).then(
    (ok) => ({ ok }), (err) => ({ err })), [cmd, args]);
  assert.deepEqual(await call('set_dirty', { dirty: true }), { ok: null });
  assert.deepEqual(await call('nope', {}), { err: 'Command nope not found' });
  assert.deepEqual(await call('set_dirty', { dirty: 'x' }),
    { err: 'invalid args `dirty` for command `set_dirty`: invalid type: string, expected a boolean' });
  await close();
});
