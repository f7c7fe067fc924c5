// Document extensions in Chromium: the HTML a document carries (the
// allowlist, hostile input, CommonMark's HTML examples), task boxes that
// edit the source, footnote links, front matter under the split sync, math
// and diagrams drawn from their chunks.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { build } from 'esbuild';
import spec from 'commonmark-spec';
import { join } from 'node:path';
import { ROOT, launchBrowser, openPage, servePage, editorReady, editorText, replaceEditorText, tempTree } from './harness.mjs';
import { ALLOWED, openTags } from '../../page/src/doc-html.js';

let browser, server;
before(async () => { server = await servePage(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); server?.close(); });

async function start(opts = {}) {
  const o = await openPage(browser, server, opts);
  await editorReady(o.page);
  return o;
}

const frames = (page, n = 3) => page.evaluate((k) => new Promise((ok) => {
  const step = (i) => (i === 0 ? ok() : requestAnimationFrame(() => step(i - 1)));
  step(k);
}), n);

async function setText(page, text) {
  await replaceEditorText(page, text);
  await page.waitForTimeout(220);
  await frames(page);
}

// The sanitizer chunk comes once a document has HTML; the preview renders again then.
async function setHtmlText(page, text) {
  await setText(page, text);
  await page.waitForFunction(() => performance.getEntriesByType('resource').some((r) => r.name.endsWith('/md-extensions.js')));
  await page.waitForTimeout(50);
  await frames(page);
}

test('HTML of the allowlist renders; comments vanish; other tags read as text; ids and pictures stay inside', async () => {
  const { page, close } = await start();
  await setHtmlText(page, [
    '<!-- Old headings. Do not remove or links may break. -->',
    '',
    '<a id="old-name"></a>',
    '',
    'Press <kbd>Ctrl</kbd>+<kbd>S</kbd>, H<sub>2</sub>O, x<sup>2</sup>, <mark>m</mark> <ins>i</ins> <del>d</del> <u>u</u> <small>s</small> <abbr title="HyperText">HTML</abbr><br>next',
    '',
    'A <span class="caption" style="color:red" onclick="x()">“caption”</span> and <blink>blink</blink> and <font color=red>f</font>.',
    '',
    '<details>',
    '<summary>More</summary>',
    '',
    'Inside **bold**.',
    '',
    '</details>',
    '',
    '<div align="center"><img src="pic.png" alt="p" width="120" height="40%" title="t" onerror="x()"><img src="https://example.com/a.png" alt="web"></div>',
    '',
    '<p align="right">right</p>',
    '',
    '<table><tr><th align="left">h</th></tr><tr><td>c</td></tr></table>',
    '',
    'Link [to old](#old-name) and <a href="#old-name">there</a>, <a href="https://example.com/">web</a>, <a href="javascript:alert(1)">js</a>.',
  ].join('\n'));
  const r = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    const attrs = (sel) => [...b.querySelectorAll(sel)].map((e) => Object.fromEntries([...e.attributes].map((a) => [a.name, a.value])));
    return {
      text: b.textContent,
      comments: document.createTreeWalker(b, NodeFilter.SHOW_COMMENT).nextNode() !== null,
      tags: [...new Set([...b.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()))].sort(),
      anchors: attrs('a'),
      imgs: attrs('img'),
      span: attrs('span'),
      aligned: attrs('[align]').map((a) => a.align),
      abbr: attrs('abbr'),
      detailsOpen: b.querySelector('details')?.open,
      strongInDetails: b.querySelector('details strong')?.textContent,
    };
  });
  assert.equal(r.comments, false);
  assert.doesNotMatch(r.text, /Old headings/);
  for (const t of ['kbd', 'sub', 'sup', 'mark', 'ins', 'del', 'u', 'small', 'abbr', 'br', 'details', 'summary', 'img', 'table', 'th', 'td', 'span']) {
    assert.ok(r.tags.includes(t), `${t} in ${r.tags}`);
  }
  assert.ok(!r.tags.includes('blink') && !r.tags.includes('font'), r.tags.join());
  assert.match(r.text, /<blink>blink<\/blink> and <font color=red>f<\/font>/);
  assert.deepEqual(r.span, [{}]);
  assert.match(r.text, /A “caption” and/);
  assert.deepEqual(r.abbr, [{ title: 'HyperText' }]);
  assert.deepEqual(r.aligned.sort(), ['center', 'left', 'right']);
  assert.equal(r.strongInDetails, 'bold');
  assert.deepEqual(r.imgs, [
    { 'data-folder-src': 'pic.png', alt: 'p', width: '120', height: '40%', title: 't' },
    { alt: 'web' },
  ]);
  assert.deepEqual(r.anchors[0], { id: 'doc-old-name' });
  assert.deepEqual(r.anchors.slice(1).map((a) => a.href ?? null), ['#old-name', '#old-name', 'https://example.com/', null]);
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

// Each renders nothing active, and the page's own controls still answer after it.
const HOSTILE = [
  '<script>window.__pwned = 1</script>',
  'text <script>window.__pwned = 1</script> more',
  '<img src="x.png" onerror="window.__pwned = 1">',
  '<img src=x onerror=window.__pwned=1>',
  '<a href="javascript:window.__pwned=1">js</a>',
  '<a href="JaVaScRiPt&colon;window.__pwned=1">js</a>',
  '<a href="data:text/html,<script>parent.__pwned=1</script>">data</a>',
  '[md](javascript:window.__pwned=1) ![i](javascript:x)',
  '<span style="position:fixed;inset:0;background:red">cover</span>',
  '<div style="position:fixed;inset:0">cover</div>',
  '<svg><script>window.__pwned = 1</script></svg>',
  '<svg onload="window.__pwned = 1"></svg>',
  '<math><mi xlink:href="javascript:x">m</mi></math>',
  '<iframe src="https://example.com/"></iframe>',
  '<iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>',
  '<form action="https://example.com/"><input name="q"><button>go</button></form>',
  '<base href="https://example.com/">',
  '<meta http-equiv="refresh" content="0;url=https://example.com/">',
  '<link rel="stylesheet" href="https://example.com/x.css">',
  '<style>body { display: none }</style>',
  '<object data="x.swf"></object><embed src="x.swf">',
  '<a id="preview-body">clobber</a> <img name="getElementById" src="a.png"> <a name="body">n</a>',
  '<div id="sidebar-toggle">fake</div>',
  '<details open ontoggle="window.__pwned = 1"><summary>s</summary>x</details>',
  '<div>\n\nunclosed div swallowing the rest\n\n# Heading after',
  'para <span>unclosed <sub>and <kbd>more\n\n## Heading after',
  '<table><tr><td>unclosed\n\n## Heading after',
  '<details><summary>open',
  '<!-- unclosed comment\n\n## Heading after',
  '<p><p><p>deep</div></div></span></table>',
  '<img src="../../etc/passwd"> <img src="file:///etc/passwd"> <img src="//example.com/a.png">',
  '<a href="https://example.com/" target="_top" ping="https://example.com/">t</a>',
  '<div onmouseover="window.__pwned=1" align="center" class="topbar">x</div>',
  '<noscript><p title="</noscript><img src=x onerror=window.__pwned=1>">',
  '<textarea><img src=x onerror=window.__pwned=1></textarea>',
  '<select><option>o</option></select><button onclick="window.__pwned=1">b</button>',
  '<template><script>window.__pwned=1</script></template>',
];

test('hostile HTML renders nothing active, keeps the rest of the document whole, and the page still works', async () => {
  const { page, close } = await start();
  for (const input of HOSTILE) {
    const doc = `# Top\n\n${input}\n\nlast paragraph`;
    await setHtmlText(page, doc);
    await page.waitForTimeout(30);
    const r = await page.evaluate(() => {
      const b = document.getElementById('preview-body');
      const all = [...b.querySelectorAll('*')];
      const bad = [];
      for (const e of all) {
        const tag = e.tagName.toLowerCase();
        if (['script', 'iframe', 'frame', 'form', 'button', 'textarea', 'select', 'base', 'meta', 'link', 'style', 'svg', 'math', 'object', 'embed', 'template', 'noscript'].includes(tag)) bad.push(tag);
        if (tag === 'input' && !e.classList.contains('task-box')) bad.push('input');
        for (const a of e.attributes) {
          if (/^on/i.test(a.name) || a.name === 'style' || a.name === 'target' || a.name === 'ping' || a.name === 'name') bad.push(`${tag}@${a.name}`);
          if (/^\s*(javascript|data|vbscript|file):/i.test(a.value) || a.value.startsWith('//')) bad.push(`${tag}@${a.name}=${a.value}`);
          if (a.name === 'id' && !a.value.startsWith('doc-')) bad.push(`id=${a.value}`);
        }
      }
      return {
        bad,
        pwned: window.__pwned ?? null,
        bodyIsPreview: document.getElementById('preview-body') === b && b.parentElement.id === 'preview-pane',
        toggleIsButton: document.getElementById('sidebar-toggle')?.tagName,
        first: b.firstElementChild?.tagName,
        base: document.baseURI === location.href,
        location: location.href,
        shown: getComputedStyle(document.body).display,
      };
    });
    assert.deepEqual(r.bad, [], input);
    assert.equal(r.pwned, null, input);
    assert.equal(r.bodyIsPreview, true, input);
    assert.equal(r.toggleIsButton, 'BUTTON', input);
    assert.equal(r.first, 'H1', input);
    assert.ok(r.base, input);
    assert.notEqual(r.shown, 'none', input);
    // unclosed tags stay inside their own block: the Markdown after them still renders
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('#preview-body p')].some((e) => e.textContent === 'last paragraph')), input);
    if (/Heading after/.test(input)) {
      assert.ok(await page.evaluate(() => [...document.querySelectorAll('#preview-body h2, #preview-body h1')].some((e) => e.textContent === 'Heading after')), input);
    }
    // the page's own controls still answer
    const before = await page.getAttribute('#sidebar-toggle', 'aria-expanded');
    await page.click('#sidebar-toggle');
    assert.notEqual(await page.getAttribute('#sidebar-toggle', 'aria-expanded'), before, input);
    await page.click('#sidebar-toggle');
  }
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

// The renderer bundled for the page, so that it runs with the real sanitizer.
async function rendererInPage(page) {
  const out = await build({
    stdin: {
      contents: `import markdownit from 'markdown-it';
        import { createRenderer, renderBlocks } from './page/src/render.js';
        import { install } from './page/src/md-extensions.js';
        const md = createRenderer(markdownit, { extensions: install });
        export const render = (text) => renderBlocks(md, text).map((b) => b.html).join('');`,
      resolveDir: ROOT,
    },
    bundle: true, format: 'iife', globalName: '__veskRender', write: false, logLevel: 'error',
  });
  await page.evaluate(out.outputFiles[0].text);
}

test('CommonMark HTML examples: as expected where every tag is on the allowlist, as text otherwise', async () => {
  const { page, close } = await start();
  await rendererInPage(page);
  const tags = /<\/?([A-Za-z][A-Za-z0-9-]*)((?:\s+[^\s"'>/=]+(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*)\s*\/?>/g;
  const examples = spec.tests.filter((ex) => /<[A-Za-z/!?]/.test(ex.markdown) && !/\$|\[\^|\[[ xX]\]/.test(ex.markdown));
  // A tag left open ends with its block here, where CommonMark lets it take in what follows.
  // A "<" that starts no whole tag is text here; a browser would read on.
  const kept = (ex) => openTags(ex.markdown).length === 0
    && (ex.markdown.match(/</g) ?? []).length === [...ex.markdown.matchAll(tags)].length + (ex.markdown.match(/<!--/g) ?? []).length
    && [...ex.markdown.matchAll(tags)].every((m) => {
    const name = m[1].toLowerCase();
    const attrs = [...m[2].matchAll(/([^\s"'>/=]+)(?:\s*=)?/g)].map((a) => a[1].toLowerCase());
    return Object.hasOwn(ALLOWED, name) && attrs.every((a) => ALLOWED[name].includes(a) && a !== 'id' && a !== 'name' && a !== 'src' && a !== 'href');
  });
  const results = await page.evaluate(([list]) => {
    // The document's wrappers, the table blocks and line marks aside, quotes as typed.
    const norm = (html) => {
      const tpl = document.createElement('template');
      tpl.innerHTML = html;
      for (const w of tpl.content.querySelectorAll('.html-block, .html-text, .table-scroll')) w.replaceWith(...w.childNodes);
      for (const e of tpl.content.querySelectorAll('[data-line]')) e.removeAttribute('data-line');
      // Latin text with quotes is marked as such.
      for (const e of tpl.content.querySelectorAll('[lang="en"]')) e.removeAttribute('lang');
      // comments never show
      const walk = document.createTreeWalker(tpl.content, NodeFilter.SHOW_COMMENT);
      const comments = [];
      while (walk.nextNode()) comments.push(walk.currentNode);
      comments.forEach((c) => c.remove());
      return tpl.innerHTML.replace(/[“”]/g, '"').replace(/[‘’]/g, "'").replace(/\s+/g, ' ').replace(/> </g, '><').trim();
    };
    return list.map(({ markdown, html, keep }) => {
      const out = window.__veskRender.render(markdown);
      const tpl = document.createElement('template');
      tpl.innerHTML = out;
      const elements = [...tpl.content.querySelectorAll('*')].map((e) => e.tagName.toLowerCase());
      return { keep, same: norm(out) === norm(html), got: norm(out), want: norm(html), elements };
    });
  }, [examples.map((ex) => ({ markdown: ex.markdown, html: ex.html, keep: kept(ex), number: ex.number }))]);
  let matched = 0;
  results.forEach((r, i) => {
    const ex = examples[i];
    if (r.keep) {
      assert.equal(r.got, r.want, `example ${ex.number}: ${JSON.stringify(ex.markdown)}`);
      matched++;
    } else {
      // tags off the list are text: only Markdown's own elements and kept ones appear
      const own = ['p', 'div', 'pre', 'code', 'em', 'strong', 'a', 'img', 'ul', 'ol', 'li', 'blockquote', 'h1', 'h2', 'br', 'hr'];
      const stray = r.elements.filter((t) => !own.includes(t) && !Object.hasOwn(ALLOWED, t));
      assert.deepEqual(stray, [], `example ${ex.number}: ${JSON.stringify(ex.markdown)}`);
    }
  });
  assert.ok(matched >= 10, `${matched} examples matched`);
  await close();
});

test('a task box toggles its item in the source as an ordinary edit: unsaved, undone by undo', async () => {
  const text = '# Tasks\n\n- [ ] one\n- [x] two\n  - [ ] nested\n\n> 1. [ ] quoted\n';
  const folder = tempTree({ 'tasks.md': text });
  const { page, close } = await start({ startupArgs: [join(folder.dir, 'tasks.md')], storage: { 'vesk-mode': 'split' } });
  await page.waitForFunction(() => document.querySelectorAll('#preview-body input.task-box').length === 4);
  assert.equal(await page.isVisible('#file-dot'), false);
  const boxes = () => page.evaluate(() => [...document.querySelectorAll('#preview-body input.task-box')].map((b) => b.checked));
  assert.deepEqual(await boxes(), [false, true, false, false]);
  await page.click('#preview-body li:nth-child(1) > input.task-box');
  await frames(page);
  assert.equal(await editorText(page), text.replace('- [ ] one', '- [x] one'));
  assert.deepEqual(await boxes(), [true, true, false, false]);
  await page.locator('#preview-body input.task-box').nth(2).click();
  await page.locator('#preview-body input.task-box').nth(3).click();
  await page.locator('#preview-body input.task-box').nth(1).click();
  await page.waitForTimeout(220);
  await frames(page);
  assert.equal(await editorText(page), '# Tasks\n\n- [x] one\n- [ ] two\n  - [x] nested\n\n> 1. [x] quoted\n');
  assert.deepEqual(await boxes(), [true, false, true, true]);
  assert.equal(await page.isVisible('#file-dot'), true);
  // undo takes the last toggle back
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+z');
  await page.waitForTimeout(220);
  await frames(page);
  assert.equal(await editorText(page), '# Tasks\n\n- [x] one\n- [x] two\n  - [x] nested\n\n> 1. [x] quoted\n');
  assert.deepEqual(await boxes(), [true, true, true, true]);
  assert.deepEqual(page.__errors ?? [], []);
  await close();
  folder.remove();
});

test('footnote links scroll both ways; front matter keeps the split sync exact below it', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' }, viewport: { width: 1280, height: 600 } });
  const filler = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} with enough words to take a line.`).join('\n\n');
  await setText(page, `---\ntitle: Notes\nauthor: A\ntags:\n  - x\n---\n# Start\n\nSee the note[^n].\n\n${filler}\n\n[^n]: The note itself.`);
  // the first text that may use an extension waits for their chunk
  await page.waitForFunction(() => document.querySelector('#preview-body > dl.front-matter'));
  await frames(page);
  const fm = await page.evaluate(() => {
    const b = document.getElementById('preview-body');
    return [b.firstElementChild.tagName, b.firstElementChild.dataset.line, b.children[1].tagName, b.children[1].dataset.line,
      [...b.querySelectorAll('hr')].length];
  });
  assert.deepEqual(fm, ['DL', '0', 'H1', '6', 0]);
  const paneTop = () => page.evaluate(() => document.getElementById('preview-pane').scrollTop);
  await page.click('#preview-body sup.footnote-ref a');
  await page.waitForTimeout(100);
  const atNote = await page.evaluate(() => {
    const pane = document.getElementById('preview-pane');
    const li = document.getElementById('doc-fn1');
    return li.getBoundingClientRect().top - pane.getBoundingClientRect().top;
  });
  // the list is the document's end: it comes into view as far as the pane scrolls
  assert.ok(await paneTop() > 500 && atNote >= 0 && atNote < 560, `footnote at ${atNote}`);
  await page.click('#preview-body a.footnote-backref');
  await page.waitForTimeout(100);
  const back = await page.evaluate(() => document.getElementById('doc-fnref1').getBoundingClientRect().top - document.getElementById('preview-pane').getBoundingClientRect().top);
  assert.ok(back >= 0 && back < 40, `reference at ${back}`);
  // the source line of the heading lands on the heading in the preview
  const sync = await page.evaluate(async () => {
    const { viewOf } = await import('./editor-view.js');
    const view = viewOf(document.querySelector('#editor .cm-editor'));
    const pane = document.getElementById('preview-pane');
    const h = [...document.querySelectorAll('#preview-body p')].find((p) => p.textContent.startsWith('Paragraph 30 '));
    const line = Number(h.dataset.line);
    const edit = document.getElementById('edit-pane');
    const block = view.lineBlockAt(view.state.doc.line(line + 1).from);
    edit.scrollTop = block.top + (view.documentTop - edit.getBoundingClientRect().top + edit.scrollTop) - 10;
    edit.dispatchEvent(new Event('scroll'));
    await new Promise((ok) => setTimeout(ok, 300));
    const fromTop = (el, p) => el.getBoundingClientRect().top - p.getBoundingClientRect().top;
    return { preview: fromTop(h, pane) };
  });
  assert.ok(Math.abs(sync.preview - 10) < 30, `paragraph 30 at ${sync.preview}`);
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

test('math: typeset from the chunk with the fonts of the page, errors in place, only changed blocks typeset again', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'split' } });
  await setText(page, 'Inline $a^2+b^2=c^2$ and money $5 and $6.\n\n$$\n\\int_0^1 x\\,dx = \\tfrac12\n$$\n\nBad $\\frac{1}{$ here.\n\nOther $x$ here.');
  await page.waitForFunction(() => document.querySelectorAll('#preview-body .math[data-typeset]').length === 4, null, { timeout: 15000 });
  const r = await page.evaluate(async () => {
    await document.fonts.ready;
    const b = document.getElementById('preview-body');
    const err = b.querySelector('.math-error');
    return {
      katex: b.querySelectorAll('.katex').length,
      display: b.querySelectorAll('.katex-display').length,
      errText: err?.textContent, errTitle: err?.title,
      fonts: [...document.fonts].filter((f) => f.family.startsWith('KaTeX') && f.status === 'loaded').length,
      money: b.firstElementChild.textContent.includes('$5 and $6'),
      fontUrls: performance.getEntriesByType('resource').filter((e) => e.name.includes('/katex/fonts/')).map((e) => new URL(e.name).origin),
    };
  });
  assert.equal(r.katex, 3);
  assert.equal(r.display, 1);
  assert.equal(r.errText, '\\frac{1}{');
  assert.match(r.errTitle, /KaTeX parse error/);
  assert.ok(r.fonts > 0, 'KaTeX fonts loaded');
  assert.ok(r.fontUrls.length > 0 && r.fontUrls.every((o) => o === new URL(server.url).origin), r.fontUrls.join());
  assert.equal(r.money, true);
  // an edit in one paragraph: the other formulas keep their elements
  await page.evaluate(() => document.querySelectorAll('#preview-body .katex').forEach((k, i) => { k.__kept = i; }));
  const text = await editorText(page);
  await setText(page, text.replace('Other $x$', 'Other $y$'));
  await page.waitForFunction(() => document.querySelectorAll('#preview-body .math[data-typeset]').length === 4);
  const kept = await page.evaluate(() => [...document.querySelectorAll('#preview-body .katex')].map((k) => k.__kept ?? null));
  assert.deepEqual(kept, [0, 1, null]);
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});

test('diagrams: drawn as SVG near the view, errors shown with their source, dark with the night skin', async () => {
  const { page, close } = await start({ storage: { 'vesk-mode': 'preview' } });
  const diagram = (n) => `\`\`\`mermaid\ngraph TD\n  A${n}[Start ${n}] --> B${n}{Choice}\n  B${n} -->|yes| C${n}[Done]\n\`\`\``;
  const filler = Array.from({ length: 80 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  await setText(page, `# D\n\n${diagram(1)}\n\n\`\`\`mermaid\ngraph TD\n  A -->\n\`\`\`\n\n${filler}\n\n${diagram(2)}\n\n<img src=x onerror="window.__pwned=1">`);
  await page.waitForFunction(() => document.querySelector('#preview-body .diagram svg'), null, { timeout: 30000 });
  await page.waitForFunction(() => document.querySelector('#preview-body .diagram-error'), null, { timeout: 10000 });
  const r = await page.evaluate(() => {
    const d = [...document.querySelectorAll('#preview-body .diagram')];
    return {
      first: d[0].querySelector('svg') !== null,
      firstHtmlLabels: d[0].querySelectorAll('foreignObject').length,
      errorSrc: d[1].querySelector('pre.diagram-src')?.textContent,
      errorMsg: d[1].querySelector('.diagram-message')?.textContent.length > 0,
      far: d[2].querySelector('svg') !== null,
      scripts: document.querySelectorAll('#preview-body script').length,
    };
  });
  assert.deepEqual({ ...r, errorMsg: r.errorMsg }, { first: true, firstHtmlLabels: 0, errorSrc: 'graph TD\n  A -->\n', errorMsg: true, far: false, scripts: 0 });
  // the far diagram is drawn as it nears the view
  await page.evaluate(() => { const p = document.getElementById('preview-pane'); p.scrollTop = p.scrollHeight; });
  await page.waitForFunction(() => document.querySelectorAll('#preview-body .diagram svg').length === 2, null, { timeout: 20000 });
  // an edit elsewhere keeps the drawn diagrams; the night skin draws them dark
  await page.evaluate(() => document.querySelectorAll('#preview-body .diagram svg').forEach((s, i) => { s.__kept = i; }));
  await setText(page, (await editorText(page)).replace('Paragraph 3.', 'Paragraph three.'));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#preview-body .diagram svg')].map((s) => s.__kept ?? null)), [0, 1]);
  const fill = () => page.evaluate(() => getComputedStyle(document.querySelector('#preview-body .diagram svg .node rect, #preview-body .diagram svg .node polygon')).fill);
  const light = await fill();
  await page.evaluate(() => { document.documentElement.dataset.skin = 'night'; document.getElementById('preview-pane').scrollTop = 0; });
  await page.waitForFunction((l) => {
    const n = document.querySelector('#preview-body .diagram svg .node rect, #preview-body .diagram svg .node polygon');
    return n && getComputedStyle(n).fill !== l;
  }, light, { timeout: 20000 });
  const lum = (c) => { const [r, g, b] = c.match(/\d+/g).map(Number); return 0.3 * r + 0.59 * g + 0.11 * b; };
  assert.ok(lum(await fill()) < lum(light), `${light} → ${await fill()}`);
  assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  assert.deepEqual(page.__errors ?? [], []);
  await close();
});
