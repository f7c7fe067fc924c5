// The three view modes, the editor that grows to its text, the unsaved flag
// with the host's copy of it, the discard prompt, saving, the bars and the
// status bar, the keyboard shortcuts and the reaction to a resized window.
import { invoke } from './bridge.js';
import { state, storageSet, errText, MODE_KEY } from './state.js';
import { renderPreview, queueRender } from './render.js';
import { buildEditMap, invalidatePreviewAnchors, syncPreviewToEdit, setScrollTop } from './scrollsync.js';
import { winish } from './tree.js';
import { toggleSidebar, setSidebar, closeFlyout, setOpenMenu } from './sidebar.js';
import { runSearch } from './search.js';
import { setSettings } from './settings.js';

export const MODES = ['preview', 'split', 'edit'];
export const NO_DOC_TEXT = '未打开文档';
export const DISCARD_TEXT = '当前文件有未保存的修改，切换会丢弃它们。确定切换吗？';
export const NO_FILE_SAVE_TEXT = '还没有打开文件（欢迎示范页不用保存）';
export const SAVE_FAILED = '保存失败：';

const $ = (id) => document.getElementById(id);

/* ---------- counts ---------- */

// The whitespace of script regular expressions (\s), by UTF-16 code unit.
function isSpace(c) {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 160) return false;
  return c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029
    || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/** Characters left after removing all whitespace, in UTF-16 code units. */
export function countChars(text) {
  let n = 0;
  for (let i = 0; i < text.length; i++) if (!isSpace(text.charCodeAt(i))) n++;
  return n;
}

/** 0 for an empty text, else line feeds + 1. */
export function countLines(text) {
  if (text.length === 0) return 0;
  let n = 1;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

/** Display form of the open document, or null when none is open. */
export function docDisplayPath(folder, file, toDisplay = winish) {
  if (!file) return null;
  return `${toDisplay(folder ?? '')}\\${toDisplay(file)}`;
}

/* ---------- modes ---------- */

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

// The editor never scrolls by itself: it is as tall as its text (at least the
// stage) and the stage scrolls, so both text columns keep the same width.
export function autoGrowEditor() {
  const editor = $('editor');
  if (!editor) return;
  const pane = $('edit-pane');
  const keep = pane ? pane.scrollTop : 0;
  editor.style.height = 'auto';
  // An automatic height collapses the text area to a few rows, and reading
  // the height lays that out: the stage's scroll offset is clamped to the
  // short content and would stay there.
  const contentH = editor.scrollHeight;
  const floor = pane && !pane.hidden ? pane.clientHeight : 0;
  editor.style.height = `${Math.max(contentH, floor)}px`;
  if (pane && Math.abs(pane.scrollTop - keep) >= 1) setScrollTop(pane, 'edit', keep);
  buildEditMap(contentH);
}

/* ---------- dirty flag ---------- */

// The host decides the close guard from its own copy; it is told only on edges.
export function syncDirtyToHost(value) {
  if (!invoke) return;
  try {
    Promise.resolve(invoke('set_dirty', { dirty: value })).catch(() => {});
  } catch {
    // ignored
  }
}

export function markDirty() {
  if (!state.dirty) syncDirtyToHost(true);
  state.dirty = true;
  syncFileUI();
}

export function clearDirty() {
  if (state.dirty) syncDirtyToHost(false);
  state.dirty = false;
  syncFileUI();
}

export function confirmDiscard() {
  if (!state.dirty) return true;
  return window.confirm(DISCARD_TEXT) === true;
}

/* ---------- saving ---------- */

export async function saveFile() {
  if (!state.file) {
    window.alert(NO_FILE_SAVE_TEXT);
    return;
  }
  const editor = $('editor');
  const folder = state.folder;
  const path = state.file;
  const content = editor ? editor.value : '';
  try {
    await invoke('write_md_file', { folder, path, content });
  } catch (e) {
    window.alert(SAVE_FAILED + errText(e));
    return;
  }
  // Edits typed while the write was on its way are not on disk: they keep the flag.
  if (state.folder === folder && state.file === path && editor && editor.value === content) {
    clearDirty();
  }
}

/* ---------- bars and status ---------- */

export function syncFileUI() {
  const open = !!state.file;
  const dirty = open && state.dirty;
  const name = $('current-file');
  if (name) {
    name.textContent = open ? state.file : NO_DOC_TEXT;
    name.title = open ? docDisplayPath(state.folder, state.file) : '';
  }
  $('tb-file')?.classList.toggle('is-empty', !open);
  const dot = $('file-dot');
  if (dot) dot.hidden = !dirty;
  const btn = $('save-btn');
  if (btn) {
    btn.disabled = !open;
    btn.classList.toggle('is-dirty', dirty);
  }
  const label = $('save-label');
  if (label) label.textContent = !open ? '未打开' : dirty ? '未保存' : '已保存';
  updateStatus();
}

export function updateStatus() {
  const text = $('editor')?.value ?? '';
  const words = $('st-words');
  if (words) words.textContent = `${countChars(text)} 字`;
  const lines = $('st-lines');
  if (lines) lines.textContent = `${countLines(text)} 行`;
  const p = $('st-path');
  if (p) p.textContent = docDisplayPath(state.folder, state.file) ?? NO_DOC_TEXT;
}

/* ---------- wiring ---------- */

export function onEditorInput() {
  markDirty();
  queueRender();
  updateStatus();
  autoGrowEditor();
}

export function initEditor() {
  $('editor')?.addEventListener('input', onEditorInput);
}

export function initModeButtons() {
  for (const b of document.querySelectorAll('#mode-seg .seg-btn')) {
    b.addEventListener('click', () => setMode(b.dataset.mode));
  }
}

function onKeyDown(e) {
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
  if (e.ctrlKey || e.metaKey) {
    if (key === 's') {
      e.preventDefault();
      saveFile();
      return;
    }
    if (key === 'b') {
      e.preventDefault();
      toggleSidebar();
      return;
    }
    if (key === 'f') {
      e.preventDefault();
      if (state.sidebar === 'collapsed') setSidebar('open');
      const box = $('search-input');
      if (box) {
        box.focus();
        box.select();
      }
      return;
    }
  }
  if (key === 'escape') {
    // Escape inside an input method cancels the composition, nothing more.
    if (e.isComposing) return;
    const box = $('search-input');
    if (box && document.activeElement === box && box.value !== '') {
      box.value = '';
      runSearch();
      return;
    }
    closeFlyout();
    setSettings(false);
    setOpenMenu(false);
  }
}

export function initKeys() {
  document.addEventListener('keydown', onKeyDown);
}

export function initResize() {
  window.addEventListener('resize', () => {
    autoGrowEditor();
    invalidatePreviewAnchors();
  });
}
