// Markdown extensions without a browser: math delimiters, task items and
// where their boxes sit in the source, footnotes, front matter, and the
// Markdown that none of them touch rendering as it did before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import spec from 'commonmark-spec';
import { createRenderer, renderBlocks } from '../../../page/src/render.js';
import { taskBoxAt, frontMatterPairs } from '../../../page/src/md-rules.js';
import { install } from '../../../page/src/md-extensions.js';

const md = createRenderer(markdownit, { extensions: install });
const inner = (src) => md.render(src).replace(/^<p data-line="0">|<\/p>\n$/g, '');

test('math delimiters', () => {
  const m = (tex) => `<span class="math">${tex}</span>`;
  const d = (tex) => `<span class="math math-display">${tex}</span>`;
  const cases = [
    ['$x^2$', m('x^2')],
    ['a $x$ b $y$', `a ${m('x')} b ${m('y')}`],
    ['$5 and $6', '$5 and $6'],
    ['costs $5, or $x$', `costs $5, or ${m('x')}`],
    ['$ x$', '$ x$'],
    ['$x $', '$x $'],
    ['$x$5', '$x$5'],
    ['\\$x$', '$x$'],
    ['\\$5 and \\$6', '$5 and $6'],
    ['$a\\$b$', m('a\\$b')],
    ['`$x$` and `a $ b`', '<code>$x$</code> and <code>a $ b</code>'],
    ['$`x`$', '$<code>x</code>$'],
    ['$6 and `$y$`', '$6 and <code>$y$</code>'],
    ['$$', '$$'],
    ['$$$', '$$$'],
    ['a $$\\sum_i$$ b', `a ${d('\\sum_i')} b`],
    ['$a <b$', m('a &lt;b')],
    ['$x\ny$', m('x\ny')],
    ['*$x$*', `<em>${m('x')}</em>`],
  ];
  for (const [src, html] of cases) assert.equal(inner(src), html, src);

  const blocks = [
    ['$$\na + b\n$$', '<div class="math math-display" data-line="0">a + b</div>\n'],
    ['$$ a + b $$', '<div class="math math-display" data-line="0">a + b</div>\n'],
    ['$$\\begin{x}\n1\\\\\n2\n\\end{x}$$', '<div class="math math-display" data-line="0">\\begin{x}\n1\\\\\n2\n\\end{x}</div>\n'],
    ['text\n$$\nx\n$$\nmore', '<p data-line="0">text</p>\n<div class="math math-display" data-line="1">x</div>\n<p data-line="4">more</p>\n'],
    // a blank line ends the search for the closing dollars
    ['$$\nx\n\ny$$', '<p data-line="0">$$\nx</p>\n<p data-line="3">y$$</p>\n'],
    ['```\n$x$\n```', '<pre data-line="0"><code>$x$\n</code></pre>\n'],
  ];
  for (const [src, html] of blocks) assert.equal(md.render(src), html, src);
});

test('task items: boxes, and the source character a click flips', () => {
  const html = md.render('- [ ] open\n- [x] done\n- [X] Done\n- [ ]\n- [] not\n- [y] not\n\n1. [ ] numbered\n\n> - [x] quoted\n\nnot [ ] an item');
  assert.equal((html.match(/class="task-box"/g) ?? []).length, 6);
  assert.equal((html.match(/class="task-box" type="checkbox" checked/g) ?? []).length, 3);
  assert.match(html, /<li data-line="4">\[\] not<\/li>/);
  assert.match(html, /<li data-line="5">\[y\] not<\/li>/);
  assert.match(html, /<li class="task-item" data-line="0"><input[^>]*>open<\/li>/);
  assert.match(html, /<p data-line="11">not \[ \] an item<\/p>/);

  const text = 'intro\n- [ ] a\n  * [x] b\n> 1. [ ] c\n- plain';
  const at = (line) => taskBoxAt(text, line);
  assert.deepEqual(at(1), { at: text.indexOf('[ ] a') + 1, checked: false });
  assert.deepEqual(at(2), { at: text.indexOf('[x] b') + 1, checked: true });
  assert.deepEqual(at(3), { at: text.indexOf('[ ] c') + 1, checked: false });
  assert.equal(at(0), null);
  assert.equal(at(4), null);
  assert.equal(at(9), null);
});

test('footnotes link both ways under the anchor prefix, in one block at the end', () => {
  const src = 'One[^a] two[^b] again[^a].\n\n[^a]: First.\n[^b]: Second\n    goes on.\n\nAfter.';
  const blocks = renderBlocks(md, src);
  const last = blocks.at(-1).html;
  assert.match(blocks[0].html, /<a href="#fn1" id="doc-fnref1">\[1\]<\/a>/);
  assert.match(blocks[0].html, /<a href="#fn1" id="doc-fnref1:1">\[1:1\]<\/a>/);
  assert.match(last, /^<section class="footnotes">/);
  assert.match(last, /<li id="doc-fn2" class="footnote-item">/);
  assert.match(last, /href="#fnref1:1" class="footnote-backref"/);
  // one element per block: the list pairs with its block
  assert.equal(blocks.length, 3);
  // the start of a long document, drawn first, has no list yet
  assert.equal(renderBlocks(md, src, { partial: true }).length, 2);
});

test('front matter: a muted key/value block, and the lines below keep their numbers', () => {
  const src = '---\ntitle: "Notes"\ntags:\n  - a\n  - b\nempty:\n---\n# Head\n\ntext';
  const html = md.render(src);
  assert.match(html, /^<dl class="front-matter" data-line="0"><dt>title<\/dt><dd>&quot;Notes&quot;<\/dd><dt>tags<\/dt><dd>- a\n- b<\/dd><dt>empty<\/dt><dd><\/dd><\/dl>/);
  assert.match(html, /<h1 data-line="7" id="doc-head">Head<\/h1>/);
  assert.match(html, /<p data-line="9">text<\/p>/);
  assert.deepEqual(frontMatterPairs('a: 1\nb: x: y\n# note\n'), [['a', '1'], ['b', 'x: y\n# note']]);
  // "---", "Title", "---" has no keys: a rule and a heading, as before
  assert.match(md.render('---\nTitle\n---\n'), /^<hr data-line="0">\n<h2 data-line="1"/);
  // only at the very top, and only when closed
  assert.match(md.render('text\n\n---\na: b\n---'), /<hr data-line="2">/);
  assert.match(md.render('---\na: b\n\nno end'), /^<hr data-line="0">/);
  assert.match(md.render('---\na: b\n...\nbody'), /^<dl class="front-matter" data-line="0"><dt>a<\/dt><dd>b<\/dd><\/dl>\n<p data-line="3">body<\/p>/);
});

test('Markdown without HTML or extension syntax renders as before: the CommonMark examples', () => {
  const plain = createRenderer(markdownit);
  let compared = 0;
  for (const ex of spec.tests) {
    // HTML is compared in the browser, with the sanitizer.
    if (/<|\$|\[\^|\[[ xX]\]/.test(ex.markdown)) continue;
    assert.equal(md.render(ex.markdown), plain.render(ex.markdown), `example ${ex.number}`);
    compared++;
  }
  assert.ok(compared > 500, `${compared} examples compared`);
});
