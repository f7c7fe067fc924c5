// Back and forward (Alt+Left, Alt+Right, the mouse's back and forward
// buttons) through the places the user went: documents opened by any means
// and jumps inside a document. A place is {folder, path, line}: the source
// line at the top of the view, kept up to date while the user is there, so
// coming back lands where the user left, in whatever mode.
//
// Other features announce a jump inside the open document with
// recordJump(), called right before they move the stages.
import * as session from './session.js';
import { state } from './state.js';
import { $ } from './dom.js';
import { completePreview } from './render.js';
import {
  setScrollTop, previewLineAtY, previewYForLine, editLineAtY, editYForLine, syncEditToPreview,
} from './scrollsync.js';

export const HISTORY_MAX = 100;

// Handed in by main.js: opening a document reference {folder, path}.
const actions = { openRef: async () => false };

let places = [];
let at = -1;
// Set while this module opens a document, so that the opening adds no place.
let going = null;
// A document was just opened and the user has not touched anything since:
// a jump now (a search hit that opens its document at a line) moves the
// opened place instead of adding one.
let untouched = false;
let busy = false;

const here = () => places[at] ?? null;
const sameDoc = (p, folder, path) => !!p && p.folder === folder && p.path === path;

/** The source line at the top of the view now (preview and split: the preview's; edit: the editor's). */
function topLine() {
  if (state.mode === 'edit') {
    const pane = $('edit-pane');
    return pane ? editLineAtY(pane.scrollTop) : 0;
  }
  const pane = $('preview-pane');
  return pane ? previewLineAtY(pane.scrollTop) : 0;
}

// The current place follows the view while the user is there.
function capture() {
  const p = here();
  if (!p || going || !sameDoc(p, session.folder(), session.file())) return;
  p.line = topLine();
}

let captureQueued = false;
function queueCapture() {
  if (captureQueued) return;
  captureQueued = true;
  requestAnimationFrame(() => {
    captureQueued = false;
    capture();
  });
}

function push(place) {
  places = places.slice(0, at + 1);
  places.push(place);
  if (places.length > HISTORY_MAX) places = places.slice(places.length - HISTORY_MAX);
  at = places.length - 1;
}

/**
 * A jump inside the open document is about to happen (outline, heading
 * link, search hit): where the view stands now is kept for Back, and where
 * the jump lands becomes the current place once the view settles. Call it
 * right before moving the stages. A jump right after its document was
 * opened, before the user touched anything, moves that opened place instead.
 */
export function recordJump() {
  const folder = session.folder();
  const path = session.file();
  if (!folder || !path) return;
  const p = here();
  if (!sameDoc(p, folder, path)) {
    push({ folder, path, line: 0 });
    return;
  }
  if (untouched) return;
  p.line = topLine();
  push({ folder, path, line: p.line });
}

/** Moves the visible stage(s) so that source line `line` is at the top. */
function showLine(line) {
  if (state.mode === 'edit') {
    setScrollTop($('edit-pane'), 'edit', editYForLine(line));
    return;
  }
  completePreview();
  setScrollTop($('preview-pane'), 'preview', previewYForLine(line));
  if (state.mode === 'split') syncEditToPreview();
}

// A document of the open folder that is no longer listed is gone (trashed, or renamed elsewhere).
function gone(p) {
  const listing = session.listing();
  return p.folder === session.folder() && listing != null && !listing.has(p.path);
}

/** Goes `step` places back (-1) or forward (+1); resolves true when it moved. */
export async function go(step) {
  if (busy || at < 0) return false;
  busy = true;
  try {
    capture();
    let target = at + step;
    while (target >= 0 && target < places.length && gone(places[target])) {
      places.splice(target, 1);
      if (target < at) at -= 1;
      if (step < 0) target -= 1;
    }
    const p = places[target];
    if (!p) return false;
    const line = p.line;
    if (!sameDoc(p, session.folder(), session.file())) {
      going = p;
      let ok = false;
      try {
        ok = await actions.openRef({ folder: p.folder, path: p.path });
      } finally {
        going = null;
      }
      if (!ok || !sameDoc(p, session.folder(), session.file())) return false;
    }
    at = places.indexOf(p);
    showLine(line);
    p.line = line;
    // Pictures and lines drawn for the first time settle the layout: place it once more.
    requestAnimationFrame(() => {
      if (here() === p && sameDoc(p, session.folder(), session.file())) showLine(line);
    });
    return true;
  } finally {
    busy = false;
  }
}

export const back = () => go(-1);
export const forward = () => go(1);

/** The places and where the user is among them (for tests). */
export const snapshot = () => ({ at, places: places.map((p) => ({ ...p })) });

function onKeyDown(e) {
  if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  // Ahead of the editor, whose Alt+arrow moves by syntax.
  e.preventDefault();
  e.stopPropagation();
  go(e.key === 'ArrowLeft' ? -1 : 1);
}

// DOM buttons 3 and 4 are the mouse's back and forward buttons.
function onMouse(e) {
  if (e.button !== 3 && e.button !== 4) return;
  e.preventDefault();
  if (e.type === 'mouseup') go(e.button === 3 ? -1 : 1);
}

/** Wires the keys, the mouse buttons and the session; given: {openRef}. */
export function initHistory(given = {}) {
  Object.assign(actions, given);
  session.on('open', ({ path }) => {
    untouched = true;
    if (going) return;
    const folder = session.folder();
    // The same document opened again starts over at its top, in the same place.
    if (sameDoc(here(), folder, path)) here().line = 0;
    else push({ folder, path, line: 0 });
  });
  session.on('renamed', ({ from, to }) => {
    const folder = session.folder();
    for (const p of places) if (p.folder === folder && p.path === from) p.path = to;
  });
  window.addEventListener('keydown', onKeyDown, true);
  for (const type of ['mousedown', 'mouseup', 'auxclick']) window.addEventListener(type, onMouse, true);
  for (const type of ['pointerdown', 'keydown', 'wheel']) {
    window.addEventListener(type, () => { untouched = false; }, { capture: true, passive: true });
  }
  for (const id of ['preview-pane', 'edit-pane']) $(id)?.addEventListener('scroll', queueCapture, { passive: true });
}
