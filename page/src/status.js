// The places that show the state of the current document: file name,
// unsaved dot and save button in the bars, and the status bar's counts.
import * as session from './session.js';
import { $ } from './dom.js';
import { docDisplayPath } from './paths.js';

export const NO_DOC_TEXT = '未打开文档';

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

export function syncFileUI() {
  const file = session.file();
  const open = !!file;
  const dirty = open && session.isDirty();
  const name = $('current-file');
  if (name) {
    name.textContent = open ? file : NO_DOC_TEXT;
    name.title = open ? docDisplayPath(session.folder(), file) : '';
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
  const text = session.text();
  const words = $('st-words');
  if (words) words.textContent = `${countChars(text)} 字`;
  const lines = $('st-lines');
  if (lines) lines.textContent = `${countLines(text)} 行`;
  const p = $('st-path');
  if (p) p.textContent = docDisplayPath(session.folder(), session.file()) ?? NO_DOC_TEXT;
}

export function initStatus({ save }) {
  $('save-btn')?.addEventListener('click', () => save());
  for (const topic of ['folder', 'open', 'dirty']) session.on(topic, syncFileUI);
  session.on('edit', updateStatus);
}
