// The outline (大纲): the open document's headings as an indented tree in
// the sidebar, taken from the blocks the preview parses, with the heading
// that holds the reading position marked. A click brings a heading to the
// top of the visible stage(s). Folds are kept per document for the session.
import * as session from './session.js';
import { state } from './state.js';
import { $, el } from './dom.js';
import { onParsed, completePreview } from './render.js';
import { tokensOf } from './preview-parse.js';
import {
  setScrollTop, previewLineAtY, editLineAtY, editYForLine, syncEditToPreview, invalidatePreviewAnchors,
} from './scrollsync.js';

export const OUTLINE_EMPTY = '这个文档没有标题';
export const OUTLINE_NO_DOC = '未打开文档';

// What a jump does besides scrolling: main.js hands in the history's record.
const actions = { jump: () => {} };

// The plain text of an inline token as the preview shows it, markup left out.
function inlineText(inline) {
  let out = '';
  for (const c of inline?.children ?? []) {
    if (c.type === 'text' || c.type === 'code_inline' || c.type === 'html_inline') out += c.content;
    else if (c.type === 'softbreak' || c.type === 'hardbreak') out += ' ';
    else if (c.type === 'image') out += inlineText(c);
  }
  return out.replace(/\s+/g, ' ').trim();
}

// Each heading's text by its inline token. An edit parses only the blocks
// around it and keeps the other blocks' tokens, so after a render only the
// headings of the new blocks are read again.
const textOf = new WeakMap();

/**
 * The top-level headings of a token list: [{level, text, line}] in document
 * order (line: the heading's first source line).
 */
export function headingsOf(tokens) {
  const out = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type !== 'heading_open' || t.level !== 0 || !t.map) continue;
    const inline = tokens[i + 1];
    let text = inline ? textOf.get(inline) : '';
    if (text === undefined) {
      text = inlineText(inline);
      textOf.set(inline, text);
    }
    out.push({ level: Number(t.tag.slice(1)) || 1, text, line: t.map[0] });
  }
  return out;
}

/**
 * The top-level headings of the preview's blocks (each with its tokens): a
 * heading is a block of its own, so only the blocks that start with one are
 * read.
 */
export function headingsOfBlocks(blocks) {
  const out = [];
  for (const b of blocks) if (b.tokens?.[0]?.type === 'heading_open') out.push(...headingsOf(tokensOf(b)));
  return out;
}

/**
 * The headings as a tree: each gets `depth` (its ancestors' count; a level
 * skipped does not indent twice), `parent` (index or -1) and `kids` (true
 * when headings hang below it).
 */
export function treeOf(headings) {
  const stack = [];
  return headings.map((h, i) => {
    while (stack.length && headings[stack.at(-1)].level >= h.level) stack.pop();
    const parent = stack.length ? stack.at(-1) : -1;
    stack.push(i);
    return { ...h, depth: stack.length - 1, parent, kids: false };
  }).map((h, i, all) => {
    if (h.parent >= 0) all[h.parent].kids = true;
    return h;
  });
}

/** Index of the heading holding source line `line` (the last one starting at or above it), or -1. */
export function headingAt(items, line) {
  let lo = 0;
  let hi = items.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid].line <= line + 1e-6) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

// Benchmarks read how long the outline's own work took.
function timed(name, t0) {
  try {
    performance.measure(name, { start: t0, end: performance.now() });
  } catch {
    // timing is optional
  }
}

/* ---------- state ---------- */

let items = [];          // treeOf() of the open document
let rows = [];           // one row element per item
let marked = -1;         // index of the marked heading
// Folded headings per document ("folder\npath" -> set of heading keys) for the session.
const folds = new Map();
// A click pins its heading as marked while the stage stays where the click put it.
let pinned = null;

const docKey = () => `${session.folder() ?? ''}\n${session.file() ?? ''}`;
const foldsOfDoc = () => {
  const k = docKey();
  if (!folds.has(k)) folds.set(k, new Set());
  return folds.get(k);
};

// A heading is known again after edits by its level, text and how many equal ones come before it.
function keysOf(list) {
  const seen = new Map();
  return list.map((h) => {
    const base = `${h.level}\u0000${h.text}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}\u0000${n}`;
  });
}

/* ---------- drawing ---------- */

function message(text) {
  const list = $('outline-list');
  if (!list) return;
  items = [];
  rows = [];
  marked = -1;
  list.replaceChildren(el('empty', text));
}

// Rows change only where their fold state does: an update after an edit
// leaves the list's layout alone.
function applyFolds() {
  const folded = foldsOfDoc();
  const keys = keysOf(items);
  const hiddenBelow = [];  // depth -> folded ancestor at that depth
  items.forEach((h, i) => {
    hiddenBelow.length = h.depth;
    const hidden = hiddenBelow.some(Boolean);
    const row = rows[i];
    if (row.hidden !== hidden) row.hidden = hidden;
    const isFolded = h.kids && folded.has(keys[i]);
    if (row.classList.contains('folded') !== isFolded) row.classList.toggle('folded', isFolded);
    const tri = row.firstChild;
    if (h.kids && tri.textContent !== (isFolded ? '▸' : '▾')) tri.textContent = isFolded ? '▸' : '▾';
    hiddenBelow[h.depth] = isFolded;
  });
}

function rowOf(h, i) {
  const row = el('ol-row');
  row.dataset.level = String(h.level);
  row.dataset.index = String(i);
  row.tabIndex = -1;
  row.style.paddingLeft = `${8 + h.depth * 14}px`;
  row.setAttribute('role', 'treeitem');
  const tri = el(h.kids ? 'ol-tri' : 'ol-tri none', h.kids ? '▾' : '');
  const text = el('ol-text', h.text || '\u00a0');
  row.title = h.text;
  row.append(tri, text);
  return row;
}

function sameLevels(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].level !== b[i].level) return false;
  return true;
}

/** Shows the headings of the open document; rows are rebuilt only when the levels changed. */
export function showHeadings(headings) {
  const list = $('outline-list');
  if (!list) return;
  if (!session.file()) {
    message(OUTLINE_NO_DOC);
    return;
  }
  if (headings.length === 0) {
    message(OUTLINE_EMPTY);
    return;
  }
  if (rows.length && sameLevels(items, headings)) {
    // The same tree (an edit between headings, or in a heading's text): the
    // items take the new lines, and only a changed text touches its row.
    let texts = false;
    headings.forEach((h, i) => {
      const it = items[i];
      it.line = h.line;
      if (it.text === h.text) return;
      it.text = h.text;
      rows[i].lastChild.textContent = h.text || '\u00a0';
      rows[i].title = h.text;
      texts = true;
    });
    // Folds are known by their heading's text.
    if (texts && foldsOfDoc().size) applyFolds();
  } else {
    items = treeOf(headings);
    rows = items.map(rowOf);
    marked = -1;
    list.replaceChildren(...rows);
    applyFolds();
  }
  queueMark();
}

/* ---------- the mark ---------- */

// A heading whose top is this close below the stage's top already holds the reading position.
const MARK_SLACK = 48;

function topLine() {
  if (state.mode === 'edit') {
    const pane = $('edit-pane');
    return pane ? editLineAtY(pane.scrollTop + MARK_SLACK) : 0;
  }
  const pane = $('preview-pane');
  return pane ? previewLineAtY(pane.scrollTop + MARK_SLACK) : 0;
}

function visibleRowOf(i) {
  let k = i;
  while (k >= 0 && rows[k]?.hidden) k = items[k].parent;
  return k;
}

// The list scrolls only as far as it must to show the marked row.
function keepInView(row) {
  const list = $('outline-list');
  if (!list || !row || row.hidden) return;
  const box = row.getBoundingClientRect();
  const top = box.top - list.getBoundingClientRect().top + list.scrollTop;
  const bottom = top + box.height;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
}

function setMark(i) {
  const show = i >= 0 ? visibleRowOf(i) : -1;
  if (show === marked) return;
  if (marked >= 0 && rows[marked]) {
    rows[marked].classList.remove('on');
    rows[marked].removeAttribute('aria-current');
  }
  marked = show;
  if (marked >= 0 && rows[marked]) {
    rows[marked].classList.add('on');
    rows[marked].setAttribute('aria-current', 'location');
    keepInView(rows[marked]);
  }
}

/** Marks the heading that holds the reading position now. */
export function updateMark() {
  if (!items.length) return;
  const pane = state.mode === 'edit' ? $('edit-pane') : $('preview-pane');
  if (pinned && pane && pinned.mode === state.mode && Math.abs(pane.scrollTop - pinned.top) < 1) {
    setMark(pinned.index);
    return;
  }
  pinned = null;
  setMark(headingAt(items, topLine()));
}

// The mark moves in a frame of its own, never inside a key's or a scroll's handling.
let markQueued = false;
function queueMark() {
  if (markQueued) return;
  markQueued = true;
  requestAnimationFrame(() => {
    markQueued = false;
    const t0 = performance.now();
    updateMark();
    timed('vesk:outline-mark', t0);
  });
}

/* ---------- going to a heading ---------- */

/** Brings heading i to the top of the visible stage(s); in split the source follows the preview. */
export function goToHeading(i) {
  const h = items[i];
  if (!h) return;
  actions.jump();
  if (state.mode === 'edit') {
    const pane = $('edit-pane');
    setScrollTop(pane, 'edit', editYForLine(h.line));
    pinned = { index: i, mode: 'edit', top: pane.scrollTop };
    // Lines drawn for the first time correct the editor's height estimates: place it once more.
    requestAnimationFrame(() => {
      if (pinned?.index !== i) return;
      setScrollTop(pane, 'edit', editYForLine(h.line));
      pinned.top = pane.scrollTop;
    });
  } else {
    const pane = $('preview-pane');
    const body = $('preview-body');
    completePreview();
    const target = body?.querySelector(`:scope > [data-line="${h.line}"]`);
    if (!pane || !target) return;
    const top = target.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
    setScrollTop(pane, 'preview', top);
    invalidatePreviewAnchors();
    pinned = { index: i, mode: state.mode, top: pane.scrollTop };
    if (state.mode === 'split') {
      syncEditToPreview();
      // The source lines drawn for the first time correct the editor's estimates: follow once more.
      const again = (n) => requestAnimationFrame(() => {
        if (pinned?.index !== i || state.mode !== 'split') return;
        syncEditToPreview();
        if (n > 1) again(n - 1);
      });
      again(2);
    }
  }
  setMark(i);
}

function toggleFold(i) {
  const keys = keysOf(items);
  const set = foldsOfDoc();
  if (set.has(keys[i])) set.delete(keys[i]);
  else set.add(keys[i]);
  applyFolds();
  marked = -2;  // redraw the mark: it may move to the folded parent
  rows.forEach((r) => r.classList.remove('on'));
  updateMark();
}

function rowIndex(target) {
  const row = target instanceof Element ? target.closest('.ol-row') : null;
  return row ? Number(row.dataset.index) : -1;
}

function focusRow(i) {
  const row = rows[i];
  if (!row) return;
  for (const r of rows) r.tabIndex = -1;
  row.tabIndex = 0;
  row.focus({ preventScroll: true });
  keepInView(row);
}

function onKey(e) {
  const i = rowIndex(e.target);
  if (i < 0) return;
  const step = (dir) => {
    let k = i + dir;
    while (rows[k]?.hidden) k += dir;
    if (rows[k]) focusRow(k);
  };
  if (e.key === 'Enter') goToHeading(i);
  else if (e.key === 'ArrowDown') step(1);
  else if (e.key === 'ArrowUp') step(-1);
  else if ((e.key === 'ArrowLeft' && items[i].kids && !rows[i].classList.contains('folded'))
    || (e.key === 'ArrowRight' && rows[i].classList.contains('folded'))) toggleFold(i);
  else return;
  e.preventDefault();
}

/* ---------- following the document ---------- */

// A document was opened and its headings have not come yet.
let awaiting = false;

/** Wires the outline to the session and the preview; given: {jump}. */
export function initOutline(given = {}) {
  Object.assign(actions, given);
  const list = $('outline-list');
  if (!list) return;
  list.setAttribute('role', 'tree');
  onParsed((blocks) => {
    const t0 = performance.now();
    awaiting = false;
    showHeadings(headingsOfBlocks(blocks));
    timed('vesk:outline', t0);
  });
  session.on('open', () => {
    pinned = null;
    awaiting = true;
    // A long document's whole text is parsed a few frames after its start
    // shows: until then the list stands empty rather than showing the last one.
    queueMicrotask(() => {
      if (!awaiting) return;
      items = [];
      rows = [];
      marked = -1;
      list.replaceChildren();
    });
  });
  session.on('folder', () => message(OUTLINE_NO_DOC));
  session.on('close', () => message(OUTLINE_NO_DOC));
  list.addEventListener('click', (e) => {
    const i = rowIndex(e.target);
    if (i < 0) return;
    if (e.target.closest('.ol-tri') && items[i].kids) toggleFold(i);
    else goToHeading(i);
  });
  list.addEventListener('keydown', onKey);
  for (const id of ['preview-pane', 'edit-pane']) {
    const pane = $(id);
    pane?.addEventListener('scroll', queueMark, { passive: true });
    // A mode change shows or hides a stage: the mark follows the other one.
    if (pane && typeof MutationObserver === 'function') {
      new MutationObserver(queueMark).observe(pane, { attributes: true, attributeFilter: ['hidden'] });
    }
  }
  message(OUTLINE_NO_DOC);
}
