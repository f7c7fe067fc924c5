// The preview's top-level blocks on the page. A render hands over every
// block of the text; only the blocks whose content changed are replaced, so
// an edit re-lays out a few blocks instead of the whole document. A newly
// opened document shows its first blocks at once and the rest follows in
// slices between frames; #preview-body is aria-busy until it is whole.

// The first slice: enough to fill a stage and more before the first frame.
export const FIRST_LINES = 400;
const FIRST_SLICE_CHARS = 60000;
// Each later slice; its layout is what a frame waits for.
const SLICE_CHARS = 40000;

const LINE_ATTR = / data-line="(\d+)"/g;

/** Notes how long a piece of the preview's work took, from t0 until now (benchmarks read it). */
export function timed(name, t0) {
  try {
    performance.measure(name, { start: t0, end: performance.now() });
  } catch {
    // timing is optional
  }
}

/**
 * {html, key, line}: key is the HTML without its source lines, which move
 * with every edit above; htmlLine is the line the HTML was written for.
 */
export function block(html, line) {
  return { html, key: html.replace(LINE_ATTR, ''), line, htmlLine: line };
}

// What the page shows: one entry per block, with its element.
let shown = [];
// Blocks still to go on the page, a slice per task.
let pending = [];
let fillTask = null;
let fillBody = null;
// showNew put up the start of a document whose other blocks come through showMore.
let awaitingMore = false;
const watching = [];
const watchers = {
  added: (els) => { for (const w of watching) w.added?.(els); },
  removed: (els) => { for (const w of watching) w.removed?.(els); },
};

/** added(elements) runs after new elements went on the page, removed(elements) after they left it. */
export function watchBlocks(given) {
  watching.push(given);
}

function elementsOf(blocks) {
  const tpl = document.createElement('template');
  tpl.innerHTML = blocks.map((b) => b.html).join('');
  const els = [...tpl.content.children];
  if (els.length !== blocks.length) return null;
  // A block whose lines moved since its HTML was written.
  blocks.forEach((b, i) => {
    if (b.line === b.htmlLine || b.line === null || b.htmlLine === null) return;
    for (const e of [els[i], ...els[i].querySelectorAll('[data-line]')]) moveBy(e, b.line - b.htmlLine);
  });
  return els;
}

const moveBy = (e, delta) => {
  const v = e.getAttribute('data-line');
  if (v !== null && v !== '') e.setAttribute('data-line', String(Number(v) + delta));
};

// Every data-line inside el moves by delta lines: the block's own at once
// (line: its new value, when known), the ones inside it a few blocks per
// task after the frame, since an edit near the top moves thousands.
const owing = new Map();
let owingTask = null;
function shiftLines(el, delta, line = null) {
  if (line === null) moveBy(el, delta);
  else el.setAttribute('data-line', String(line));
  if (!el.firstElementChild) return;
  owing.set(el, (owing.get(el) ?? 0) + delta);
  owingTask ??= afterNextFrame(payLines);
}

// A task of payLines stops after this long.
const LINES_MS = 4;

function payLines() {
  const t0 = performance.now();
  owingTask = null;
  for (const [el, delta] of owing) {
    if (performance.now() - t0 > LINES_MS) break;
    owing.delete(el);
    for (const e of el.querySelectorAll('[data-line]')) moveBy(e, delta);
  }
  if (owing.size) owingTask = afterNextFrame(payLines);
  timed('vesk:preview-lines', t0);
}

/** The data-line values inside the block that holds el, right now. */
export function settleLines(el) {
  for (const [block, delta] of owing) {
    if (!block.contains(el)) continue;
    owing.delete(block);
    for (const e of block.querySelectorAll('[data-line]')) moveBy(e, delta);
  }
}

/** Runs fn in a task after the next frame, unless cancel() came first. */
export function afterNextFrame(fn) {
  let live = true;
  requestAnimationFrame(() => setTimeout(() => { if (live) fn(); }, 0));
  return { cancel: () => { live = false; } };
}

function markBusy(body) {
  if (fillTask !== null || awaitingMore) body.setAttribute('aria-busy', 'true');
  else body.removeAttribute('aria-busy');
}

function stopFill() {
  fillTask?.cancel();
  fillTask = null;
  fillBody = null;
}

function clear(body) {
  owing.clear();
  watchers.removed([...body.children]);
  body.replaceChildren();
  shown = [];
}

// Appends blocks from pending until maxChars of HTML went in; false when
// the elements could not be matched to the blocks (then nothing went in).
function appendSlice(body, maxChars) {
  let n = 0;
  let size = 0;
  while (n < pending.length && (n === 0 || size < maxChars)) size += pending[n++].html.length;
  const slice = pending.slice(0, n);
  const els = elementsOf(slice);
  if (!els) return false;
  body.append(...els);
  watchers.added(els);
  slice.forEach((b, i) => shown.push({ ...b, el: els[i] }));
  pending = pending.slice(n);
  return true;
}

function whole(body, blocks) {
  stopFill();
  clear(body);
  const els = elementsOf(blocks);
  if (els) {
    body.append(...els);
    shown = blocks.map((b, i) => ({ ...b, el: els[i] }));
  } else {
    // Elements that do not pair with blocks one to one: shown as one piece,
    // and the next render replaces it whole.
    body.innerHTML = blocks.map((b) => b.html).join('');
  }
  watchers.added([...body.children]);
  pending = [];
}

// One slice per frame, each after the frame that shows the one before.
function fillLater(body) {
  fillBody = body;
  const step = () => {
    const t0 = performance.now();
    fillTask = null;
    if (!appendSlice(body, SLICE_CHARS)) whole(body, [...shown, ...pending]);
    else if (pending.length) fillTask = afterNextFrame(step);
    if (fillTask === null) fillBody = null;
    markBusy(body);
    timed('vesk:preview-fill', t0);
  };
  fillTask = afterNextFrame(step);
}

/**
 * Puts the blocks of a newly opened document on the page: its start now,
 * the rest in slices. more: the blocks are only the document's start; the
 * others come through showMore.
 */
export function showNew(body, blocks, { more = false } = {}) {
  stopFill();
  clear(body);
  awaitingMore = more;
  let n = 0;
  let size = 0;
  while (n < blocks.length && (blocks[n].line ?? 0) < FIRST_LINES && size < FIRST_SLICE_CHARS) size += blocks[n++].html.length;
  pending = blocks;
  if (!appendSlice(body, size)) whole(body, blocks);
  else if (pending.length) fillLater(body);
  markBusy(body);
}

/** Completes a document still coming in slices (a jump to a heading needs all of it). */
export function finishFill() {
  const body = fillBody;
  if (!body) return;
  stopFill();
  if (pending.length && !appendSlice(body, Infinity)) whole(body, [...shown, ...pending]);
  pending = [];
  markBusy(body);
}

/**
 * More blocks of the document whose start showNew put up: blocks holds all
 * that are known, and they follow in slices. more: still others to come.
 */
export function showMore(body, blocks, { more = false } = {}) {
  awaitingMore = more;
  const have = shown.length + pending.length;
  const same = (b, i) => b.key === blocks[i].key && b.line === blocks[i].line;
  const start = shown.length > 0 && have <= blocks.length && shown[0].el.parentNode === body
    && shown.every(same) && pending.every((b, i) => same(b, shown.length + i));
  if (!start) {
    showNew(body, blocks, { more });
    return;
  }
  pending.push(...blocks.slice(have));
  if (pending.length && fillTask === null) fillLater(body);
  markBusy(body);
}

/**
 * Shows an edit whose blocks are known: from the block at index `from`,
 * `removed` blocks gave way to `added`, and the source lines of the blocks
 * after them moved by `lines`. blocks: all blocks after the edit.
 */
export function showSpliced(body, blocks, change) {
  let { from, removed, added } = change;
  const { lines } = change;
  awaitingMore = false;
  const n = shown.length;
  if (!n || shown[0].el.parentNode !== body || n + pending.length !== blocks.length - added.length + removed) {
    showChanged(body, blocks);
    return;
  }
  if (from >= n) {
    // Not on the page yet: the slices to come take the new blocks.
    pending = blocks.slice(n);
    markBusy(body);
    return;
  }
  // Blocks parsed again that came out the same keep their elements.
  const keep = (i, b) => {
    const old = shown[i];
    if (b.line !== old.line && b.line !== null && old.line !== null) shiftLines(old.el, b.line - old.line);
    shown[i] = { ...b, el: old.el };
  };
  while (added.length && removed && from < n && shown[from].key === added[0].key) {
    keep(from, added[0]);
    added = added.slice(1);
    from++;
    removed--;
  }
  let tailKept = 0;
  while (added.length && removed && from + removed - 1 < n && shown[from + removed - 1].key === added.at(-1).key) {
    keep(from + removed - 1, added.at(-1));
    added = added.slice(0, -1);
    removed--;
    tailKept++;
  }
  const els = elementsOf(added);
  if (!els) {
    whole(body, blocks);
    markBusy(body);
    return;
  }
  const end = Math.min(n, from + removed);
  const trimmed = Math.min(n, from + removed + tailKept) - end;
  const after = end < n ? shown[end].el : null;
  const gone = shown.slice(from, end).map((b) => b.el);
  for (const el of gone) el.remove();
  watchers.removed(gone);
  if (after) for (const el of els) body.insertBefore(el, after);
  else body.append(...els);
  watchers.added(els);
  const kept = shown.slice(end);
  // Kept just above as the same block: already where it belongs. The
  // entries are this list's own, so they move in place.
  if (lines) {
    for (let i = trimmed; i < kept.length; i++) {
      const b = kept[i];
      if (b.line === null) continue;
      b.line += lines;
      shiftLines(b.el, lines, b.line);
    }
  }
  shown = [...shown.slice(0, from), ...added.map((b, i) => ({ ...b, el: els[i] })), ...kept];
  pending = blocks.slice(shown.length);
  markBusy(body);
}

/** Shows the blocks of the same document after a change: the changed run of blocks is replaced. */
export function showChanged(body, blocks) {
  finishFill();
  awaitingMore = false;
  const old = shown;
  if (!old.length || old[0].el.parentNode !== body) {
    whole(body, blocks);
    markBusy(body);
    return;
  }
  let p = 0;
  while (p < old.length && p < blocks.length && old[p].key === blocks[p].key) p++;
  let s = 0;
  while (s < old.length - p && s < blocks.length - p && old[old.length - 1 - s].key === blocks[blocks.length - 1 - s].key) s++;
  const added = blocks.slice(p, blocks.length - s);
  const els = elementsOf(added);
  if (!els) {
    whole(body, blocks);
    markBusy(body);
    return;
  }
  const after = s ? old[old.length - s].el : null;
  const gone = old.slice(p, old.length - s).map((b) => b.el);
  for (const el of gone) el.remove();
  watchers.removed(gone);
  for (const el of els) body.insertBefore(el, after);
  watchers.added(els);
  const kept = old.slice(old.length - s).map((b, i) => {
    const now = blocks[blocks.length - s + i];
    if (now.line !== b.line && now.line !== null && b.line !== null) shiftLines(b.el, now.line - b.line);
    return { ...now, el: b.el };
  });
  shown = [...old.slice(0, p), ...added.map((b, i) => ({ ...b, el: els[i] })), ...kept];
  markBusy(body);
}

/**
 * The top-level elements of the page that carry a source line, with their
 * lines ({els, lines}), from what was put on the page; null when the page
 * holds elements that are not its blocks one to one.
 */
export function blockAnchors(body) {
  const n = shown.length;
  if (body.childElementCount !== n || (n && (shown[0].el !== body.firstElementChild || shown[n - 1].el !== body.lastElementChild))) return null;
  const els = [];
  const lines = [];
  for (const b of shown) {
    if (b.line === null) continue;
    els.push(b.el);
    lines.push(b.line);
  }
  return { els, lines };
}

/** Empties the preview (no renderer, or a message instead of blocks). */
export function forget(body) {
  stopFill();
  clear(body);
  pending = [];
  awaitingMore = false;
  markBusy(body);
}
