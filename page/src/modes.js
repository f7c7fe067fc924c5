// The three view modes, the re-measuring that follows a change of layout,
// and where the stages stand when a document is opened.
import * as session from './session.js';
import { state, storageSet, MODE_KEY, SPLIT_MIN_W } from './state.js';
import { $ } from './dom.js';
import { renderPreview } from './render.js';
import { measureEditor, whenReady } from './editor.js';
import { invalidatePreviewAnchors, syncPreviewToEdit, setScrollTop } from './scrollsync.js';

export const MODES = ['preview', 'split', 'edit'];

const STAGES = [['edit-pane', 'edit'], ['preview-pane', 'preview']];
// A stage hidden when a document was opened goes to the top when it shows:
// a hidden stage cannot be scrolled, and would show the old document's offset.
const topOnShow = { edit: false, preview: false };

function applyPendingTops() {
  for (const [id, which] of STAGES) {
    const pane = $(id);
    if (topOnShow[which] && pane && !pane.hidden) {
      topOnShow[which] = false;
      setScrollTop(pane, which, 0);
    }
  }
}

export function setMode(mode, opts = {}) {
  const m = MODES.includes(mode) ? mode : 'preview';
  const changed = m !== state.mode;
  state.mode = m;
  // Layout first, measuring after: the editor wraps at its new width.
  $('stages')?.classList.toggle('split', m === 'split');
  const preview = $('preview-pane');
  const edit = $('edit-pane');
  if (preview) preview.hidden = m === 'edit';
  if (edit) edit.hidden = m === 'preview';
  for (const b of document.querySelectorAll('#mode-seg .seg-btn')) {
    b.classList.toggle('on', b.dataset.mode === m);
  }
  storageSet(MODE_KEY, m);
  // The same mode again (a document opened) leaves the layout as it was.
  if (m !== 'preview' && changed) measureEditor();
  if (m !== 'edit') renderPreview();
  applyPendingTops();
  if (m === 'split' && !opts?.noSync) syncPreviewToEdit();
}

/** A mode for writing: split stays split where there is room for two stages, else edit. */
export function writingMode() {
  const wide = ($('stages')?.clientWidth ?? 0) >= SPLIT_MIN_W;
  setMode(state.mode === 'split' && wide ? 'split' : 'edit');
}

/** The stages changed size: both sides are measured again. */
export function relayout() {
  measureEditor();
  invalidatePreviewAnchors();
}

// Any change of a stage's width (window, sidebar button, Ctrl+B, a drag, the
// column's width transition) re-measures when the browser reports the new
// size, so the last report comes once the width has settled.
function watchStageWidths() {
  if (typeof ResizeObserver !== 'function') return;
  const widths = new Map();
  const observer = new ResizeObserver((entries) => {
    let changed = false;
    for (const e of entries) {
      const w = e.contentRect.width;
      if (w > 0 && widths.get(e.target) !== w) changed = true;
      widths.set(e.target, w);
    }
    if (changed) relayout();
  });
  for (const [id] of STAGES) if ($(id)) observer.observe($(id));
}

export function initModes() {
  for (const b of document.querySelectorAll('#mode-seg .seg-btn')) {
    b.addEventListener('click', () => setMode(b.dataset.mode));
  }
  window.addEventListener('resize', relayout);
  watchStageWidths();
  // A loaded document is shown in the mode the user chose, both stages at its top.
  session.on('open', () => {
    topOnShow.edit = true;
    topOnShow.preview = true;
    setMode(state.mode, { noSync: true });
  });
  // The editor arrives after the first paint: measure it where it shows.
  whenReady(relayout);
}
