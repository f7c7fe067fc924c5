// Preview features without a browser: heading anchors, where local links and
// pictures point, fenced code highlighted once the chunk is loaded, and the
// text rendered block by block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import { createRenderer, slugify, folderPathOf, documentLinkOf, loadHighlighter, renderBlocks } from '../../../page/src/render.js';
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

test('fenced code is highlighted once the chunk is loaded; unknown languages stay plain', async () => {
  const src = '```rust\nfn main() { let x = "s"; }\n```\n\n```klingon\nfn x\n```\n\n```\n<b>fn</b>\n```\n';
  assert.doesNotMatch(md.render(src), /hl-/);
  await loadHighlighter();
  const html = md.render(src);
  assert.match(html, /<pre data-line="0"><code class="language-rust"><span class="hl-keyword">fn<\/span>/);
  assert.match(html, /<span class="hl-string">&quot;s&quot;<\/span>/);
  assert.match(html, /<pre data-line="4"><code class="language-klingon">fn x\n<\/code><\/pre>/);
  assert.match(html, /<pre data-line="8"><code>&lt;b&gt;fn&lt;\/b&gt;\n<\/code><\/pre>/);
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
