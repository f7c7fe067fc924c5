// Quick open (Ctrl+P): a box over the content area that finds a document
// of the open folder by a fuzzy match on its relative path. Recently opened
// documents come first while the input is empty. Only the rows that fit are
// on the page; the ranking keeps the best matches and the count of all.
import * as session from './session.js';
import { $, el } from './dom.js';
import { createRanker, match, prepare, queryChars } from './fuzzy.js';
import { pathOrder } from './order.js';

export const QO_NO_FOLDER = '先打开一个文件夹';
export const QO_EMPTY_FOLDER = '这个文件夹里没有 .md 文件';
export const QO_NO_MATCH = '没有匹配的文档';
// The best matches kept for the list; the count covers all of them.
export const QO_KEEP = 200;

// Handed in by main.js: opening a path, and the recent documents of the open folder (newest first).
const actions = { openFile: async () => false, recent: () => [] };

let ranker = null;
let rankedPaths = null;   // the listing the ranker was built over
let byName = null;        // that listing's indices in name order, made when first shown
let order = [];           // indices into the listing, best first (or recent first)
let total = 0;
let query = [];           // the query's characters
let queryText = '';       // the input's text they came from
let selected = 0;
let first = 0;            // index in `order` of the first row shown
let fit = 10;             // rows that fit in the box
let restoreFocus = null;

const isOpen = () => !!$('quick-open') && !$('quick-open').hidden;

function rowHeight() {
  const v = parseFloat(getComputedStyle($('quick-open')).getPropertyValue('--qo-row-h'));
  return Number.isFinite(v) && v > 0 ? v : 34;
}

function rankerFor(paths) {
  if (ranker && rankedPaths === paths) return ranker;
  rankedPaths = paths;
  byName = null;
  ranker = createRanker(paths, { limit: QO_KEEP });
  return ranker;
}

// Recent documents of this listing first, then the others in name order.
function recentFirst(paths) {
  byName ??= pathOrder(paths);
  const want = new Map(actions.recent().map((p, i) => [p, i]));
  const head = [];
  const rest = [];
  for (const i of byName) {
    const r = want.get(paths[i]);
    if (r !== undefined && head[r] === undefined) head[r] = i;
    else rest.push(i);
  }
  return head.filter((i) => i !== undefined).concat(rest);
}

/** Ranks the listing for the input's text and redraws the rows. */
export function refresh() {
  const t0 = performance.now();
  rankAndDraw();
  // Benchmarks read how long a keystroke's ranking and redraw took.
  try {
    performance.measure('vesk:quick-open', { start: t0, end: performance.now() });
  } catch {
    // timing is optional
  }
}

function rankAndDraw() {
  const input = $('qo-input');
  const paths = session.paths();
  if (!session.folder() || !Array.isArray(paths)) {
    order = [];
    total = 0;
    draw(QO_NO_FOLDER);
    return;
  }
  if (paths.length === 0) {
    order = [];
    total = 0;
    draw(QO_EMPTY_FOLDER);
    return;
  }
  const text = input?.value ?? '';
  queryText = text;
  query = queryChars(text);
  const r = rankerFor(paths);
  // A key ranks the rows in view; more come when the selection goes past them.
  const { total: n, best } = r.rank(text, fit);
  order = best === null ? recentFirst(paths) : best;
  total = n;
  selected = 0;
  first = 0;
  draw(order.length ? null : QO_NO_MATCH);
}

// The name with its matched characters emphasised, as text nodes and <b>.
function marked(text, offset, at) {
  const frag = document.createDocumentFragment();
  let from = 0;
  const hits = at.filter((i) => i >= offset && i < offset + text.length).map((i) => i - offset);
  for (const i of hits) {
    if (i > from) frag.append(text.slice(from, i));
    const len = text.codePointAt(i) > 0xffff ? 2 : 1;
    const b = document.createElement('b');
    b.textContent = text.slice(i, i + len);
    frag.append(b);
    from = i + len;
  }
  if (from < text.length) frag.append(text.slice(from));
  return frag;
}

function rowFor(k) {
  const paths = session.paths();
  const path = paths[order[k]];
  const cut = path.lastIndexOf('/') + 1;
  const at = query.length ? (match(prepare(path), query)?.at ?? []) : [];
  const row = el('qo-row');
  row.dataset.path = path;
  row.dataset.k = String(k);
  row.setAttribute('role', 'option');
  const name = el('qo-name');
  name.append(marked(path.slice(cut), cut, at));
  const dir = el('qo-dir');
  dir.append(marked(path.slice(0, Math.max(0, cut - 1)), 0, at));
  row.append(name, dir);
  row.title = path;
  if (k === selected) {
    row.classList.add('on');
    row.setAttribute('aria-selected', 'true');
  }
  return row;
}

function draw(msg = null) {
  const list = $('qo-list');
  const foot = $('qo-foot');
  if (!list) return;
  if (msg) {
    list.style.height = '';
    list.replaceChildren(el('empty', msg));
    if (foot) foot.textContent = '';
    return;
  }
  const shown = Math.min(fit, order.length);
  list.style.height = `${shown * rowHeight()}px`;
  const rows = [];
  for (let k = first; k < first + shown && k < order.length; k++) rows.push(rowFor(k));
  list.replaceChildren(...rows);
  if (foot) {
    foot.textContent = query.length
      ? (total > QO_KEEP ? `${total} 个匹配，列出最好的 ${QO_KEEP} 个` : `${total} 个匹配`)
      : `${order.length} 个文档`;
  }
}

// The best up to row k ranked, when the list goes that far.
function rankedTo(k) {
  if (k < order.length || order.length >= Math.min(total, QO_KEEP) || !query.length || !ranker) return;
  order = ranker.rank(queryText, QO_KEEP).best ?? order;
}

function moveTo(k) {
  rankedTo(k);
  if (!order.length) return;
  selected = Math.max(0, Math.min(order.length - 1, k));
  if (selected < first) first = selected;
  else if (selected >= first + fit) first = selected - fit + 1;
  draw();
}

function scrollBy(rowsDown) {
  rankedTo(first + fit + rowsDown - 1);
  if (!order.length) return;
  first = Math.max(0, Math.min(Math.max(0, order.length - fit), first + rowsDown));
  if (selected < first) selected = first;
  else if (selected >= first + fit) selected = first + fit - 1;
  draw();
}

async function openSelected(k = selected) {
  const paths = session.paths();
  const path = Array.isArray(paths) ? paths[order[k]] : undefined;
  if (path === undefined) return;
  closeQuickOpen();
  await actions.openFile(path);
}

export function openQuickOpen() {
  const box = $('quick-open');
  const input = $('qo-input');
  if (!box || !input) return;
  if (!isOpen()) restoreFocus = document.activeElement;
  box.hidden = false;
  const room = Math.min(window.innerHeight * 0.6, 460);
  fit = Math.max(3, Math.floor(room / rowHeight()));
  input.value = '';
  refresh();
  input.focus();
}

export function closeQuickOpen() {
  const box = $('quick-open');
  if (!box || box.hidden) return;
  box.hidden = true;
  const back = restoreFocus;
  restoreFocus = null;
  if (back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
}

/** The box as a floating thing, for the close-popups rule (keys.js). */
export const quickOpenPopup = {
  isOpen,
  owns: (t) => !!$('quick-open')?.contains(t),
  close: closeQuickOpen,
};

/** Wires the box; given: {openFile, recent}. */
export function initQuickOpen(given = {}) {
  Object.assign(actions, given);
  const input = $('qo-input');
  const list = $('qo-list');
  if (!input || !list) return;
  // Input-method composition shows letters that are not the query yet.
  input.addEventListener('input', (e) => { if (!e.isComposing) refresh(); });
  input.addEventListener('compositionend', () => refresh());
  input.addEventListener('keydown', (e) => {
    if (e.isComposing) return;
    const keys = {
      ArrowDown: () => moveTo(selected + 1),
      ArrowUp: () => moveTo(selected - 1),
      PageDown: () => moveTo(selected + fit),
      PageUp: () => moveTo(selected - fit),
      Enter: () => { openSelected(); },
      Escape: closeQuickOpen,
    };
    const act = keys[e.key];
    if (!act) return;
    e.preventDefault();
    e.stopPropagation();
    act();
  });
  list.addEventListener('click', (e) => {
    const row = e.target instanceof Element ? e.target.closest('.qo-row') : null;
    if (row) openSelected(Number(row.dataset.k));
  });
  list.addEventListener('wheel', (e) => {
    e.preventDefault();
    scrollBy(Math.sign(e.deltaY) * 3);
  }, { passive: false });
  // A new listing (another folder, files come and go) is ranked anew.
  for (const topic of ['listing', 'relisted', 'folder']) session.on(topic, () => { if (isOpen()) refresh(); });
}
