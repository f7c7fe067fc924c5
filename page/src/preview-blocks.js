// The preview's top-level blocks on the page. A render hands over every
// block of the text; only the blocks whose content changed are replaced, so
// an edit re-lays out a few blocks instead of the whole document. A newly
// opened document shows its first blocks at once and the rest follows in
// slices between frames; #preview-body is aria-busy until it is whole.

// The first slice: enough to fill a stage and more before the first frame.
const FIRST_SLICE_LINES = 400;
const FIRST_SLICE_CHARS = 60000;
// Each later slice; its layout is what a frame waits for.
const SLICE_CHARS = 40000;

const LINE_ATTR = / data-line="(\d+)"/g;

/** {html, key, line}: key is the HTML without its source lines, which move with every edit above. */
export function block(html, line) {
  return { html, key: html.replace(LINE_ATTR, ''), line };
}

// What the page shows: one entry per block, with its element.
let shown = [];
let pending = [];
let fillTimer = null;
let fillBody = null;
let onSlice = null;

/** fn(container) runs on every set of new elements before they go on the page. */
export function beforeInsert(fn) {
  onSlice = fn;
}

function elementsOf(blocks) {
  const tpl = document.createElement('template');
  tpl.innerHTML = blocks.map((b) => b.html).join('');
  onSlice?.(tpl.content);
  const els = [...tpl.content.children];
  return els.length === blocks.length ? els : null;
}

// Every data-line inside el moves by delta lines.
function shiftLines(el, delta) {
  for (const e of [el, ...el.querySelectorAll('[data-line]')]) {
    const v = e.getAttribute('data-line');
    if (v !== null && v !== '') e.setAttribute('data-line', String(Number(v) + delta));
  }
}

function stopFill() {
  if (fillTimer !== null) clearTimeout(fillTimer);
  fillTimer = null;
  fillBody?.removeAttribute('aria-busy');
  fillBody = null;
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
  slice.forEach((b, i) => shown.push({ ...b, el: els[i] }));
  pending = pending.slice(n);
  return true;
}

function whole(body, blocks) {
  stopFill();
  const els = elementsOf(blocks);
  if (els) {
    body.replaceChildren(...els);
    shown = blocks.map((b, i) => ({ ...b, el: els[i] }));
  } else {
    // Elements that do not pair with blocks one to one: shown as one piece,
    // and the next render replaces it whole.
    body.innerHTML = blocks.map((b) => b.html).join('');
    shown = [];
  }
  pending = [];
}

function fillLater(body) {
  fillBody = body;
  body.setAttribute('aria-busy', 'true');
  const step = () => {
    fillTimer = null;
    if (!appendSlice(body, SLICE_CHARS)) {
      whole(body, [...shown, ...pending]);
      return;
    }
    if (pending.length) fillTimer = setTimeout(step, 0);
    else stopFill();
  };
  fillTimer = setTimeout(step, 0);
}

/** Puts the blocks of a newly opened document on the page: its start now, the rest in slices. */
export function showNew(body, blocks) {
  stopFill();
  body.replaceChildren();
  shown = [];
  let n = 0;
  let size = 0;
  while (n < blocks.length && (blocks[n].line ?? 0) < FIRST_SLICE_LINES && size < FIRST_SLICE_CHARS) size += blocks[n++].html.length;
  pending = blocks;
  if (!appendSlice(body, size)) {
    whole(body, blocks);
    return;
  }
  if (pending.length) fillLater(body);
}

/** Completes a document still coming in slices (a jump to a heading needs all of it). */
export function finishFill() {
  if (!fillBody) return;
  const body = fillBody;
  stopFill();
  if (pending.length && !appendSlice(body, Infinity)) whole(body, [...shown, ...pending]);
  pending = [];
}

/** Shows the blocks of the same document after a change: the changed run of blocks is replaced. */
export function showChanged(body, blocks) {
  finishFill();
  const old = shown;
  if (!old.length || old[0].el.parentNode !== body) {
    whole(body, blocks);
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
    return;
  }
  const after = s ? old[old.length - s].el : null;
  for (const b of old.slice(p, old.length - s)) b.el.remove();
  for (const el of els) body.insertBefore(el, after);
  const kept = old.slice(old.length - s).map((b, i) => {
    const now = blocks[blocks.length - s + i];
    if (now.line !== b.line && now.line !== null && b.line !== null) shiftLines(b.el, now.line - b.line);
    return { ...now, el: b.el };
  });
  shown = [...old.slice(0, p), ...added.map((b, i) => ({ ...b, el: els[i] })), ...kept];
}

/** Empties the preview (no renderer, or a message instead of blocks). */
export function forget() {
  stopFill();
  shown = [];
  pending = [];
}
