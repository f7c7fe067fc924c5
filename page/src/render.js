// Markdown to HTML for the preview, with each block's first source line
// written into data-line, heading anchors, pictures of the open folder,
// code highlighting loaded on first use, the typing debounce and the link
// guard. Task items, footnotes, front matter, math and diagram fences and
// the allowed HTML of a document are parsed by a chunk loaded from here.
import * as session from './session.js';
import { openUrl, canInvoke, setOpenFolder } from './host.js';
import { guardWebPicture, openWebLink } from './remote.js';
import { state, RENDER_DELAY } from './state.js';
import { invalidatePreviewAnchors, syncPreviewToEdit, setScrollTop } from './scrollsync.js';
import {
  FIRST_LINES, afterNextFrame, block, finishFill, forget, showChanged, showMore, settleLines, showNew, showSpliced, timed, watchBlocks,
} from './preview-blocks.js';
import { changeOf, parseAll, parseInSlices, reparse, sameText, topRuns } from './preview-parse.js';
import { taskBoxAt, installTextRules } from './md-rules.js';
import { remeasure, watchWideBlocks } from './preview-wide.js';

export const NO_RENDERER_TEXT = '渲染引擎没加载（vendor/markdown-it.min.js 缺失）';

/**
 * One renderer instance with the line annotation installed, or null without
 * markdown-it. extensions: the install function of the extensions chunk,
 * to have them from the start.
 */
export function createRenderer(markdownit, { extensions = null } = {}) {
  if (typeof markdownit !== 'function') return null;
  const md = markdownit({ html: false, linkify: true, typographer: true });
  const r = md.renderer;
  const renderToken = r.renderToken;
  r.renderToken = function (tokens, idx, options) {
    const t = tokens[idx];
    if (t.map && t.nesting !== -1) t.attrSet('data-line', String(t.map[0]));
    if (t.meta?.anchor) t.attrSet('id', ANCHOR_PREFIX + t.meta.anchor);
    return renderToken.call(this, tokens, idx, options);
  };
  // Repeats are numbered; a part of a document counts on from env.slugCounts.
  md.core.ruler.push('heading_anchors', (st) => {
    const seen = new Map(st.env?.slugCounts ?? []);
    st.tokens.forEach((t, i) => {
      if (t.type !== 'heading_open') return;
      const slug = slugify(plainText(st.tokens[i + 1]));
      if (!slug) return;
      const n = seen.get(slug) ?? 0;
      seen.set(slug, n + 1);
      t.meta = { ...t.meta, slug, anchor: n ? `${slug}-${n}` : slug };
    });
  });
  // A relative picture is the open folder's: it goes through the host's
  // picture route, resolved against the document's own folder.
  const image = r.rules.image;
  r.rules.image = function (tokens, idx, options, env, slf) {
    const t = tokens[idx];
    const rel = folderPathOf(t.attrGet('src') ?? '', env?.docPath);
    if (rel !== null) {
      if (env?.imageRoute) t.attrSet('src', env.imageRoute + encodeURIComponent(rel));
      else {
        t.attrs = t.attrs.filter(([name]) => name !== 'src');
        t.attrSet('data-folder-src', rel);
      }
    } else guardWebPicture(t);
    return image.call(this, tokens, idx, options, env, slf);
  };
  installBudget(md);
  md.options.highlight = (code, lang) => highlightFence(code, lang);
  // Code blocks have rules of their own; their code text is escaped, so the
  // first "<pre>" of the output is the block's own tag.
  for (const name of ['fence', 'code_block']) {
    const rule = r.rules[name];
    r.rules[name] = function (tokens, idx, options, env, slf) {
      const html = rule.call(this, tokens, idx, options, env, slf);
      const t = tokens[idx];
      return t.map ? html.replace('<pre>', `<pre data-line="${t.map[0]}">`) : html;
    };
  }
  installTextRules(md);
  // Cut as each run of lines is parsed: an edit parses only a few lines.
  md.cutLines = cutLongLines;
  if (extensions) extensions(md, { anchorPrefix: ANCHOR_PREFIX, folderPathOf, isWebUrl });
  return md;
}

/* ---------- the rendering budget ---------- */

// The inline parse of one paragraph grows faster than its length with some
// markup (thousands of emphasis marks), and link finding splices each link
// into the paragraph's pieces, so a huge paragraph would hold the page for
// minutes. Past these sizes a paragraph is shown as its plain text, and one
// of many pieces keeps its bare addresses as text.
export const PLAIN_CHARS = 20000;
export const LINKIFY_PIECES = 2000;
// A plain paragraph shows this much of its text: the rest is in the editor
// anyway, and laying out 100,000 characters held a frame for 100s of ms.
export const PLAIN_SHOWN = 20000;
export const PLAIN_CUT_TEXT = '…（这一段太长，预览只显示它的开头）';

// Whether a line of text is longer than most: a window of most characters
// from a line's start either holds a line feed (the lines in it are
// shorter; the next starts after it) or lies inside one long line.
function hasLongLine(text, most) {
  for (let at = 0; at + most < text.length;) {
    const feed = text.lastIndexOf('\n', at + most);
    if (feed < at) return true;
    at = feed + 1;
  }
  return false;
}

/**
 * text with every line longer than a plain paragraph shows cut to just over
 * that length: parsing a line of megabytes costs seconds before any rule
 * could cut it. The text itself when no line is that long.
 */
export function cutLongLines(text) {
  const most = PLAIN_SHOWN + 1;
  if (!hasLongLine(text, most)) return text;
  const parts = [];
  let from = 0;
  for (let at = 0; at < text.length;) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    if (end - at > most) {
      parts.push(text.slice(from, at + most));
      from = end;
    }
    at = end + 1;
  }
  if (!parts.length) return text;
  parts.push(text.slice(from));
  return parts.join('');
}

function installBudget(md) {
  md.core.ruler.at('inline', (st) => {
    for (const t of st.tokens) {
      if (t.type !== 'inline') continue;
      if (t.content.length <= PLAIN_CHARS) {
        st.md.inline.parse(t.content, st.md, st.env, t.children);
        continue;
      }
      const plain = new st.Token('text_plain', '', 0);
      plain.content = t.content;
      t.children = [plain];
    }
  });
  md.renderer.rules.text_plain = (tokens, idx) => {
    const text = tokens[idx].content;
    if (text.length <= PLAIN_SHOWN) return md.utils.escapeHtml(text);
    return `${md.utils.escapeHtml(text.slice(0, PLAIN_SHOWN))}<span class="plain-cut">${PLAIN_CUT_TEXT}</span>`;
  };
  // Link finding skips a paragraph of too many pieces: it is hidden from
  // the rule while it runs.
  const linkify = md.core.ruler.__rules__.find((r) => r.name === 'linkify')?.fn;
  if (!linkify) return;
  md.core.ruler.at('linkify', (st) => {
    const hidden = st.tokens.filter((t) => t.type === 'inline' && t.children?.length > LINKIFY_PIECES);
    for (const t of hidden) t.type = 'inline_hidden';
    try {
      linkify(st);
    } finally {
      for (const t of hidden) t.type = 'inline';
    }
  });
}

/* ---------- extensions, their own chunk ---------- */

// Task items, footnotes, front matter, math and diagram fences and the HTML
// a document carries are parsed by a chunk fetched the first time a text may
// have one of them; such a text waits for it before it is shown, so that it
// never shows once without them.
const MAYBE_EXTENDED = /[$<]|\[\^|\[[ xX]\]|^ {0,3}(?:`{3,}|~{3,})\s*mermaid/m;
const mayBeExtended = (text) => text.startsWith('---') || MAYBE_EXTENDED.test(text);
let extensions = null;
let extensionsLoad = null;

/** Fetches the extensions chunk once and installs it on md; resolves either way. */
export function loadExtensions() {
  extensionsLoad ??= (async () => {
    try {
      const m = await import(new URL('./md-extensions.js', import.meta.url).href);
      await m.loadStyles();
      extensions = m.install(md, { anchorPrefix: ANCHOR_PREFIX, folderPathOf, isWebUrl });
    } catch (e) {
      console.error('vesk: Markdown extensions unavailable:', e);
      extensions = {};
    }
  })();
  return extensionsLoad;
}

// Heading ids carry a prefix so that a heading such as "Editor" can never
// take the id of one of the page's own elements; fragments are looked up by
// script, so "#editor" in a document still finds it.
export const ANCHOR_PREFIX = 'doc-';

/** The anchor people write by hand for a heading: lower case, spaces to "-", punctuation gone, any script kept. */
export function slugify(text) {
  return String(text ?? '').trim().toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, '')
    .replace(/ /g, '-');
}

// The text of an inline token as it reads, without its markup.
function plainText(inline) {
  let out = '';
  for (const c of inline?.children ?? []) {
    if (c.type === 'text' || c.type === 'code_inline') out += c.content;
    else if (c.type === 'softbreak' || c.type === 'hardbreak') out += ' ';
    else if (c.type === 'image') out += plainText(c);
  }
  return out;
}

function decodePath(p) {
  try {
    return decodeURIComponent(p);
  } catch {
    return p;
  }
}

/**
 * The folder-relative path that a local link or picture address names, seen
 * from the document docPath; null for web, data and other addresses with a
 * scheme, fragments and empty ones. A leading "/" means the folder itself.
 * Steps above the folder stay as "../" so that the host refuses them.
 */
export function folderPathOf(href, docPath) {
  const raw = String(href ?? '');
  if (!raw || raw.startsWith('#') || raw.startsWith('//') || /^[a-z][a-z0-9+.-]*:/i.test(raw)) return null;
  const path = decodePath(raw.replace(/[?#].*$/s, ''));
  if (!path) return null;
  const parts = path.startsWith('/') ? [] : String(docPath ?? '').split('/').slice(0, -1);
  for (const seg of path.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..' && parts.length && parts.at(-1) !== '..') parts.pop();
    else parts.push(seg);
  }
  return parts.join('/');
}

/** A link to another document of the folder: {path, fragment}, or null. */
export function documentLinkOf(href, docPath) {
  const path = folderPathOf(href, docPath);
  if (!path || path === '..' || path.startsWith('../') || !/\.(md|markdown)$/i.test(path)) return null;
  const hash = String(href).indexOf('#');
  return { path, fragment: hash < 0 ? '' : String(href).slice(hash + 1) };
}

/* ---------- code highlighting, loaded on first use ---------- */

let highlighter = null;
let highlighterLoad = null;

// Code renders plain; a fence with a language fetches the highlighter.
function highlightFence(_code, lang) {
  if (String(lang ?? '').trim()) scheduleHighlighter();
  return '';
}

// Fetched once the page has loaded, so start-up never waits for it.
let highlighterWanted = false;
function scheduleHighlighter() {
  const doc = globalThis.document;
  if (highlighterWanted || !doc) return;
  highlighterWanted = true;
  const go = () => setTimeout(loadHighlighter, 0);
  if (doc.readyState === 'complete') go();
  else globalThis.addEventListener('load', go, { once: true });
}

/** Loads the highlighter chunk once; resolves when code blocks can be highlighted. */
export function loadHighlighter() {
  highlighterLoad ??= import(new URL('./code-highlight.js', import.meta.url).href)
    .then((m) => {
      highlighter = m.highlight;
      const body = globalThis.document?.getElementById('preview-body');
      if (body) watchCode([...body.children]);
    })
    .catch((e) => {
      console.error('vesk: code highlighting unavailable:', e);
    });
  return highlighterLoad;
}

// Code is coloured as it comes near the stage's view: colouring every block
// of a long document would hold its first frame for long, and colours move
// no line, so the layout and the anchors hold.
let codeWatch = null;
const CODE = 'pre > code[class*="language-"]';

function paintCode(code) {
  const lang = /(?:^|\s)language-(\S+)/.exec(code.className)?.[1];
  const html = lang ? highlighter(code.textContent, lang) : null;
  if (html) code.innerHTML = html;
  code.dataset.painted = '';
}

/** Colours every code block of the preview now, in view or not (export and print show them all). */
export async function paintAllCode() {
  await loadHighlighter();
  if (!highlighter) return;
  for (const code of document.getElementById('preview-body')?.querySelectorAll(CODE) ?? []) {
    if (code.dataset.painted !== undefined) continue;
    codeWatch?.unobserve(code);
    paintCode(code);
  }
}

function codeIn(els) {
  return els.flatMap((el) => [...el.querySelectorAll(CODE)]);
}

// Painted just before a frame's layout, which takes the change in: painted
// at once, the change would be laid out by the next script that asks where
// something is (the scroll sync).
const toPaint = new Set();
function paintSoon(code) {
  if (!toPaint.size) {
    requestAnimationFrame(() => {
      const painted = [...toPaint].filter((c) => c.isConnected);
      painted.forEach(paintCode);
      // Colours may change the width of code (a bold face).
      remeasure(painted);
      toPaint.clear();
    });
  }
  toPaint.add(code);
}

function watchCode(els) {
  if (!highlighter || typeof IntersectionObserver !== 'function') return;
  codeWatch ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      codeWatch.unobserve(e.target);
      paintSoon(e.target);
    }
  }, { root: document.getElementById('preview-pane'), rootMargin: '1500px 0px' });
  for (const code of codeIn(els)) codeWatch.observe(code);
}

function unwatchCode(els) {
  if (codeWatch) for (const code of codeIn(els)) codeWatch.unobserve(code);
}

watchBlocks({ added: watchCode, removed: unwatchCode });
watchWideBlocks();

/* ---------- pictures of the open folder ---------- */

// The host serves the pictures of the folder it was told about, under an
// address that carries the token it answered.
const pictures = { folder: null, route: null };

function announceFolder(dir) {
  if (pictures.folder === dir) return;
  pictures.folder = dir;
  pictures.route = null;
  if (!dir || !canInvoke) return;
  setOpenFolder(dir).then((token) => {
    if (pictures.folder !== dir) return;
    pictures.route = `/@folder/${encodeURIComponent(String(token))}/`;
    const body = document.getElementById('preview-body');
    for (const img of body?.querySelectorAll('img[data-folder-src]') ?? []) {
      img.src = pictures.route + encodeURIComponent(img.dataset.folderSrc);
    }
    // The pictures on the page have their address now: the next edit need
    // not render the whole text again for it.
    if (rendered.imageRoute === null && session.folder() === dir) {
      rendered.imageRoute = pictures.route;
      if (model) model.env.imageRoute = pictures.route;
    }
  }).catch(() => {});
}

export const md = createRenderer(globalThis.markdownit);

// Views that follow the document's structure (the outline) take the blocks
// of every parse of the whole text, each with its tokens: onParsed(fn)
// calls fn(blocks). The parse follows the text in every mode, so that they
// follow it in edit mode too, where the preview is hidden.
const parsedListeners = [];
export const onParsed = (fn) => { parsedListeners.push(fn); };

/** The blocks of text: one per top-level token run, rendered on its own; parsed(tokens) sees the tokens. */
export function renderBlocks(renderer, text, env = {}, parsed = null) {
  const tokens = renderer.parse(text, env);
  parsed?.(tokens);
  return topRuns(tokens).map((run) => {
    const html = renderer.renderer.render(run, renderer.options, env);
    return block(renderer.cleanBlock ? renderer.cleanBlock(run, html) : html, run[0].map?.[0] ?? null);
  });
}

let renderTimer = null;
// What the parse was made of, so that parsing it again costs nothing.
const rendered = { text: null, docPath: null, imageRoute: null };
// A newly opened document is parsed from its start, the rest in slices.
let freshDocument = true;
// The parse of the text, kept so that an edit parses only the blocks
// around it (preview-parse.js); extended: made with the extensions.
let model = null;
// A newly opened document still being parsed: {parse, lines, task}.
let slicing = null;
// Each later slice of a newly opened document's parse aims at this long a task.
const SLICE_MS = 30;
// The preview's page and the parse: the page holds another document (or
// none) until the preview first shows this one (pageNew), or lags behind
// edits made while the preview was hidden (pageBehind). A hidden preview
// costs only the parse; the page follows when it shows.
let pageNew = true;
let pageBehind = false;
// The one edit the page lags behind, when it is one: its changed blocks
// are known, and only they are replaced.
let behindBy = null;
// The page's part of a render still to come, after the parse's task.
let showTask = null;

const previewShown = () => state.mode !== 'edit';

function announceModel() {
  announceTask?.cancel();
  announceTask = null;
  announceOwed = false;
  if (parsedListeners.length) parsedListeners.forEach((fn) => fn(model.blocks));
}

// After an edit the outline follows in a task of its own, after the frame
// that shows the preview's part, so that neither holds a frame for both.
let announceOwed = false;
let announceTask = null;
function announceLater() {
  if (!announceOwed || !parsedListeners.length || announceTask) return;
  announceTask = afterNextFrame(() => {
    announceTask = null;
    const t0 = performance.now();
    announceModel();
    timed('vesk:render-announce', t0);
  });
}

// One slice of the parse per task, each after the frame that shows the slice
// before. Edits made meanwhile are parsed once the text is whole.
function sliceOn() {
  slicing.task = afterNextFrame(() => {
    const t0 = performance.now();
    slicing.parse.step(slicing.lines);
    const took = Math.max(1, performance.now() - t0);
    slicing.lines = Math.min(20000, Math.max(100, Math.round((slicing.lines * SLICE_MS) / took)));
    const body = document.getElementById('preview-body');
    if (body && !pageNew) {
      showMore(body, model.blocks, { more: !model.done });
      invalidatePreviewAnchors();
    }
    if (model.done) {
      slicing = null;
      announceModel();
      // Edits made while it was parsed.
      if (!sameText(session.source(), model.text)) followText();
    } else sliceOn();
    timed('vesk:render-slice', t0);
  });
}

// The rest of a newly opened document's parse, now.
function finishSlicing() {
  if (!slicing) return;
  slicing.task?.cancel();
  while (!model.done) slicing.parse.step(1e9);
  slicing = null;
  const body = document.getElementById('preview-body');
  if (body && !pageNew) showMore(body, model.blocks);
  announceModel();
  // Edits made while it was parsed.
  if (!sameText(session.source(), model.text)) queueFollow(0);
}

export function renderPreview() {
  const t0 = performance.now();
  render(true);
  announceLater();
  timed('vesk:render', t0);
}

// The parse follows the text; the preview's page too when it shows, in a
// task of its own after the parse's: the page's part lays out the preview
// again, and the two in one task would hold a frame for both.
function followText() {
  if (previewShown()) {
    let t0 = performance.now();
    render(false);
    timed('vesk:render-hidden', t0);
    showTask?.cancel();
    showTask = afterNextFrame(() => {
      showTask = null;
      if (!previewShown()) return;
      renderPreview();
      t0 = performance.now();
      if (state.mode === 'split') syncPreviewToEdit();
      timed('vesk:render-sync', t0);
    });
  } else if (parsedListeners.length) {
    const t0 = performance.now();
    render(false);
    announceLater();
    timed('vesk:render-hidden', t0);
  }
}

// Whether an edit may bring in what the extensions parse: only its lines
// are looked at, the rest of the text was looked at before.
// change: changeOf(the parse, the text), or null for a text not seen before.
function editMayBeExtended(text, change) {
  if (change === null) return mayBeExtended(typeof text === 'string' ? text : text.toString());
  const { src, prefix, suffix } = change;
  if (src.slice(0, 3) === '---') return true;
  const from = src.lineStart(src.lineAt(prefix));
  const to = src.lineEnd(src.lineAt(src.length - suffix));
  return MAYBE_EXTENDED.test(src.slice(from, to));
}

// onPage: the preview's page shows the result (else only the parse follows).
function render(onPage) {
  const body = document.getElementById('preview-body');
  if (!body) return;
  if (!md) {
    if (!onPage) return;
    forget(body);
    body.textContent = NO_RENDERER_TEXT;
    pageNew = true;
    return;
  }
  const dir = session.folder();
  announceFolder(dir);
  const env = { docPath: session.file() ?? '', imageRoute: dir && pictures.folder === dir ? pictures.route : null };
  // The editor's document, not a string of it: an edit is found and parsed
  // by its lines alone.
  const text = session.source();
  const same = !freshDocument && text === rendered.text && env.docPath === rendered.docPath && env.imageRoute === rendered.imageRoute;
  const change = same || freshDocument || !model ? null : changeOf(model, text);
  if (!same && extensions === null && editMayBeExtended(text, change)) {
    if (!extensionsLoad) {
      loadExtensions().then(() => {
        rendered.text = null;
        followText();
      });
    }
    return;
  }
  if (!same && freshDocument) {
    freshDocument = false;
    Object.assign(rendered, { text, docPath: env.docPath, imageRoute: env.imageRoute });
    slicing?.task?.cancel();
    // Only the start is parsed before the first frame; the rest follows a
    // slice per task, so that no document holds the page for long.
    const parse = parseInSlices(md, text, env);
    model = parse.model;
    model.extended = extensions !== null;
    slicing = { parse, lines: FIRST_LINES, task: null };
    parse.step(FIRST_LINES);
    pageNew = true;
    if (model.done) {
      slicing = null;
      announceModel();
    } else sliceOn();
  } else if (!same && !slicing) {
    const sameEnv = model !== null && env.docPath === rendered.docPath && env.imageRoute === rendered.imageRoute
      && model.extended === (extensions !== null);
    Object.assign(rendered, { text, docPath: env.docPath, imageRoute: env.imageRoute });
    let t0 = performance.now();
    const update = sameEnv ? reparse(md, model, text, change ?? undefined) : null;
    if (update) {
      const extended = model.extended;
      model = update.model;
      model.extended = extended;
    } else {
      model = parseAll(md, text, env);
      model.extended = extensions !== null;
    }
    timed('vesk:render-parse', t0);
    t0 = performance.now();
    // The page in step with the parse before it takes only the blocks that changed.
    if (!onPage || pageNew || pageBehind) {
      behindBy = pageNew || pageBehind ? null : update;
      pageBehind = !pageNew;
    } else if (update) showSpliced(body, model.blocks, update);
    else showChanged(body, model.blocks);
    timed('vesk:render-show', t0);
    announceOwed = true;
  }
  if (!onPage) return;
  if (pageNew) {
    pageNew = false;
    pageBehind = false;
    showNew(body, model.blocks, { more: slicing !== null });
  } else if (pageBehind) {
    pageBehind = false;
    if (behindBy) showSpliced(body, model.blocks, behindBy);
    else showChanged(body, model.blocks);
  }
  behindBy = null;
  invalidatePreviewAnchors();
}

/** The whole of a newly opened document on the page now (a jump to a heading needs all of it). */
export function completePreview() {
  finishSlicing();
  finishFill();
  invalidatePreviewAnchors();
}

// The preview follows typing after a pause of RENDER_DELAY: an edit parses
// only the blocks around it, whatever the text's length. Hidden, only the
// outline waits for the parse, and a longer pause keeps it from coming
// between the keys of steady typing.
const HIDDEN_DELAY = 600;

function queueFollow(delay) {
  if (renderTimer !== null) clearTimeout(renderTimer);
  // A key between the parse and the page's part: the page waits for the next pause.
  showTask?.cancel();
  showTask = null;
  renderTimer = setTimeout(() => {
    renderTimer = null;
    followText();
  }, delay);
}

// A shown preview follows after RENDER_DELAY of quiet, or longer for a
// slower typist: keys about RENDER_DELAY apart put a render just where the
// next key is drawn, and that key waits for the render's layout
// (bench/host/preview-pause.mjs). So after an edit a key made, the pause is
// 1.5 times the typist's usual gap between keys, at least RENDER_DELAY and
// at most FOLLOW_MAX, which keeps the preview within half a second of the
// last key. Edits no key made (a paste from the menu, a replace) keep RENDER_DELAY.
const FOLLOW_MAX = 300;
// The usual gap: the median of the last few, each under a second (a longer
// one is a pause); a few are needed before they say anything.
const GAPS_KEPT = 8;
const GAPS_NEEDED = 3;
const GAP_MAX = 1000;
// An edit this soon after a key is the key's.
const KEY_EDIT_MS = 100;
const keyGaps = [];
let lastKeyAt = null;

function noteKey() {
  const now = performance.now();
  if (lastKeyAt !== null && now - lastKeyAt < GAP_MAX) {
    keyGaps.push(now - lastKeyAt);
    if (keyGaps.length > GAPS_KEPT) keyGaps.shift();
  }
  lastKeyAt = now;
}

function followPause() {
  if (lastKeyAt === null || performance.now() - lastKeyAt > KEY_EDIT_MS || keyGaps.length < GAPS_NEEDED) return RENDER_DELAY;
  const usual = [...keyGaps].sort((a, b) => a - b)[keyGaps.length >> 1];
  return Math.round(Math.min(FOLLOW_MAX, Math.max(RENDER_DELAY, usual * 1.5)));
}

export function queueRender() {
  const pause = followPause();
  queueFollow(previewShown() ? pause : HIDDEN_DELAY);
}

/** True for the addresses handed to the system browser. */
export function isWebUrl(href) {
  return /^https?:\/\//i.test(href);
}

function linkOf(target, body) {
  const start = target instanceof Element ? target : target?.parentElement;
  const a = start?.closest('a[href]');
  return a && body.contains(a) ? a : null;
}

/** Scrolls the preview to the heading a fragment names; false when there is none. */
export function scrollToAnchor(fragment) {
  const body = document.getElementById('preview-body');
  const pane = document.getElementById('preview-pane');
  const wanted = decodePath(String(fragment ?? ''));
  if (!body || !pane || !wanted) return false;
  completePreview();
  for (const id of [wanted, slugify(wanted)]) {
    const target = document.getElementById(ANCHOR_PREFIX + id);
    if (target && body.contains(target)) {
      const top = target.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
      setScrollTop(pane, 'preview', Math.max(0, Math.round(top - 12)));
      return true;
    }
  }
  return false;
}

// What a click on a document link does (and records as a jump), and how a task's box changes the
// source (an edit like the user's own); main.js hands them in.
const actions = { openFile: async () => false, jump: () => {}, editSource: () => false };

// The box's item starts at its data-line; the character inside its brackets flips.
function toggleTask(box) {
  settleLines(box);
  const line = Number(box.closest('li[data-line]')?.getAttribute('data-line'));
  const at = Number.isInteger(line) ? taskBoxAt(session.text(), line) : null;
  if (!at || at.checked === box.checked) return;
  if (actions.editSource(at.at, at.at + 1, at.checked ? ' ' : 'x')) {
    if (renderTimer !== null) clearTimeout(renderTimer);
    renderTimer = null;
    renderPreview();
  }
}

async function followDocumentLink({ path, fragment }) {
  if (path !== session.file() && !(await actions.openFile(path))) return;
  if (!fragment) return;
  actions.jump();
  scrollToAnchor(fragment);
}

// No link in the preview ever navigates the window: web addresses go to the
// system browser, a fragment scrolls to its heading, a document of the folder
// opens in Vesk (asking first about unsaved edits), everything else is inert.
// Typing re-renders after a pause. given: {openFile, jump (a jump is about to happen),
// editSource (from, to, text): an edit of the source as the user would make it}.
export function initPreview(given = {}) {
  Object.assign(actions, given);
  session.on('edit', queueRender);
  document.addEventListener('keydown', noteKey, true);
  session.on('open', () => {
    freshDocument = true;
    // Shown, setMode renders it; hidden, the parse follows it at once.
    if (!previewShown()) queueFollow(0);
  });
  session.on('reload', () => { if (!previewShown()) queueFollow(0); });
  session.on('folder', () => announceFolder(session.folder()));
  const body = document.getElementById('preview-body');
  if (!body) return;
  body.addEventListener('click', (e) => {
    if (e.target instanceof Element && e.target.matches('input.task-box')) {
      e.preventDefault();
      toggleTask(e.target);
      return;
    }
    const a = linkOf(e.target, body);
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute('href') ?? '';
    if (isWebUrl(href)) {
      if (canInvoke) openWebLink(href, openUrl);
    } else if (href.startsWith('#')) {
      actions.jump();
      scrollToAnchor(href.slice(1));
    } else {
      const link = documentLinkOf(href, session.file() ?? '');
      if (link && session.folder()) followDocumentLink(link);
    }
  });
  // A middle click would open the link in a new window of the web view.
  body.addEventListener('auxclick', (e) => {
    if (linkOf(e.target, body)) e.preventDefault();
  });
}
