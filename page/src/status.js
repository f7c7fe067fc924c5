// The places that show the state of the current document: file name,
// unsaved dot and save button in the bars, and the status bar's counts.
import * as session from './session.js';
import { $ } from './dom.js';
import { docDisplayPath } from './paths.js';

export const NO_DOC_TEXT = '未打开文档';

export { countChars, countLines } from './counts.js';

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
  const { chars, lines: n } = session.counts();
  const words = $('st-words');
  if (words) words.textContent = `${chars} 字`;
  const lines = $('st-lines');
  if (lines) lines.textContent = `${n} 行`;
  const p = $('st-path');
  if (p) p.textContent = docDisplayPath(session.folder(), session.file()) ?? NO_DOC_TEXT;
}

export function initStatus({ save }) {
  $('save-btn')?.addEventListener('click', () => save());
  for (const topic of ['folder', 'open', 'dirty']) session.on(topic, syncFileUI);
  session.on('edit', updateStatus);
}
