// A content hit of the folder search lands on its match: the line comes to
// the upper third of the visible stage(s), the query's matches there are
// marked in the preview for a moment, and the first one is selected in the
// editor.
import { state } from './state.js';
import { $ } from './dom.js';
import { selectInLine, whenReady } from './editor.js';
import { setScrollTop, syncPreviewToEdit } from './scrollsync.js';

/** How long the preview's marks stay. */
export const MARK_MS = 1800;

/** [from, to) UTF-16 offsets of every case-insensitive match of query in text, left to right. */
export function matchRanges(text, query) {
  const t = String(text ?? '');
  let q = String(query ?? '').trim();
  if (!q) return [];
  let hay = t.toLowerCase();
  // A rare letter that lengthens when lower-cased would shift the offsets:
  // such text is matched as written.
  if (hay.length === t.length) q = q.toLowerCase();
  else hay = t;
  const out = [];
  for (let i = hay.indexOf(q); i >= 0; i = hay.indexOf(q, i + q.length)) out.push([i, i + q.length]);
  return out;
}

// The top-level preview block that holds 0-based source line `line`.
function blockOfLine(body, line) {
  let found = null;
  for (const child of body.children) {
    const at = Number(child.getAttribute('data-line'));
    if (child.getAttribute('data-line') === null || !Number.isFinite(at)) continue;
    if (at > line) break;
    found = child;
  }
  return found;
}

// Wraps the query's matches inside `block` in marks that go again after MARK_MS.
function markMatches(block, query) {
  const marks = [];
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  for (const node of nodes) {
    const ranges = matchRanges(node.data, query);
    for (let k = ranges.length - 1; k >= 0; k--) {
      const [from, to] = ranges[k];
      const tail = node.splitText(from);
      tail.splitText(to - from);
      const mark = document.createElement('mark');
      mark.className = 'hit-mark';
      tail.replaceWith(mark);
      mark.append(tail);
      marks.unshift(mark);
    }
  }
  if (marks.length) {
    setTimeout(() => {
      for (const m of marks) {
        const parent = m.parentNode;
        if (!parent) continue;
        m.replaceWith(...m.childNodes);
        parent.normalize();
      }
    }, MARK_MS);
  }
  return marks;
}

/**
 * Brings 1-based line `lineNo` of the open document into view and marks the
 * query on it; `text` is the document's text. Call once the document is open.
 * completePreview puts the whole preview on the page first.
 */
export function landOnLine(text, lineNo, query, { completePreview = () => {} } = {}) {
  const line = Math.max(0, Number(lineNo) - 1);
  const lineText = String(text ?? '').split('\n')[line] ?? '';
  const [first] = matchRanges(lineText, query);
  const pane = $('preview-pane');
  const body = $('preview-body');
  let marks = [];
  if (pane && body && !pane.hidden) {
    completePreview();
    const block = blockOfLine(body, line);
    if (block) {
      marks = markMatches(block, query);
      // Preview alone: the match itself goes to the upper third. In split the
      // source stage leads and the preview follows it through the sync.
      if (state.mode === 'preview') {
        const target = marks[0] ?? block;
        const top = target.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
        setScrollTop(pane, 'preview', Math.round(top - pane.clientHeight / 3));
      }
    }
  }
  if (state.mode !== 'preview') {
    const [from, to] = first ?? [0, 0];
    whenReady(() => {
      selectInLine(line, from, to);
      // The editor scrolls its stage as it draws, a frame on; the preview
      // then takes the same place.
      if (state.mode === 'split') {
        requestAnimationFrame(() => requestAnimationFrame(() => { if (state.mode === 'split') syncPreviewToEdit(); }));
      }
    });
  }
  return marks;
}
