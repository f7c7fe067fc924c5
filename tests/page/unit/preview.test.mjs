// Preview features without a browser: heading anchors, where local links and
// pictures point, fenced code and its colours, and the text rendered block
// by block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import { createRenderer, slugify, folderPathOf, documentLinkOf, loadHighlighter, renderBlocks } from '../../../page/src/render.js';
import { Text } from '@codemirror/state';
import { changeOf, parseAll, parseInSlices, reparse, sharedEnds, tokensOf } from '../../../page/src/preview-parse.js';
import { installRules } from '../../../page/src/md-rules.js';
import { mixedDoc } from '../../../bench/page/corpus.mjs';

const md = createRenderer(markdownit);
const ids = (html) => [...html.matchAll(/ id="([^"]*)"/g)].map((m) => m[1]);

test('heading anchors match what people write by hand; repeats are numbered', () => {
  const cases = [
    ['变量作用域', '变量作用域'],
    ['Hello World', 'hello-world'],
    ['  C++ 入门：基础篇（上）', 'c-入门基础篇上'],
    ["What's new in v2.0?", 'whats-new-in-v20'],
    ['snake_case & kebab-case', 'snake_case--kebab-case'],
    ['Ünïcödé Straße', 'ünïcödé-straße'],
    ['!!!', ''],
  ];
  for (const [text, slug] of cases) assert.equal(slugify(text), slug, text);

  const html = md.render('# Intro\n\n## 所有权\n\n## Intro\n\n### Intro\n\n## Hello **bold** `code`\n\n# ...\n');
  assert.deepEqual(ids(html), ['doc-intro', 'doc-所有权', 'doc-intro-1', 'doc-intro-2', 'doc-hello-bold-code']);
  assert.match(html, /<h1 data-line="10">…<\/h1>/); // nothing to name: no id
  // A new render starts counting again.
  assert.deepEqual(ids(md.render('# Intro')), ['doc-intro']);
});

test('local addresses resolve against the document folder; web, data and fragments do not', () => {
  const cases = [
    ['img/a.png', 'ch1/doc.md', 'ch1/img/a.png'],
    ['./img/../b.png', 'ch1/doc.md', 'ch1/b.png'],
    ['../shared/c.png', 'ch1/sub/doc.md', 'ch1/shared/c.png'],
    ['../../out.png', 'ch1/doc.md', '../out.png'], // kept, so the host refuses it
    ['/top.png', 'ch1/doc.md', 'top.png'],
    ['a%20b.png?x=1#y', 'doc.md', 'a b.png'],
    ['%E5%9B%BE.png', 'doc.md', '图.png'],
    ['https://example.com/a.png', 'doc.md', null],
    ['data:image/png;base64,AAAA', 'doc.md', null],
    ['//cdn.example.com/a.png', 'doc.md', null],
    ['file:///etc/passwd', 'doc.md', null],
    ['#part', 'doc.md', null],
    ['', 'doc.md', null],
  ];
  for (const [href, doc, expected] of cases) assert.equal(folderPathOf(href, doc), expected, `${href} from ${doc}`);

  const links = [
    ['ownership.md', 'ch1/intro.md', { path: 'ch1/ownership.md', fragment: '' }],
    ['../ch2/b.markdown#变量', 'ch1/intro.md', { path: 'ch2/b.markdown', fragment: '变量' }],
    ['B.MD#Part', 'a.md', { path: 'B.MD', fragment: 'Part' }],
    ['../outside.md', 'a.md', null],
    ['notes.txt', 'a.md', null],
    ['https://example.com/a.md', 'a.md', null],
    ['#only', 'a.md', null],
  ];
  for (const [href, doc, expected] of links) assert.deepEqual(documentLinkOf(href, doc), expected, href);
});

test('pictures go through the host route, or wait for it without a source', () => {
  const src = '![a](img/a.png) ![w](https://example.com/w.png) ![d](data:image/png;base64,AA==)';
  const routed = md.render(src, { docPath: 'ch/doc.md', imageRoute: '/@folder/7/' });
  assert.match(routed, /<img src="\/@folder\/7\/ch%2Fimg%2Fa.png" alt="a">/);
  assert.match(routed, /<img src="https:\/\/example.com\/w.png" alt="w">/);
  assert.match(routed, /<img src="data:image\/png;base64,AA==" alt="d">/);
  const waiting = md.render(src, { docPath: 'ch/doc.md', imageRoute: null });
  assert.match(waiting, /<img alt="a" data-folder-src="ch\/img\/a.png">/);
});

test('fenced code renders plain with its language; the highlighter colours it, unknown languages stay plain', async () => {
  const src = '```rust\nfn main() { let x = "s"; }\n```\n\n```klingon\nfn x\n```\n\n```\n<b>fn</b>\n```\n';
  await loadHighlighter();
  const html = md.render(src);
  assert.match(html, /<pre data-line="0"><code class="language-rust">fn main\(\) \{ let x = &quot;s&quot;; \}\n<\/code><\/pre>/);
  assert.match(html, /<pre data-line="4"><code class="language-klingon">fn x\n<\/code><\/pre>/);
  assert.match(html, /<pre data-line="8"><code>&lt;b&gt;fn&lt;\/b&gt;\n<\/code><\/pre>/);
  const { highlight } = await import('../../../page/src/code-highlight.js');
  const rust = highlight('fn main() { let x = "s"; }\n', 'rust');
  assert.match(rust, /^<span class="hl-keyword">fn<\/span>/);
  assert.match(rust, /<span class="hl-string">&quot;s&quot;<\/span>/);
  assert.equal(highlight('fn x', 'klingon'), null);
});

test('block by block the render is the whole render; keys leave out only the source lines', () => {
  const text = `${mixedDoc(600)}\n\n[ref]: https://example.org\n\nA [late reference][ref].\n\n- tight\n- list\n\n> quote\n> > nested\n`;
  const blocks = renderBlocks(md, text);
  assert.equal(blocks.map((b) => b.html).join(''), md.render(text));
  assert.ok(blocks.length > 60, `${blocks.length} blocks`);
  for (const b of blocks) {
    assert.equal(typeof b.line, 'number');
    assert.ok(!b.key.includes('data-line'), b.key);
  }
  // a line added at the top moves every block's lines, and no block's key
  const moved = renderBlocks(md, `新的一行\n\n${text}`);
  assert.deepEqual(moved.slice(1).map((b) => b.key), blocks.map((b) => b.key));
  assert.deepEqual(moved.slice(1).map((b) => b.line), blocks.map((b) => b.line + 2));
  assert.deepEqual(renderBlocks(md, ''), []);
});

// Texts whose blocks end only on a look further down: fences with blank
// lines, loose lists and their continuations, lazy quote lines, setext
// headings, tables after a paragraph, math, repeated headings.
const TRICKY = [
  '---', 'title: 笔记', '---', '# Intro', '', '段落一', '接着一行', 'Setext', '---', '',
  '```js', 'a', '', 'b', '```', '', '- one', '', '- two', '', '  more', '', 'text', '| a | b |', '|---|---|', '| 1 | 2 |', '',
  '> q', 'lazy', '', '## Intro', '', '$$', 'x^2', '$$', '', '1. x', '2. y', '', '    code', '', '## Intro', 'www.example.com *e*', '',
].join('\n');

// The blocks of a model against a parse of the whole text: same HTML (the
// source lines apart), same lines, and the same tokens with the same lines.
function assertWhole(renderer, model, text, what) {
  const whole = parseAll(renderer, text, {});
  assert.deepEqual(model.blocks.map((b) => b.key), whole.blocks.map((b) => b.key), what);
  assert.deepEqual(model.blocks.map((b) => b.line), whole.blocks.map((b) => b.line), what);
  const maps = (tokens) => tokens.map((t) => `${t.type}:${t.map ?? ''}`);
  assert.deepEqual(maps(model.blocks.flatMap(tokensOf)), maps(whole.tokens), what);
}

test('a text parsed a slice of lines at a time is the whole parse', () => {
  const ext = createRenderer(markdownit);
  installRules(ext);
  for (const text of [TRICKY.repeat(3), `${mixedDoc(900)}\n${TRICKY}`, '', '# 只有一行']) {
    // as a string, and as the editor's document
    for (const [lines, source] of [[1, text], [7, text], [40, text], [7, Text.of(text.split('\n'))]]) {
      const { model, step } = parseInSlices(ext, source, {});
      let steps = 0;
      while (!model.done) {
        step(lines);
        steps++;
      }
      assertWhole(ext, model, text, `${lines} lines a slice`);
      if (text.length > 5000) assert.ok(steps > 5, `${steps} steps`);
    }
  }
  // link definitions reach every block: such a text is parsed whole
  const refs = 'A [b][r].\n\n'.repeat(50) + '[r]: https://example.org\n';
  for (const source of [refs, Text.of(refs.split('\n'))]) {
    const { model, step } = parseInSlices(md, source, {});
    assert.equal(step(5).length, 50);
    assert.ok(model.done);
    assert.match(model.blocks[0].html, /href="https:\/\/example.org"/);
  }
});

test('an edit parses again only the blocks around it and gives the whole parse', () => {
  const ext = createRenderer(markdownit);
  installRules(ext);
  const doc = `${TRICKY}\n${mixedDoc(300)}\n${TRICKY}`;
  // [what, edit(text) → text, parsed again at most this many blocks or null: the whole text]
  const at = (needle, f) => (t) => { const i = t.indexOf(needle); return f(t.slice(0, i), t.slice(i)); };
  const cases = [
    ['a letter in a paragraph', at('接着一行', (a, b) => `${a}x${b}`), 6],
    ['a line break in a paragraph', at('接着一行', (a, b) => `${a}\n\n${b}`), 8],
    ['a fence opened', at('段落一', (a, b) => `${a}\`\`\`\n${b}`), null],
    ['a table row under a paragraph', at('text\n', (a, b) => `${a}x\n${b}`), 8],
    ['a heading like another, numbered through', at('段落一', (a, b) => `${a}## Intro\n\n${b}`), null],
    ['the front matter closed no more', (t) => t.replace('---\n# Intro', '-- \n# Intro'), null],
    ['a link definition', at('lazy', (a, b) => `${a}\n[x]: /y\n${b}`), 'whole'],
    ['the last line', (t) => `${t}\n尾`, 4],
    ['everything', () => '新的', null],
  ];
  for (const [what, edit, most] of cases) {
    const model = parseAll(ext, doc, {});
    const text = edit(doc);
    const u = reparse(ext, model, text);
    if (most === 'whole') {
      assert.equal(u, null, what);
      continue;
    }
    assert.ok(u, what);
    if (most !== null) assert.ok(u.added.length <= most && u.removed <= most, `${what}: ${u.removed} → ${u.added.length}`);
    assertWhole(ext, u.model, text, what);
  }
  // random edits one after the other, each against a parse of the whole text
  let seed = 7;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const bits = ['\n', '\n\n', '```\n', '- ', '# ', '> ', '|', 'x', '---\n', '    ', '$$\n', '## Intro\n', '1. ', '  ', '*'];
  let model = parseAll(ext, doc, {});
  for (let k = 0; k < 300; k++) {
    const t = model.text;
    const p = rand(t.length + 1);
    const text = rand(3) ? t.slice(0, p) + bits[rand(bits.length)] + t.slice(p) : t.slice(0, p) + t.slice(p + 1 + rand(30));
    const u = reparse(ext, model, text);
    model = u ? u.model : parseAll(ext, text, {});
    assertWhole(ext, model, text, `edit ${k}`);
  }
});

test("edits of the editor's document are found by its leaves and parsed by their lines alone", () => {
  const ext = createRenderer(markdownit);
  installRules(ext);
  const doc = `${TRICKY}\n${mixedDoc(300)}\n${TRICKY}`;
  const asText = (t) => Text.of(t.split('\n'));
  let seed = 11;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const bits = ['\n', '\n\n', '```\n', '- ', '# ', '> ', '|', 'x', '---\n', '    ', '$$\n', '## Intro\n', '1. ', '  ', '*', 'a\nb\n'.repeat(40)];
  let text = asText(doc);
  let model = parseAll(ext, text, {});
  // Opened before the editor came: a string, then the editor's document.
  const first = parseAll(ext, doc, {});
  assertWhole(ext, reparse(ext, first, asText(`${doc}x`)).model, `${doc}x`, 'string to document');
  for (let k = 0; k < 300; k++) {
    const before = text;
    const p = rand(text.length + 1);
    const edit = rand(3) ? { from: p, to: p, insert: bits[rand(bits.length)] } : { from: p, to: Math.min(text.length, p + 1 + rand(300)) };
    text = text.replace(edit.from, edit.to, asText(edit.insert ?? ''));
    const { prefix, suffix } = changeOf(model, text);
    const a = before.toString();
    const b = text.toString();
    const walk = sharedEnds(a, b);
    assert.equal(a.slice(0, prefix), b.slice(0, prefix), `edit ${k}: the start`);
    assert.equal(a.slice(a.length - suffix), b.slice(b.length - suffix), `edit ${k}: the end`);
    assert.equal(prefix + suffix, walk.prefix + walk.suffix, `edit ${k}: as much shared as a walk finds`);
    const u = reparse(ext, model, text);
    model = u ? u.model : parseAll(ext, text, {});
    assertWhole(ext, model, b, `edit ${k}`);
  }
});

test('two texts share the start and end that a character walk finds, across run boundaries', () => {
  const walk = (a, b) => {
    const max = Math.min(a.length, b.length);
    let p = 0;
    while (p < max && a[p] === b[p]) p++;
    let s = 0;
    while (s < max - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
    return { prefix: p, suffix: s };
  };
  const base = Array.from({ length: 9000 }, (_, i) => 'ab\n中'[i % 4]).join('');
  const cases = [['', ''], ['', base], [base, base], [base, `${base}x`], [`x${base}`, base], [base, base.slice(0, 4096) + base.slice(4097)]];
  // edits at and around the 2,048-character runs, from both ends
  for (const at of [0, 1, 2047, 2048, 2049, 4095, 4096, 6143, 8999]) {
    cases.push([base, `${base.slice(0, at)}Z${base.slice(at)}`]);
    cases.push([base, `${base.slice(0, at)}${base.slice(at + 1)}`]);
    cases.push([base, `${base.slice(0, base.length - at)}ZZ${base.slice(base.length - at)}`]);
  }
  // a repeated text: the common end must not overlap the common start
  cases.push(['aaaa'.repeat(2000), 'aaaa'.repeat(2001)]);
  for (const [a, b] of cases) assert.deepEqual(sharedEnds(a, b), walk(a, b), `${a.length} / ${b.length}`);
});
