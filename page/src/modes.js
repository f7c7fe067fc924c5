// The three view modes and the re-measuring that follows a change of layout.
import * as session from './session.js';
import { state, storageSet, MODE_KEY } from './state.js';
import { $ } from './dom.js';
import { renderPreview } from './render.js';
import { autoGrowEditor } from './editor.js';
import { invalidatePreviewAnchors, syncPreviewToEdit, setScrollTop } from './scrollsync.js';

export const MODES = ['preview', 'split', 'edit'];

export function setMode(mode, opts = {}) {
  const m = MODES.includes(mode) ? mode : 'preview';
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
  if (m !== 'preview') autoGrowEditor();
  if (m !== 'edit') renderPreview();
  if (m === 'split' && !opts?.noSync) syncPreviewToEdit();
}

/** The stages changed size without a mode change: measure both sides again. */
export function relayout() {
  autoGrowEditor();
  invalidatePreviewAnchors();
}

export function initModes() {
  for (const b of document.querySelectorAll('#mode-seg .seg-btn')) {
    b.addEventListener('click', () => setMode(b.dataset.mode));
  }
  window.addEventListener('resize', relayout);
  // A loaded document is shown in the mode the user chose, both stages at its top.
  session.on('open', () => {
    setMode(state.mode, { noSync: true });
    setScrollTop($('edit-pane'), 'edit', 0);
    setScrollTop($('preview-pane'), 'preview', 0);
  });
}
