import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, servePage } from './harness.mjs';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

test('the bridge reaches the real dispatcher', async () => {
  const { page, close } = await openPage(browser, server, { startupArgs: ['/tmp/x/a.md'] });
  assert.equal(await page.evaluate(() => window.__VESK__.invoke('take_startup_file')), '/tmp/x/a.md');
  assert.equal(await page.evaluate(() => window.__VESK__.invoke('take_startup_file')), null);
  assert.equal(await page.evaluate(() => window.__VESK__.invoke('nope').catch((e) => e)), 'Command nope not found');
  await close();
});
