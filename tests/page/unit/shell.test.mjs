// Pure helpers of the page shell, run in Node straight from page/src.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// A small in-memory local storage, enough for the recent list.
const store = new Map();
globalThis.localStorage = {
  getItem: (k) => (store.has(k) ? store.get(k) : null),
  setItem: (k, v) => { store.set(k, String(v)); },
  removeItem: (k) => { store.delete(k); },
};

const { buildTree, parseRecent, loadRecent } = await import('../../../page/src/tree.js');
const { winish } = await import('../../../page/src/paths.js');
const { hexToColorRef } = await import('../../../page/src/settings.js');

test('hexToColorRef swaps #rrggbb into 0x00BBGGRR', () => {
  const cases = [
    ['#123456', 0x563412],
    ['123456', 0x563412],
    ['#ABCDEF', 0xefcdab],
    ['  #abcdef\n', 0xefcdab],
    // the four skins' caption colours
    ['#ffffff', 16777215], ['#2a2823', 2304042], ['#2b3440', 4207659],
    ['#28332f', 3093288], ['#232220', 2105891], ['#e9e4d9', 14279913],
    ['#000000', 0],
    ['#fff', null], ['rgb(1, 2, 3)', null], ['', null], ['#1234567', null],
    ['##123456', null], ['#12345g', null], [undefined, null], [null, null],
  ];
  for (const [text, want] of cases) assert.equal(hexToColorRef(text), want, `hexToColorRef(${JSON.stringify(text)})`);
});

test('winish shows slashes as backslashes and nothing as the empty text', () => {
  assert.equal(winish('a/b/c.md'), 'a\\b\\c.md');
  assert.equal(winish('D:\\Notes'), 'D:\\Notes');
  assert.equal(winish(undefined), '');
  assert.equal(winish(null), '');
  assert.equal(winish(0), '0');
});

test('buildTree nests folders and keeps files per folder', () => {
  const root = buildTree(['b.md', 'a/x.md', 'a/c/y.md', 'a/c/z.md', '笔记/一.md']);
  assert.deepEqual(root.files, ['b.md']);
  assert.deepEqual([...root.dirs.keys()], ['a', '笔记']);
  const a = root.dirs.get('a');
  assert.deepEqual(a.files, ['x.md']);
  assert.deepEqual(a.dirs.get('c').files, ['y.md', 'z.md']);
  assert.equal(a.dirs.get('c').dirs.size, 0);
  assert.deepEqual(root.dirs.get('笔记').files, ['一.md']);
  assert.deepEqual(buildTree([]).files, []);
});

test('buildTree takes folder names that clash with object members', () => {
  const root = buildTree(['__proto__/a.md', 'constructor/b.md', 'toString.md']);
  assert.deepEqual(root.dirs.get('__proto__').files, ['a.md']);
  assert.deepEqual(root.dirs.get('constructor').files, ['b.md']);
  assert.deepEqual(root.files, ['toString.md']);
});

test('the stored recent list keeps only complete entries', () => {
  const good = { folder: '/n', path: 'a.md' };
  const cases = [
    [null, []],
    ['[]', []],
    ['{"folder":"/n","path":"a.md"}', []],
    ['"text"', []],
    ['not json', []],
    ['', []],
    [JSON.stringify([good]), [good]],
    [JSON.stringify([null, 3, 'x', {}, { folder: '', path: 'a.md' }, { folder: '/n', path: '' },
      { folder: '/n' }, { folder: 5, path: 'a.md' }, { ...good, extra: 1 }]), [good]],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseRecent(text), want, `parseRecent(${JSON.stringify(text)})`);

  store.set('vesk-recent', JSON.stringify([good, { folder: 'D:\\Notes', path: 'a/b.md' }]));
  assert.deepEqual(loadRecent(), [good, { folder: 'D:\\Notes', path: 'a/b.md' }]);
  store.delete('vesk-recent');
  assert.deepEqual(loadRecent(), []);
});
