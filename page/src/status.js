// The places that show the state of the current document: file name,
// unsaved dot and save button in the bars, and the status bar's counts.
import * as session from './session.js';
import { $, nameNode, visibleText } from './dom.js';
import { docDisplayPath } from './paths.js';

export const NO_DOC_TEXT = '未打开文档';

// The counts follow typing once it pauses: written in a key's own frame,
// they would widen what that key repaints from its line to the box around
// the line and the status bar.
export const COUNTS_DELAY = 300;

let countsTimer = 0;

export { countChars, countLines } from './counts.js';

export function syncFileUI() {
  syncName();
  syncMark();
  updateStatus();
}

// File name in the top bar: it changes with the document, never with an edit.
function syncName() {
  const file = session.file();
  const open = !!file;
  const name = $('current-file');
  if (name) {
    name.replaceChildren(open ? nameNode(file) : NO_DOC_TEXT);
    name.title = open ? visibleText(docDisplayPath(session.folder(), file)) : '';
  }
  $('tb-file')?.classList.toggle('is-empty', !open);
}

// The unsaved flag flips with a key (the first edit, or the one that brings
// the text back to the saved one). Drawn in that key's frame, the dot and
// the save button widen what the key repaints from its line to the box
// around the bars; and the dot's appearing with the label's new text in
// one frame repaints the whole page. So the dot follows in the frame after
// the key's, the button in the one after that. The timer is for a window
// that draws no frames (hidden).
const MARK_LATEST = 250;
let markTimer = 0;

const afterFrame = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));

// An edit announces the flag's edge, then itself, in one task: only an edge
// that an edit follows waits for the frames; a save's, a load's or a reload's
// shows at once.
let edgeSeen = false;

function onDirtyEdge() {
  edgeSeen = true;
  queueMicrotask(() => {
    if (!edgeSeen) return;
    edgeSeen = false;
    syncMark();
  });
}

function onEdit() {
  if (edgeSeen) {
    edgeSeen = false;
    queueMark();
  }
  queueCounts();
}

function queueMark() {
  if (markTimer) return;
  markTimer = setTimeout(syncMark, MARK_LATEST);
  afterFrame(() => {
    if (!markTimer) return;
    syncDot();
    afterFrame(() => {
      if (markTimer) syncMark();
    });
  });
}

const shownDirty = () => !!session.file() && session.isDirty();

function syncDot() {
  const dot = $('file-dot');
  const dirty = shownDirty();
  if (dot && dot.hidden === dirty) dot.hidden = !dirty;
}

// Unsaved dot and save button: the unsaved flag's edge touches only these.
function syncMark() {
  clearTimeout(markTimer);
  markTimer = 0;
  syncDot();
  const open = !!session.file();
  const dirty = shownDirty();
  const btn = $('save-btn');
  if (btn) {
    if (btn.disabled === open) btn.disabled = !open;
    btn.classList.toggle('is-dirty', dirty);
  }
  show('save-label', !open ? '未打开' : dirty ? '未保存' : '已保存');
}

// A text written only when it differs: an unchanged one need not be laid out again.
function show(id, text) {
  const el = $(id);
  if (el && el.textContent !== text) el.textContent = text;
}

function showCounts() {
  clearTimeout(countsTimer);
  countsTimer = 0;
  const { chars, lines } = session.counts();
  show('st-words', `${chars} 字`);
  show('st-lines', `${lines} 行`);
}

function queueCounts() {
  clearTimeout(countsTimer);
  countsTimer = setTimeout(showCounts, COUNTS_DELAY);
}

export function updateStatus() {
  showCounts();
  const path = docDisplayPath(session.folder(), session.file());
  show('st-path', path == null ? NO_DOC_TEXT : visibleText(path));
}

export function initStatus({ save }) {
  $('save-btn')?.addEventListener('click', () => save());
  for (const topic of ['folder', 'open']) session.on(topic, syncFileUI);
  // The flag flips with an edit or a save, neither of which moves the name
  // or the path; an edit's counts wait for the pause.
  session.on('dirty', onDirtyEdge);
  session.on('edit', onEdit);
}
