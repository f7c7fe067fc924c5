// The source editor: a text area that grows to its text inside the source
// stage. It shows the session's document and reports the user's edits.
import * as session from './session.js';
import { $ } from './dom.js';
import { buildEditMap, setScrollTop } from './scrollsync.js';

/** The editor's current text. */
export function getText() {
  return $('editor')?.value ?? '';
}

/** Replaces the text; this is no edit and marks nothing dirty. */
export function setText(text) {
  const editor = $('editor');
  if (editor) editor.value = text;
}

export function focusEditor() {
  $('editor')?.focus();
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

export function initEditor() {
  const editor = $('editor');
  if (!editor) return;
  session.attachEditor(getText);
  session.on('open', ({ text }) => setText(text));
  editor.addEventListener('input', () => {
    session.edited();
    autoGrowEditor();
  });
}
