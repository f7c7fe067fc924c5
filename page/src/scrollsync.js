// Split-view scroll synchronisation. Both stages are mapped to fractional
// source lines: the source side through the editor's own height map, the
// preview side through the top-level blocks that carry data-line. Every
// scroll position the script sets goes through setScrollTop, which notes it
// in the echo ledger so that the resulting scroll event is not taken for the
// user's.
import * as session from './session.js';
import { state } from './state.js';
import { $ } from './dom.js';
import { sourceLineAtY, sourceYForLine, onGeometry } from './editor.js';
import { blockAnchors } from './preview-blocks.js';

const expectScroll = { edit: null, preview: null };
// The source stage's offset as last seen by its scroll event or set here: a
// different offset after the editor measured means the editor moved it.
let editSeen = 0;
let previewAnchors = [];
let previewAnchorsDirty = true;

/* ---------- echo ledger ---------- */

export function consumeEcho(which, value) {
  const v = expectScroll[which];
  if (v !== null && v !== undefined && Math.abs(value - v) < 1.5) {
    expectScroll[which] = null;
    return true;
  }
  return false;
}

export function setScrollTop(pane, which, top) {
  if (!pane) return;
  let t = top > 0 ? top : 0;
  const max = Math.max(0, pane.scrollHeight - pane.clientHeight);
  if (t > max) t = max;
  // A stage already at the target sends no event: a ledger entry written now
  // would swallow the user's next real scroll.
  if (Math.abs(pane.scrollTop - t) < 1) {
    expectScroll[which] = null;
    return;
  }
  expectScroll[which] = t;
  pane.scrollTop = t;
  if (which === 'edit') editSeen = pane.scrollTop;
}

/** The ledger entry of a stage (null when empty). */
export function pendingEcho(which) {
  return expectScroll[which];
}

/* ---------- source side ---------- */

export function editLineAtY(top) {
  return sourceLineAtY(top);
}

export function editYForLine(line) {
  return sourceYForLine(line);
}

/* ---------- preview anchors ---------- */

export function invalidatePreviewAnchors() {
  previewAnchorsDirty = true;
}

// The anchors of the preview's top-level blocks: their lines are read when
// the table is built, each top only when a conversion needs it. A
// conversion bisects, so it measures a handful of the thousands of blocks
// of a long document; measuring them all would cost a layout read each.
// The lines come from the blocks the preview put on the page, as their
// data-line says; reading thousands of attributes per render costs more.
function lazyAnchors(body) {
  const known = blockAnchors(body);
  const els = known?.els ?? [];
  const lines = known?.lines ?? [];
  for (const child of known ? [] : body.children) {
    const attr = child.getAttribute('data-line');
    if (attr === null || attr === '') continue;
    const line = Number(attr);
    if (!Number.isFinite(line)) continue;
    els.push(child);
    lines.push(line);
  }
  const tops = new Float64Array(els.length).fill(NaN);
  return {
    length: els.length,
    line: (k) => lines[k],
    // Both read together: the stage may have scrolled since the last read.
    top: (k) => {
      if (Number.isNaN(tops[k])) tops[k] = els[k].getBoundingClientRect().top - body.getBoundingClientRect().top;
      return tops[k];
    },
  };
}

// A list of {line, top} read through the same accessors as the lazy table.
const tableOf = (a) => (Array.isArray(a) ? { length: a.length, line: (k) => a[k].line, top: (k) => a[k].top } : a);

export function buildPreviewAnchors() {
  const pane = $('preview-pane');
  const body = $('preview-body');
  if (!pane || !body || pane.hidden) return;
  previewAnchors = lazyAnchors(body);
  previewAnchorsDirty = false;
}

function anchorTable() {
  if (previewAnchorsDirty) buildPreviewAnchors();
  return previewAnchors;
}

/** The anchor list {line, top}, every top measured. */
export function getPreviewAnchors() {
  const a = tableOf(anchorTable());
  return Array.from({ length: a.length }, (_, k) => ({ line: a.line(k), top: a.top(k) }));
}

// The first k >= 1 whose value at(k) is not below v, or length when none is
// (the values never decrease).
function firstAtLeast(n, at, v) {
  let lo = 1;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at(mid) >= v) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Pixel offset of a fractional line, interpolated between the anchors. */
export function anchorYForLine(anchors, line) {
  const a = tableOf(anchors);
  if (!a || a.length === 0) return 0;
  if (line <= a.line(0)) return a.top(0);
  const k = firstAtLeast(a.length, a.line, line);
  if (k >= a.length) return a.top(a.length - 1);
  const span = a.line(k) - a.line(k - 1);
  const top = a.top(k - 1);
  return span > 0 ? top + ((line - a.line(k - 1)) / span) * (a.top(k) - top) : top;
}

/** Fractional line at a pixel offset; the inverse of anchorYForLine between the first and last anchor. */
export function anchorLineAtY(anchors, top) {
  const a = tableOf(anchors);
  if (!a || a.length === 0) return 0;
  if (top <= a.top(0)) return a.line(0);
  const k = firstAtLeast(a.length, a.top, top);
  if (k >= a.length) return a.line(a.length - 1);
  const span = a.top(k) - a.top(k - 1);
  return span > 0 ? a.line(k - 1) + ((top - a.top(k - 1)) / span) * (a.line(k) - a.line(k - 1)) : a.line(k - 1);
}

export function previewYForLine(line) {
  return anchorYForLine(anchorTable(), line);
}

export function previewLineAtY(top) {
  return anchorLineAtY(anchorTable(), top);
}

/* ---------- the two directions ---------- */

export function syncPreviewToEdit() {
  const edit = $('edit-pane');
  const preview = $('preview-pane');
  if (!edit || !preview) return;
  setScrollTop(preview, 'preview', previewYForLine(editLineAtY(edit.scrollTop)));
}

export function syncEditToPreview() {
  const edit = $('edit-pane');
  const preview = $('preview-pane');
  if (!edit || !preview) return;
  setScrollTop(edit, 'edit', editYForLine(previewLineAtY(preview.scrollTop)));
}

let wired = false;
// The stage the user moved last; the other one follows it. None after a
// document load: both stages rest at the top until the user moves one.
let leader = null;
let followQueued = false;

// The editor knows a line's exact height once it has drawn it; lines it has
// not drawn yet carry an estimate. When drawing corrects the estimates, the
// follower is aligned again, so the stages rest aligned on measured lines.
function followAgain() {
  if (followQueued || !leader || state.mode !== 'split') return;
  followQueued = true;
  requestAnimationFrame(() => {
    followQueued = false;
    if (state.mode !== 'split' || !leader) return;
    if (leader === 'preview') syncEditToPreview();
    else syncPreviewToEdit();
  });
}

export function initSplitSync() {
  if (wired) return;
  const edit = $('edit-pane');
  const preview = $('preview-pane');
  if (!edit || !preview) return;
  wired = true;
  // The echo is consumed before the mode is looked at: settings made in a
  // single-stage mode would otherwise wait and spoil the first sync in split.
  edit.addEventListener('scroll', () => {
    editSeen = edit.scrollTop;
    if (consumeEcho('edit', edit.scrollTop)) return;
    if (state.mode !== 'split') return;
    leader = 'edit';
    syncPreviewToEdit();
  }, { passive: true });
  preview.addEventListener('scroll', () => {
    if (consumeEcho('preview', preview.scrollTop)) return;
    if (state.mode !== 'split') return;
    leader = 'preview';
    syncEditToPreview();
  }, { passive: true });
  // When corrected line heights shift the text, the editor keeps the line at
  // the top in place by moving the stage itself; that move is its own, not
  // the user's, and must not make the source stage the leader.
  onGeometry(() => {
    if (Math.abs(edit.scrollTop - editSeen) >= 1) {
      expectScroll.edit = edit.scrollTop;
      editSeen = edit.scrollTop;
    }
    followAgain();
  });
  // Pictures and the slices of a long document change the preview's height after a render.
  const body = $('preview-body');
  if (body && typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      invalidatePreviewAnchors();
      followAgain();
    }).observe(body);
  }
  session.on('open', () => { leader = null; });
}
