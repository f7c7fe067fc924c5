// What the preview lets reach the network: web pictures by the setting, and
// the host a web link really opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';

const store = new Map();
globalThis.localStorage = {
  getItem: (k) => (store.has(k) ? store.get(k) : null),
  setItem: (k, v) => { store.set(k, String(v)); },
  removeItem: (k) => { store.delete(k); },
};

const { isLocalHost, webPictureAllowed, webPictureSetting, setWebPictureSetting, linkTarget, WEB_PICTURES_KEY } =
  await import('../../../page/src/remote.js');
const { createRenderer } = await import('../../../page/src/render.js');

test('local hosts: loopback, private, link-local and names of the local network', () => {
  const cases = [
    ['localhost', true], ['LOCALHOST.', true], ['x.localhost', true], ['printer.local', true], ['router', true],
    ['127.0.0.1', true], ['127.8.9.10', true], ['0.0.0.0', true], ['10.1.2.3', true], ['172.16.0.1', true],
    ['172.31.255.255', true], ['172.32.0.1', false], ['192.168.1.1', true], ['169.254.169.254', true],
    ['100.64.0.1', true], ['224.0.0.1', true], ['8.8.8.8', false], ['[::1]', true], ['[::]', true],
    ['[fe80::1]', true], ['[fd00::1]', true], ['[::ffff:7f00:1]', true], ['[::ffff:808:808]', false],
    ['[2001:db8::1]', false], ['example.com', false], ['xn--exmple-4nf.com', false], ['nas.home.arpa', true], ['', true],
  ];
  for (const [host, want] of cases) assert.equal(isLocalHost(host), want, host);
});

test('web pictures by the setting; the one-click choice shows them all', () => {
  const cases = [
    // src, https (default), all, none
    ['https://example.com/a.png', true, true, false],
    ['http://example.com/a.png', false, true, false],
    ['HTTPS://Example.com/a.png', true, true, false],
    ['https://127.0.0.1/a.png', false, true, false],
    ['https://2130706433/a.png', false, true, false],  // 127.0.0.1 written as a number
    ['https://0x7f.1/a.png', false, true, false],
    ['https://[::1]/a.png', false, true, false],
    ['https://192.168.0.1/a.png', false, true, false],
    ['https://bank.example@10.0.0.1/a.png', false, true, false],
    ['https://localhost:8080/a.png', false, true, false],
    ['https://', false, false, false],
    ['data:image/png;base64,AA==', true, true, true],
    ['img/a.png', true, true, true],
  ];
  for (const [src, https, all, none] of cases) {
    assert.deepEqual(['https', 'all', 'none'].map((s) => webPictureAllowed(src, s, false)), [https, all, none], src);
    assert.equal(webPictureAllowed(src, 'none', true), src !== 'https://', src);
  }
  assert.equal(webPictureSetting(), 'https');
  setWebPictureSetting('none');
  assert.equal(webPictureSetting(), 'none');
  store.set(WEB_PICTURES_KEY, 'bogus');
  assert.equal(webPictureSetting(), 'https');
  store.delete(WEB_PICTURES_KEY);
});

test('the renderer keeps a blocked picture\'s address aside, unloaded', () => {
  const md = createRenderer(markdownit);
  const html = md.render('![a](http://example.com/a.png) ![b](https://example.com/b.png) ![c](https://127.0.0.1/c.png)', {});
  assert.match(html, /<img alt="a" data-web-src="http:\/\/example.com\/a.png" class="web-blocked">/);
  assert.match(html, /<img src="https:\/\/example.com\/b.png" alt="b">/);
  assert.match(html, /<img alt="c" data-web-src="https:\/\/127.0.0.1\/c.png" class="web-blocked">/);
});

test('a web link\'s real host: user-info taken off, look-alike names in punycode', () => {
  const cases = [
    ['https://example.com/a', { url: 'https://example.com/a', host: 'example.com', userInfo: '', shownAs: '' }],
    ['http://bank.example@127.0.0.1/x', { url: 'http://127.0.0.1/x', host: '127.0.0.1', userInfo: 'bank.example', shownAs: '' }],
    ['https://user:secret@example.com/', { url: 'https://example.com/', host: 'example.com', userInfo: 'user:…', shownAs: '' }],
    ['https://ex\u0430mple.com/', { url: 'https://xn--exmple-4nf.com/', host: 'xn--exmple-4nf.com', userInfo: '', shownAs: 'ex\u0430mple.com' }],
    ['https://EXAMPLE.com:8443/p?q#f', { url: 'https://example.com:8443/p?q#f', host: 'example.com', userInfo: '', shownAs: '' }],
    ['mailto:a@b.c', null],
    ['other.md', null],
  ];
  for (const [href, want] of cases) assert.deepEqual(linkTarget(href), want, href);
});
