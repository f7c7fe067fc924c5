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

const { buildTree, flattenTree, parseRecent, loadRecent } = await import('../../../page/src/tree.js');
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

test('a listing held compactly gives back every path in its order and knows which it holds', async () => {
  const { Listing } = await import('../../../page/src/listing.js');
  // Folders that come back after others, names that contain one another,
  // an empty-looking name part, a dot name and names that clash with object members.
  const paths = ['b.md', 'a/x.md', 'a/c/y.md', 'a-b/q.md', 'a/c/z.md', 'a/xx.md', 'a/c/y.md.md', 'x//y.md',
    'z/__proto__.md', '__proto__/a.md', '笔记/一.md', '.hidden/ .md', 'a/x.mdx'];
  const listing = new Listing(paths);
  assert.equal(listing.size, paths.length);
  assert.deepEqual(listing.all(), paths);
  assert.equal(listing.all(), listing.all(), 'made once');
  for (const p of paths) assert.ok(listing.has(p), p);
  for (const p of ['x.md', 'a/c.md', 'a/c', 'a', 'a/x', 'a/c/y', 'md', 'a/c/y.md.m', 'c/y.md', '', 'a/', '/b.md',
    'a//x.md', 'b.md/', 'a/x.md/c/y.md', '__proto__', 'constructor/a.md']) {
    assert.equal(listing.has(p), false, p);
  }
  assert.deepEqual(listing.fileNames(listing.folderId('a')), ['x.md', 'xx.md', 'x.mdx']);
  assert.deepEqual(listing.subfolders(listing.folderId('a')).map((id) => listing.folderName(id)), ['c']);
  assert.deepEqual(new Listing([]).all(), []);
  assert.equal(new Listing([]).has('a.md'), false);
});

test('flattenTree lists open folders\' rows only, with their level and place among their siblings', () => {
  const root = buildTree(['b.md', 'a/x.md', 'a/c/y.md', 'a/c/z.md', 'd/w.md', '第10章.md', '第2章.md']);
  const rows = (open) => flattenTree(root, (p) => open.includes(p))
    .map((r) => `${r.kind} ${r.path} ${r.depth + 1}:${r.posinset}/${r.setsize}`);
  assert.deepEqual(rows([]), ['dir a 1:1/5', 'dir d 1:2/5', 'file 第2章.md 1:3/5', 'file 第10章.md 1:4/5', 'file b.md 1:5/5']);
  assert.deepEqual(rows(['a', 'a/c']), [
    'dir a 1:1/5', 'dir a/c 2:1/2', 'file a/c/y.md 3:1/2', 'file a/c/z.md 3:2/2', 'file a/x.md 2:2/2',
    'dir d 1:2/5', 'file 第2章.md 1:3/5', 'file 第10章.md 1:4/5', 'file b.md 1:5/5',
  ]);
  // A closed folder inside an open one hides its rows; one open below a closed one shows nothing.
  assert.deepEqual(rows(['a/c']).length, 5);
  assert.deepEqual(flattenTree(buildTree([]), () => true), []);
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

test('visibleText shows every character that would hide itself in a name', async () => {
  const { visibleText } = await import('../../../page/src/dom.js');
  const cases = [
    ['plain.md', 'plain.md'],
    ['笔记 2024.md', '笔记 2024.md'],
    ['x\u202Egnp.md', 'x[U+202E]gnp.md'],  // would read "xdm.png"
    ['a\nb.md', 'a[U+000A]b.md'],
    ['tab\there.md', 'tab[U+0009]here.md'],
    ['cr\r.md', 'cr[U+000D].md'],
    ['\u2066iso\u2069.md', '[U+2066]iso[U+2069].md'],
    ['lrm\u200E\u200F.md', 'lrm[U+200E][U+200F].md'],
    ['arabic\u061C.md', 'arabic[U+061C].md'],
    ['zero\u200Bwidth\uFEFF.md', 'zero[U+200B]width[U+FEFF].md'],
    ['soft\u00ADhyphen.md', 'soft[U+00AD]hyphen.md'],
    ['del\u007F\u0085.md', 'del[U+007F][U+0085].md'],
    ['line\u2028para\u2029.md', 'line[U+2028]para[U+2029].md'],
    ['filler\u3164.md', 'filler[U+3164].md'],
    ['tag\u{E0041}.md', 'tag[U+E0041].md'],
    // An emoji built with joiners stays whole; a joiner elsewhere is shown.
    ['family 👨\u200D👩\u200D👧.md', 'family 👨\u200D👩\u200D👧.md'],
    ['a\u200Db.md', 'a[U+200D]b.md'],
    ['עברית.md', 'עברית.md'],
    ['', ''],
  ];
  for (const [name, want] of cases) assert.equal(visibleText(name), want, JSON.stringify(name));
});
