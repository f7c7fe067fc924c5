// Split-view scroll synchronisation. Both stages are mapped to fractional
// source lines: the source side through a measured table of line tops, the
// preview side through the top-level blocks that carry data-line. Every
// scroll position the script sets goes through setScrollTop, which notes it
// in the echo ledger so that the resulting scroll event is not taken for the
// user's.
import { state } from './state.js';

const expectScroll = { edit: null, preview: null };
let editMap = null;          // { y: Float64Array } with one entry more than the text has lines
let measureCanvas = null;
let previewAnchors = [];
let previewAnchorsDirty = true;

// Widths of line texts under one font; a line whose text is unchanged is not
// measured again. Rebuilt per build so it holds only the current lines.
let widthFont = '';
let widthCache = new Map();

const $ = (id) => document.getElementById(id);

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
}

/** The ledger entry of a stage (null when empty). */
export function pendingEcho(which) {
  return expectScroll[which];
}

/* ---------- edit map ---------- */

/**
 * Line tops of a text: lines wrap into rows of wrapW pixels, each row lineH
 * high; the total is then scaled onto the real content height.
 * Returns a Float64Array with lines.length + 1 entries.
 */
export function computeLineTops(lines, widthOf, wrapW, lineH, padTop, padBottom, contentH) {
  const n = lines.length;
  const y = new Float64Array(n + 1);
  let total = 0;
  for (let i = 0; i < n; i++) {
    y[i] = total;
    const line = lines[i];
    const rows = line.length === 0 ? 1 : Math.max(1, Math.ceil(widthOf(line) / wrapW - 0.000001));
    total += rows * lineH;
  }
  y[n] = total;
  const real = Math.max(1, contentH - padTop - padBottom);
  const scale = total > 0 ? real / total : 1;
  for (let i = 0; i <= n; i++) y[i] = padTop + y[i] * scale;
  return y;
}

/** Width estimate without a canvas: full width above U+2E7F (and outside the BMP), 0.6 em otherwise. */
export function estimateWidth(text, fontPx) {
  const fs = fontPx > 0 ? fontPx : 13.5;
  let w = 0;
  for (const ch of text) w += ch.charCodeAt(0) > 0x2e7f ? fs : 0.6 * fs;
  return w;
}

function px(v) {
  const n = parseFloat(v);
  return Number.isFinite(n) ? n : 0;
}

function canvasMeasurer(font) {
  try {
    if (!measureCanvas) measureCanvas = document.createElement('canvas');
    const ctx = measureCanvas.getContext('2d');
    if (!ctx || typeof ctx.measureText !== 'function') return null;
    ctx.font = font;
    if (!Number.isFinite(ctx.measureText('M').width)) return null;
    return (s) => ctx.measureText(s).width;
  } catch {
    return null;
  }
}

export function buildEditMap(contentH) {
  const pane = $('edit-pane');
  const editor = $('editor');
  if (!pane || !editor || pane.hidden) return;
  const cs = getComputedStyle(editor);
  const padTop = px(cs.paddingTop);
  const padBottom = px(cs.paddingBottom);
  const padLeft = px(cs.paddingLeft);
  const padRight = px(cs.paddingRight);
  const wrapW = Math.max(1, editor.clientWidth - padLeft - padRight);
  const fontSize = parseFloat(cs.fontSize);
  let lineH = parseFloat(cs.lineHeight);
  if (!Number.isFinite(lineH) || lineH === 0) lineH = 1.85 * fontSize;
  if (!Number.isFinite(lineH) || lineH === 0) lineH = 25;

  const font = [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(' ');
  const measure = canvasMeasurer(font);
  let widthOf;
  if (measure) {
    if (font !== widthFont) {
      widthFont = font;
      widthCache = new Map();
    }
    const old = widthCache;
    const fresh = new Map();
    widthOf = (s) => {
      let w = fresh.get(s);
      if (w === undefined) {
        w = old.get(s);
        if (w === undefined) w = measure(s);
        fresh.set(s, w);
      }
      return w;
    };
    editMap = { y: computeLineTops(editor.value.split('\n'), widthOf, wrapW, lineH, padTop, padBottom, contentH) };
    widthCache = fresh;
  } else {
    widthOf = (s) => estimateWidth(s, fontSize);
    editMap = { y: computeLineTops(editor.value.split('\n'), widthOf, wrapW, lineH, padTop, padBottom, contentH) };
  }
}

/** The current edit map's line tops (null before the first build). */
export function getEditMap() {
  return editMap ? editMap.y : null;
}

/** Fractional line at pixel offset top of a line-top table; past the end it goes on at the last line's rate. */
export function lineAtY(y, top) {
  if (!y || y.length < 2) return 0;
  if (top <= y[0]) return 0;
  let lo = 0;
  let hi = y.length - 1;
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (y[mid] <= top) lo = mid;
    else hi = mid;
  }
  const seg = y[lo + 1] - y[lo];
  return seg > 0 ? lo + (top - y[lo]) / seg : lo;
}

/** Pixel offset of a fractional line; line 0 and above is the stage's true top. */
export function yForLine(y, line) {
  if (!y || y.length < 2) return 0;
  const n = y.length - 1;
  if (!(line > 0)) return 0;
  if (line >= n) return y[n];
  const i = Math.floor(line);
  return y[i] + (line - i) * (y[i + 1] - y[i]);
}

export function editLineAtY(top) {
  return lineAtY(editMap?.y, top);
}

export function editYForLine(line) {
  return yForLine(editMap?.y, line);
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

export function initSplitSync() {
  if (wired) return;
  const edit = $('edit-pane');
  const preview = $('preview-pane');
  if (!edit || !preview) return;
  wired = true;
  // The echo is consumed before the mode is looked at: settings made in a
  // single-stage mode would otherwise wait and spoil the first sync in split.
  edit.addEventListener('scroll', () => {
    if (consumeEcho('edit', edit.scrollTop)) return;
    if (state.mode !== 'split') return;
    syncPreviewToEdit();
  }, { passive: true });
  preview.addEventListener('scroll', () => {
    if (consumeEcho('preview', preview.scrollTop)) return;
    if (state.mode !== 'split') return;
    syncEditToPreview();
  }, { passive: true });
}
