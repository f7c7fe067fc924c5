// Pure logic of the page core: storage parsing, paths, counts, line breaks,
// the preview conversions and their inverse property, the echo ledger, the renderer's
// line annotation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import markdownit from 'markdown-it';
import { storageGet, storageSet, storageRemove, parseDocRef, errText } from '../../../page/src/state.js';
import { splitPath, folderOfDir, docDisplayPath } from '../../../page/src/paths.js';
import { countChars, countLines } from '../../../page/src/status.js';
import {
  anchorYForLine, anchorLineAtY,
  setScrollTop, consumeEcho, pendingEcho,
} from '../../../page/src/scrollsync.js';
import { createRenderer, isWebUrl } from '../../../page/src/render.js';

test('storage without localStorage: reads are absent, writes are dropped', () => {
  assert.equal(globalThis.localStorage, undefined);
  assert.equal(storageGet('vesk-mode'), null);
  assert.doesNotThrow(() => storageSet('vesk-mode', 'split'));
  assert.doesNotThrow(() => storageRemove('vesk-mode'));
});

test('storage that throws on every access counts as absent', () => {
  const bad = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('full'); }, removeItem() { throw new Error('x'); } };
  globalThis.localStorage = bad;
  try {
    assert.equal(storageGet('vesk-theme'), null);
    storageSet('vesk-theme', 'night');
    storageRemove('vesk-theme');
  } finally {
    delete globalThis.localStorage;
  }
});

test('last-document record: only {folder, path} with both non-empty', () => {
  const cases = [
    [null, null],
    ['D:\\Demo\\笔记\\草稿\\第一章.md', null], // older plain-path form
    ['not json {', null],
    ['"a string"', null],
    ['[1,2]', null],
    ['null', null],
    ['{"folder":"","path":"a.md"}', null],
    ['{"folder":"/x","path":""}', null],
    ['{"folder":"/x"}', null],
    ['{"folder":3,"path":"a.md"}', null],
    ['{"folder":"D:\\\\Demo\\\\笔记","path":"草稿/第一章.md","extra":1}', { folder: 'D:\\Demo\\笔记', path: '草稿/第一章.md' }],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseDocRef(text), want, String(text));
});

test('errText keeps host strings and reads thrown errors', () => {
  assert.equal(errText('文件不存在了：x'), '文件不存在了：x');
  assert.equal(errText(new TypeError('invoke is not a function')), 'invoke is not a function');
  assert.equal(errText(42), '42');
});

test('splitPath at the later of the two separators', () => {
  const cases = [
    ['D:\\Demo\\笔记\\a.md', { dir: 'D:\\Demo\\笔记', name: 'a.md' }],
    ['/home/u/notes/a.md', { dir: '/home/u/notes', name: 'a.md' }],
    ['D:\\Demo/sub\\b.md', { dir: 'D:\\Demo/sub', name: 'b.md' }],
    ['C:/x\\y/z.md', { dir: 'C:/x\\y', name: 'z.md' }],
    ['a.md', { dir: '', name: 'a.md' }],
    ['', { dir: '', name: '' }],
    ['/a.md', { dir: '', name: 'a.md' }],
    ['D:\\notes.md', { dir: 'D:', name: 'notes.md' }],
    ['D:\\dir\\', { dir: 'D:\\dir', name: '' }],
  ];
  for (const [full, want] of cases) assert.deepEqual(splitPath(full), want, full);
});

test('on Linux only "/" separates: a backslash is part of a name', () => {
  const cases = [
    ['/x/a\\b.md', { dir: '/x', name: 'a\\b.md' }],
    ['/home/u/notes/a.md', { dir: '/home/u/notes', name: 'a.md' }],
    ['a\\b.md', { dir: '', name: 'a\\b.md' }],
    ['/notes.md', { dir: '', name: 'notes.md' }],
  ];
  for (const [full, want] of cases) assert.deepEqual(splitPath(full, '/'), want, full);
});

test('the folder of a file: neither the filesystem root nor a drive root is a folder to open', () => {
  assert.equal(folderOfDir('D:'), '');          // "D:\\notes.md"
  assert.equal(folderOfDir('D:\\'), '');
  assert.equal(folderOfDir(''), '');            // "/notes.md", "\\notes.md" and "notes.md" alike
  assert.equal(folderOfDir('/home/u'), '/home/u');
  assert.equal(folderOfDir('D:\\Demo'), 'D:\\Demo');
});

test('counts: characters without whitespace in UTF-16 units, lines by line feeds', () => {
  const cases = [
    ['', 0, 0],
    ['   \n\t\n', 0, 3],
    ['abc', 3, 1],
    ['abc\n', 3, 2],
    ['中文 字数\u3000统计', 6, 1],            // ideographic space is whitespace
    ['a\u00a0b\u2028c\ufeffd\u2003e\v\f', 5, 1],
    ['😀x', 3, 1],                             // outside the BMP counts two
    ['a\r\nb', 2, 2],
  ];
  for (const [text, chars, lines] of cases) {
    assert.equal(countChars(text), chars, JSON.stringify(text));
    assert.equal(countLines(text), lines, JSON.stringify(text));
  }
});

test('display form of the open document with each platform separator', () => {
  const cases = [
    ['/', '/tmp/notes', 'sub/a.md', '/tmp/notes/sub/a.md'],
    ['/', '/', 'a.md', '/a.md'],
    ['/', '/x', 'a\\b.md', '/x/a\\b.md'],
    ['\\', '/home/u/notes', 'sub/a.md', '\\home\\u\\notes\\sub\\a.md'],
    ['\\', 'D:\\Demo', 'a.md', 'D:\\Demo\\a.md'],
    ['\\', 'D:\\', 'a.md', 'D:\\a.md'],
    ['/', '/tmp', null, null],
  ];
  for (const [sep, folder, file, want] of cases) assert.equal(docDisplayPath(folder, file, sep), want, `${sep} ${folder} ${file}`);
});

test('preview conversions: interpolation between blocks, ends, strict inverse', () => {
  const a = [{ line: 0, top: 32 }, { line: 2, top: 90 }, { line: 19, top: 400 }, { line: 26, top: 700 }];
  assert.equal(anchorYForLine([], 5), 0);
  assert.equal(anchorLineAtY([], 50), 0);
  assert.equal(anchorYForLine(a, -1), 32);
  assert.equal(anchorYForLine(a, 0), 32);
  assert.equal(anchorYForLine(a, 1), 61);
  assert.equal(anchorYForLine(a, 10.5), 90 + (8.5 / 17) * 310);
  assert.equal(anchorYForLine(a, 40), 700);      // past the last block: its top
  assert.equal(anchorLineAtY(a, 0), 0);
  assert.equal(anchorLineAtY(a, 61), 1);
  assert.equal(anchorLineAtY(a, 5000), 26);
  for (let top = 32; top <= 700; top += 7.3) {
    assert.ok(Math.abs(anchorYForLine(a, anchorLineAtY(a, top)) - top) < 1e-9);
  }
  for (let line = 0; line <= 26; line += 0.37) {
    assert.ok(Math.abs(anchorLineAtY(a, anchorYForLine(a, line)) - line) < 1e-9);
  }
  // two blocks on one top: the span is 0 and the earlier block's line is kept
  const same = [{ line: 0, top: 10 }, { line: 3, top: 10 }, { line: 5, top: 50 }];
  assert.equal(anchorLineAtY(same, 10), 0);
  assert.equal(anchorLineAtY(same, 30), 4);
});

test('echo ledger through the single scroll entry', () => {
  const pane = { scrollTop: 0, scrollHeight: 1000, clientHeight: 400 };
  setScrollTop(pane, 'preview', 250);
  assert.equal(pane.scrollTop, 250);
  assert.equal(pendingEcho('preview'), 250);
  assert.equal(consumeEcho('preview', 252), false);   // 2px away: the user's, entry stays
  assert.equal(pendingEcho('preview'), 250);
  assert.equal(consumeEcho('preview', 251), true);    // 1px away: the echo
  assert.equal(pendingEcho('preview'), null);
  assert.equal(consumeEcho('preview', 251), false);

  // clamped to the scroll range; negative and NaN mean 0
  setScrollTop(pane, 'preview', 5000);
  assert.equal(pane.scrollTop, 600);
  setScrollTop(pane, 'preview', NaN);
  assert.equal(pane.scrollTop, 0);
  assert.equal(pendingEcho('preview'), 0);
  assert.equal(consumeEcho('preview', 0), true);

  // already within a pixel of the target: nothing set, the entry is cleared
  pane.scrollTop = 100;
  setScrollTop(pane, 'edit', 400);
  assert.equal(pendingEcho('edit'), 400);
  pane.scrollTop = 100.5;
  setScrollTop(pane, 'edit', 101);
  assert.equal(pane.scrollTop, 100.5);
  assert.equal(pendingEcho('edit'), null);

  // a stage that does not overflow: target 0, nothing set, nothing pending
  const flat = { scrollTop: 0, scrollHeight: 300, clientHeight: 400 };
  setScrollTop(flat, 'preview', 120);
  assert.equal(flat.scrollTop, 0);
  assert.equal(pendingEcho('preview'), null);
});

test('renderer: data-line on every block opening and on both kinds of code block', () => {
  const md = createRenderer(markdownit);
  assert.equal(createRenderer(undefined), null);
  const src = [
    '# T', '', '> q1', '> q2', '', '- a', '  - b', '', '```js', 'x < 1', '<pre>', '```', '',
    '    indented', '', '| h |', '| - |', '| c |', '', 'para <br> https://example.com/x',
  ].join('\n');
  const html = md.render(src);
  assert.match(html, /^<h1 data-line="0" id="doc-t">T<\/h1>/);
  assert.match(html, /<blockquote data-line="2">\n<p data-line="2">q1/);
  assert.match(html, /<ul data-line="5">\n<li data-line="5">a\n<ul data-line="6">/);
  assert.match(html, /<pre data-line="8"><code class="language-js">x &lt; 1\n&lt;pre&gt;\n<\/code><\/pre>/);
  assert.match(html, /<pre data-line="13"><code>indented\n<\/code><\/pre>/);
  assert.match(html, /<div class="table-scroll" data-line="15"><table>\n<thead data-line="15">\n<tr data-line="15">/);
  assert.match(html, /<p data-line="19">para &lt;br&gt; <a href="https:\/\/example.com\/x">/);
  assert.doesNotMatch(html, /<\/\w+ data-line/);
  assert.doesNotMatch(html, /<a [^>]*data-line/);
});

test('renderer: a paragraph keeps its leading ideographic spaces, and only those; Latin quotes marked', () => {
  const md = createRenderer(markdownit);
  const cases = [
    ['\u3000\u3000正文', '<p data-line="0">\u3000\u3000正文</p>'],
    ['  正文', '<p data-line="0">正文</p>'],
    [' \u3000正文', '<p data-line="0">\u3000正文</p>'],
    ['\u3000 \u3000正文', '<p data-line="0">\u3000 \u3000正文</p>'],
    ['> \u3000\u3000引文', '<blockquote data-line="0">\n<p data-line="0">\u3000\u3000引文</p>\n</blockquote>'],
    ['- \u3000项', '<ul data-line="0">\n<li data-line="0">\u3000项</li>\n</ul>'],
    ['甲\n\n\u3000乙\n\u3000丙', '<p data-line="0">甲</p>\n<p data-line="2">\u3000乙\n\u3000丙</p>'],
    ['# \u3000标题', '<h1 data-line="0" id="doc-标题">标题</h1>'],
    ['他说“好”', '<p data-line="0">他说“好”</p>'],
    ['He said "hi"', '<p lang="en" data-line="0">He said “hi”</p>'],
  ];
  for (const [src, want] of cases) assert.equal(md.render(src).trim(), want, JSON.stringify(src));
});

test('web addresses for the system browser: http and https in any case', () => {
  for (const [href, want] of [['https://a.b', true], ['HTTP://A.B', true], ['Https://x', true],
    ['#top', false], ['other.md', false], ['mailto:a@b.c', false], ['javascript:alert(1)', false],
    ['ftp://x', false], [' https://x', false], ['http:/x', false]]) {
    assert.equal(isWebUrl(href), want, href);
  }
});

test('character count agrees with the script whitespace class on every BMP code unit', () => {
  let all = '';
  for (let c = 0; c < 0x10000; c++) all += String.fromCharCode(c);
  assert.equal(countChars(all), all.replace(/\s/g, '').length);
});

test('a file\'s form: the first line break decides, the mark is kept apart', async () => {
  const { fileForm } = await import('../../../page/src/session.js');
  const cases = [
    ['a\r\nb\r\n', { text: 'a\nb\n', eol: '\r\n', bom: false }],
    ['\uFEFFa\nb', { text: 'a\nb', eol: '\n', bom: true }],
    ['\uFEFF# T\r\n\r\nx', { text: '# T\n\nx', eol: '\r\n', bom: true }],
    ['a\rb\rc', { text: 'a\nb\nc', eol: '\r', bom: false }],
    ['a\r\nb\nc', { text: 'a\nb\nc', eol: '\r\n', bom: false }],   // mixed: the first decides
    ['one line', { text: 'one line', eol: '\n', bom: false }],
    ['', { text: '', eol: '\n', bom: false }],
    ['x\uFEFF', { text: 'x\uFEFF', eol: '\n', bom: false }],       // only a leading mark is one
  ];
  for (const [content, want] of cases) assert.deepEqual(fileForm(content), want, JSON.stringify(content));
});
