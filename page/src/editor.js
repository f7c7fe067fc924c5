// The source editor in #editor: shows the session's document, reports the
// user's edits, and answers where a source line sits in the source stage.
// The editor itself (editor-view.js) is loaded after the first paint; until
// then the session holds the text and every question here has a neutral answer.
import * as session from './session.js';
import { $ } from './dom.js';
import { countChars } from './counts.js';

export const VIEW_SCRIPT = './editor-view.js';

let ed = null;     // the loaded editor's handle
let chars = 0;     // non-blank characters of the text, kept up to date per change
let loading = null;
const readyListeners = [];
const geometryListeners = [];

/** fn runs whenever the editor has measured line heights anew (its height map changed). */
export function onGeometry(fn) {
  geometryListeners.push(fn);
}

/** Runs fn once the editor is on the page (at once when it is). */
export function whenReady(fn) {
  if (ed) fn();
  else readyListeners.push(fn);
}

function counts() {
  const doc = ed.view.state.doc;
  return { chars, lines: doc.length === 0 ? 0 : doc.lines };
}

// A change's counts come from what it removed and inserted: typing into a
// long document costs the length of the change, not of the document.
function onEdit(update) {
  update.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (toA > fromA) chars -= countChars(update.startState.doc.sliceString(fromA, toA));
    if (inserted.length) chars += countChars(inserted.toString());
  });
  session.edited();
}

// Equal to base (a snapshot of this editor, or a string)? Lengths first, and
// two states of one editor share every untouched part of their trees, so a
// key in a long document compares only what it changed.
function same(base) {
  const doc = ed.view.state.doc;
  if (typeof base === 'string') return doc.length === base.length && ed.getText() === base;
  return doc === base || (doc.length === base.length && doc.eq(base));
}

function setText(text) {
  ed.setText(text);
  chars = countChars(text);
}

/** Loads the editor into #editor; resolves when it is there (or could not come). */
export function loadEditor(importView = () => import(VIEW_SCRIPT)) {
  loading ??= (async () => {
    const host = $('editor');
    if (!host) return;
    const { createEditor } = await importView();
    const text = session.text();
    host.replaceChildren();
    ed = createEditor(host, { text, onEdit, onGeometry: () => geometryListeners.forEach((fn) => fn()) });
    chars = countChars(text);
    session.attachEditor({ text: () => ed.getText(), counts, snapshot: () => ed.view.state.doc, same });
    host.dataset.ready = 'true';
    for (const fn of readyListeners.splice(0)) fn();
  })().catch((e) => console.error('vesk editor:', e));
  return loading;
}

/** The stage was shown or changed width: measure the text again now. */
export function measureEditor() {
  const pane = $('edit-pane');
  if (ed && pane && !pane.hidden) ed.measure();
}

/** Replaces from..to of the source with insert as the user's own edit (undo takes it back); false without the editor. */
export function editSource(from, to, insert) {
  if (!ed) return false;
  ed.view.dispatch({ changes: { from, to, insert }, userEvent: 'input' });
  return true;
}

/**
 * Replaces ranges [{from, to, insert}] of the source (offsets into the text
 * as it is now) as one edit that undo takes back whole; false without the editor.
 */
export function replaceRanges(changes) {
  if (!ed) return false;
  ed.replace(changes);
  return true;
}

/** The caret into the editor, once it is there. */
export function focusEditor() {
  whenReady(() => ed.focus());
}

export function openFind() {
  ed?.openFind();
}

/** Inserts text at offset at (null: the caret) as one undoable edit; false without an editor. */
export function insertText(text, at = null) {
  if (!ed) return false;
  ed.insert(text, at);
  return true;
}

/** The text offset under a window point, or null. */
export function offsetAt(point) {
  return ed?.posAt(point) ?? null;
}

/**
 * Selects from..to on 0-based source line i and brings that line to the
 * upper third of the source stage; the focus goes to the editor.
 */
export function selectInLine(i, from, to) {
  const pane = $('edit-pane');
  if (!ed || !pane || pane.hidden) return;
  ed.selectInLine(i, from, to, Math.round(pane.clientHeight / 3));
  ed.focus();
}

/* ---------- source positions for the split sync ---------- */

// Offset of the text's first line from the top of the stage's scrolled content.
function textTop(pane) {
  return ed.documentTop() - pane.getBoundingClientRect().top + pane.scrollTop;
}

/**
 * Fractional source line at pixel offset top of the source stage. Above the
 * first line: 0; past the last line it goes on at the last line's rate.
 */
export function sourceLineAtY(top) {
  const pane = $('edit-pane');
  if (!ed || !pane) return 0;
  const h = top - textTop(pane);
  if (h <= 0) return 0;
  const b = ed.lineAtHeight(h);
  return b.height > 0 ? b.line + (h - b.top) / b.height : b.line;
}

/** Pixel offset in the source stage of a fractional line; line 0 and above is the stage's true top. */
export function sourceYForLine(line) {
  const pane = $('edit-pane');
  if (!ed || !pane || !(line > 0)) return 0;
  const n = ed.lineCount();
  const base = textTop(pane);
  if (line >= n) {
    const last = ed.lineBox(n - 1);
    return base + last.top + last.height;
  }
  const i = Math.floor(line);
  const b = ed.lineBox(i);
  return base + b.top + (line - i) * b.height;
}

export function initEditor() {
  session.on('open', ({ text }) => { if (ed) setText(text); });
  session.on('reload', ({ text }) => { if (ed) setText(text); });
  session.on('close', () => { if (ed) setText(''); });
}
