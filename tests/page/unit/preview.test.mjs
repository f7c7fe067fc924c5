// Preview features without a browser: heading anchors, where local links and
// pictures point, fenced code and its colours, and the text rendered block
// by block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import { createRenderer, slugify, folderPathOf, documentLinkOf, loadHighlighter, renderBlocks, leadingPart } from '../../../page/src/render.js';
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

test('the start of a long text is cut only where a new top-level block must begin', () => {
  const para = (n) => Array.from({ length: n }, (_, i) => `段 ${i}`).join('\n\n');
  const cases = [
    // [text, minLines, the head's last lines or null]
    [`${para(3)}\n\n尾`, 3, '段 1\n\n'],
    ['短\n\n文', 10, null],
    // inside a fence the blank line and the margin line do not count
    [`a\n\n\`\`\`\nx\n\ny\n\`\`\`\n\nb\n\nc`, 3, '\`\`\`\n\n'],
    // a list item after a blank line may continue a loose list; indented lines continue an item
    ['a\n\n- one\n\n- two\n\n  more\n\nb\n\nc', 2, '  more\n\n'],
    // a quote or a lazy line is no cut; an ordered item neither
    ['a\n\n> q\n\n1. x\n\nb', 2, '1. x\n\n'],
  ];
  for (const [text, min, tail] of cases) {
    const head = leadingPart(text, min);
    if (tail === null) assert.equal(head, null, text);
    else {
      assert.ok(head?.endsWith(tail), `${JSON.stringify(text)} → ${JSON.stringify(head)}`);
      const whole = renderBlocks(md, text).map((b) => b.html);
      assert.deepEqual(renderBlocks(md, head).map((b) => b.html), whole.slice(0, renderBlocks(md, head).length));
    }
  }
  const long = mixedDoc(3000);
  const head = leadingPart(long, 400);
  assert.ok(head.split('\n').length > 400 && head.length < long.length / 3);
  const first = renderBlocks(md, head);
  assert.deepEqual(first.map((b) => b.html), renderBlocks(md, long).slice(0, first.length).map((b) => b.html));
});
