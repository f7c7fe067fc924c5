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

export function buildPreviewAnchors() {
  const pane = $('preview-pane');
  const body = $('preview-body');
  if (!pane || !body || pane.hidden) return;
  const base = body.getBoundingClientRect().top;
  const list = [];
  for (const child of body.children) {
    const attr = child.getAttribute('data-line');
    if (attr === null || attr === '') continue;
    const line = Number(attr);
    if (!Number.isFinite(line)) continue;
    list.push({ line, top: child.getBoundingClientRect().top - base });
  }
  previewAnchors = list;
  previewAnchorsDirty = false;
}

export function getPreviewAnchors() {
  if (previewAnchorsDirty) buildPreviewAnchors();
  return previewAnchors;
}

/** Pixel offset of a fractional line, interpolated between the anchors. */
export function anchorYForLine(anchors, line) {
  if (!anchors || anchors.length === 0) return 0;
  if (line <= anchors[0].line) return anchors[0].top;
  for (let k = 1; k < anchors.length; k++) {
    const p = anchors[k - 1];
    const q = anchors[k];
    if (line <= q.line) {
      const span = q.line - p.line;
      return span > 0 ? p.top + ((line - p.line) / span) * (q.top - p.top) : p.top;
    }
  }
  return anchors[anchors.length - 1].top;
}

/** Fractional line at a pixel offset; the inverse of anchorYForLine between the first and last anchor. */
export function anchorLineAtY(anchors, top) {
  if (!anchors || anchors.length === 0) return 0;
  if (top <= anchors[0].top) return anchors[0].line;
  for (let k = 1; k < anchors.length; k++) {
    const p = anchors[k - 1];
    const q = anchors[k];
    if (top <= q.top) {
      const span = q.top - p.top;
      return span > 0 ? p.line + ((top - p.top) / span) * (q.line - p.line) : p.line;
    }
  }
  return anchors[anchors.length - 1].line;
}

export function previewYForLine(line) {
  return anchorYForLine(getPreviewAnchors(), line);
}

export function previewLineAtY(top) {
  return anchorLineAtY(getPreviewAnchors(), top);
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
