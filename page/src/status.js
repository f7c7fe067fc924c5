// The places that show the state of the current document: file name,
// unsaved dot and save button in the bars, and the status bar's counts.
import * as session from './session.js';
import { $, nameNode, visibleText } from './dom.js';
import { docDisplayPath } from './paths.js';

export const NO_DOC_TEXT = '未打开文档';

export { countChars, countLines } from './counts.js';

export function syncFileUI() {
  const file = session.file();
  const open = !!file;
  const dirty = open && session.isDirty();
  const name = $('current-file');
  if (name) {
    name.replaceChildren(open ? nameNode(file) : NO_DOC_TEXT);
    name.title = open ? visibleText(docDisplayPath(session.folder(), file)) : '';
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

// A text written only when it differs: every key updates the status bar,
// and an unchanged line need not be laid out again.
function show(id, text) {
  const el = $(id);
  if (el && el.textContent !== text) el.textContent = text;
}

export function updateStatus() {
  const { chars, lines } = session.counts();
  show('st-words', `${chars} 字`);
  show('st-lines', `${lines} 行`);
  const path = docDisplayPath(session.folder(), session.file());
  show('st-path', path == null ? NO_DOC_TEXT : visibleText(path));
}

export function initStatus({ save }) {
  $('save-btn')?.addEventListener('click', () => save());
  for (const topic of ['folder', 'open', 'dirty']) session.on(topic, syncFileUI);
  session.on('edit', updateStatus);
}
