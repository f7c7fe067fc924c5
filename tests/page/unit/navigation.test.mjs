// Finding one's way without a browser: the quick-open ranking and the
// outline's tree of headings, from the renderer's own tokens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import { createRenderer } from '../../../page/src/render.js';
import { createRanker, match, prepare, queryChars, rankPaths, wordStart } from '../../../page/src/fuzzy.js';
import { headingsOf, headingsOfBlocks, treeOf, headingAt } from '../../../page/src/outline.js';
import { parseAll, reparse } from '../../../page/src/preview-parse.js';

const LISTING = [
  'notes/readme.md',
  'readme.md',
  'read/me.md',
  'archive/2024/read-me-later.md',
  'src/quick-open.md',
  'quick/open.md',
  'docs/QuickOpen.md',
  'qo.md',
  'a/b/c/quickopen-notes.md',
  '日记/读书笔记.md',
  '笔记/日记.md',
  '读书/笔/记.md',
  '工作/周报-2025.md',
  'Rust 入门.md',
];

test('quick-open ranking: a table of queries and the order they give', () => {
  const cases = [
    // The name beats the folders; among names, a shorter path first.
    ['readme', ['readme.md', 'notes/readme.md', 'archive/2024/read-me-later.md', 'read/me.md']],
    // Consecutive characters at the start of a name beat word starts spread out.
    ['qo', ['qo.md', 'docs/QuickOpen.md', 'src/quick-open.md', 'a/b/c/quickopen-notes.md', 'quick/open.md']],
    // Word starts (after "-", a capital) beat letters inside words.
    ['rml', ['archive/2024/read-me-later.md']],
    // The query whole and in one run beats it split at a word start.
    ['quickopen', ['docs/QuickOpen.md', 'a/b/c/quickopen-notes.md', 'src/quick-open.md', 'quick/open.md']],
    // A folder and a name together: only the path matches.
    ['rd/me', ['read/me.md']],
    // Case does not matter; spaces in the query carry no meaning.
    ['QUICK OPEN', ['docs/QuickOpen.md', 'a/b/c/quickopen-notes.md', 'src/quick-open.md', 'quick/open.md']],
    // Chinese by characters: in the name first, then across folders.
    ['笔记', ['日记/读书笔记.md', '读书/笔/记.md', '笔记/日记.md']],
    ['周报', ['工作/周报-2025.md']],
    ['rust入门', ['Rust 入门.md']],
    ['zzz', []],
  ];
  for (const [query, want] of cases) assert.deepEqual(rankPaths(LISTING, query), want, `query ${JSON.stringify(query)}`);
});

test('quick-open ranking: an empty query keeps the listing; typing on narrows; the best are kept with the count of all', () => {
  assert.deepEqual(rankPaths(LISTING, ''), LISTING);
  const paths = Array.from({ length: 1000 }, (_, i) => `dir${i % 7}/note${i}.md`);
  const r = createRanker(paths, { limit: 5 });
  const a = r.rank('n');
  assert.equal(a.total, 1000);
  assert.equal(a.best.length, 5);
  const count = (re) => paths.filter((p) => re.test(p)).length;
  const b = r.rank('note99');
  assert.equal(b.total, count(/n.*o.*t.*e.*9.*9/));
  // The name in one run, and the shortest path, first; equal scores in listing order.
  assert.deepEqual(b.best.slice(0, 3).map((i) => paths[i]), ['dir1/note99.md', 'dir3/note990.md', 'dir4/note991.md']);
  // Backspace: the wider query is ranked over the whole listing again.
  assert.equal(r.rank('note9').total, count(/n.*o.*t.*e.*9/));
  assert.equal(r.rank('').best, null);
});

test('quick-open ranking: typing on, Backspace and new queries keep the best exactly as a full ranking of each query', () => {
  // Paths of many lengths, cases, digits and scripts; the kept best are few,
  // so that most paths are passed over unscored.
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const chars = [...'abNoteDIR12-_./笔记日İß 𝒜'];
  const pick = () => chars[Math.floor(next() * chars.length)];
  const paths = Array.from({ length: 1500 }, () => `${Array.from({ length: 1 + Math.floor(next() * 24) }, pick).join('').replace(/^\/+/, '')}.md`);
  const items = paths.map(prepare);
  const full = (query) => {
    const q = queryChars(query);
    return items.map((it, i) => [match(it, q)?.score, i]).filter(([s]) => s !== undefined)
      .sort((x, y) => y[0] - x[0] || x[1] - y[1]).map(([, i]) => i);
  };
  for (const limit of [1, 4, 50]) {
    const r = createRanker(paths, { limit });
    let query = '';
    for (let step = 0; step < 300; step++) {
      const roll = next();
      query = roll < 0.6 ? query + pick() : roll < 0.85 ? query.slice(0, -1) : pick() + pick();
      const got = r.rank(query);
      if (queryChars(query).length === 0) continue;
      const want = full(query);
      assert.equal(got.total, want.length, `total of ${JSON.stringify(query)}`);
      assert.deepEqual(got.best, want.slice(0, limit), `best of ${JSON.stringify(query)}`);
    }
  }
});

test('quick-open ranking: the rows in view first, then more of the same query, as a full ranking has them', () => {
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const chars = [...'adinote1257/-笔记 '];
  const pick = () => chars[Math.floor(next() * chars.length)];
  const paths = Array.from({ length: 3000 }, () => `${Array.from({ length: 3 + Math.floor(next() * 30) }, pick).join('')}.md`);
  const items = paths.map(prepare);
  const r = createRanker(paths, { limit: 40 });
  // Typing, Backspace and asking for more (+) in turns.
  const steps = ['n', 'no', 'no+', 'not', 'd', 'di', 'd1', 'd', 'd1+', 'i1', 'i', 'i1+', 'd1n', 'n', 'd1n2', 'd1n2+', '笔记12',
    '笔记1', '笔记12+', 'e/', 'e/n+'];
  for (const step of steps) {
    const query = step.replace('+', '');
    const q = queryChars(query);
    const want = items.map((it, i) => [match(it, q)?.score, i]).filter(([s]) => s !== undefined)
      .sort((x, y) => y[0] - x[0] || x[1] - y[1]).map(([, i]) => i);
    const more = step.endsWith('+');
    const got = more ? r.rank(query) : r.rank(query, 7);
    assert.equal(got.total, want.length, query);
    assert.deepEqual(got.best.slice(0, more ? 40 : 7), want.slice(0, more ? 40 : 7), step);
  }
});

test('word starts: separators, capitals, digits and a change of script', () => {
  const s = 'a-bC9/读书x';
  assert.deepEqual([...s].map((_, i) => wordStart(s, i)), [true, false, true, true, true, false, true, false, true]);
});

test('outline: levels as a tree from the renderer tokens, inline markup left out', () => {
  const md = createRenderer(markdownit);
  const text = [
    '# 第一章 **开始**', '',
    'text', '',
    '### 跳过一级', '',
    '## `code` and [link](https://x.y)', '',
    '> # quoted headings are no anchors', '',
    'Setext', '======', '',
    '#### deep', '',
    '## ![pic](a.png) 图', '',
    '```', '# not a heading', '```', '',
    '#', '',
  ].join('\n');
  const tree = treeOf(headingsOf(md.parse(text, {})));
  assert.deepEqual(tree.map((h) => [h.level, h.depth, h.text, h.line, h.parent, h.kids]), [
    [1, 0, '第一章 开始', 0, -1, true],
    [3, 1, '跳过一级', 4, 0, false],
    [2, 1, 'code and link', 6, 0, false],
    [1, 0, 'Setext', 10, -1, true],
    [4, 1, 'deep', 13, 3, false],
    [2, 1, 'pic 图', 15, 3, false],
    [1, 0, '', 21, -1, false],
  ].map(([level, depth, t, line, parent, kids]) => [level, depth, t, line, parent, kids]));
});

test('outline: after each partial reparse the headings are those of the new text', () => {
  const md = createRenderer(markdownit);
  const lines = [];
  for (let i = 0; i < 40; i++) lines.push(`${'#'.repeat((i % 3) + 1)} 节 ${i} *强调*`, '', `正文 ${i}`, '');
  let text = lines.join('\n');
  let model = parseAll(md, text, {});
  headingsOfBlocks(model.blocks);
  const edits = [
    (t) => t.replace('节 20 *强调*', '节 20 *改过*'),   // a heading's text
    (t) => t.replace('正文 5', '正文 5\n\n# 新的一节'),  // a heading added, the rest shift down
    (t) => t.replace('## 节 31', '### 节 31'),         // a level changed
    (t) => t.replace('正文 2\n', '正文 2 又一行\n'),   // a paragraph, nothing else
    (t) => t.replace('# 新的一节', '# 新的一节 `code`'),
  ];
  for (const edit of edits) {
    text = edit(text);
    const u = reparse(md, model, text);
    assert.ok(u, 'a partial reparse');
    model = u.model;
    const want = text.split('\n').flatMap((l, line) => {
      const m = /^(#+) (.*)$/.exec(l);
      return m ? [{ level: m[1].length, text: m[2].replace(/[*`]/g, ''), line }] : [];
    });
    assert.deepEqual(headingsOfBlocks(model.blocks), want);
  }
});

test('outline: the heading that holds a line', () => {
  const items = [{ line: 3 }, { line: 10 }, { line: 40 }];
  const cases = [[0, -1], [2.99, -1], [3, 0], [9.5, 0], [10, 1], [39.999, 1], [40, 2], [1e6, 2]];
  for (const [line, want] of cases) assert.equal(headingAt(items, line), want, `line ${line}`);
  assert.equal(headingAt([], 5), -1);
});
