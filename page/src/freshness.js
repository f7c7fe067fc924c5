// Changes made by other programs: the open document reloads in place when
// nothing is unsaved, else a notice bar above the stage lets the user choose;
// a deleted document is announced; the tree follows files that come and go.
import * as host from './host.js';
import * as session from './session.js';
import { $ } from './dom.js';
import { displayPath } from './paths.js';

export const RELOADED_NOTE = '磁盘上的文件有了新版本，已重新载入';
export const CHANGED_TEXT = '这个文件已被别的程序修改，而你这里还有未保存的修改。';
export const DELETED_TEXT = '这个文件已被别的程序删除或移走。你的文本还在这里，但保存不会重新创建它。';
export const DELETED_HEAD = '文件已被删除：';
export const TRASHED_HEAD = '已移到回收站：';
export const LOAD_DISK = '载入磁盘上的版本';
export const KEEP_MINE = '保留我的修改';
export const DISMISS = '知道了';
const NOTE_MS = 4000;

let noteTimer = 0;

/** A short note in the status bar that goes away by itself. */
export function statusNote(text) {
  let note = $('st-note');
  if (!note) {
    const spacer = document.querySelector('.statusbar .st-spacer');
    if (!spacer) return;
    note = document.createElement('span');
    note.id = 'st-note';
    note.className = 'st-note';
    note.setAttribute('role', 'status');
    spacer.before(note);
  }
  note.textContent = text;
  note.hidden = false;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => { note.hidden = true; }, NOTE_MS);
}

function noticeBar() {
  let bar = $('disk-notice');
  if (!bar) {
    const stages = $('stages');
    if (!stages) return null;
    bar = document.createElement('div');
    bar.id = 'disk-notice';
    bar.className = 'notice';
    bar.setAttribute('role', 'alert');
    bar.hidden = true;
    stages.before(bar);
  }
  return bar;
}

export function hideNotice() {
  const bar = $('disk-notice');
  if (bar) bar.hidden = true;
}

/** Shows text with buttons [{label, primary, act}] above the stage. */
function showNotice(kind, text, buttons) {
  const bar = noticeBar();
  if (!bar) return;
  bar.dataset.kind = kind;
  const msg = document.createElement('span');
  msg.className = 'notice-text';
  msg.textContent = text;
  const row = [msg];
  for (const b of buttons) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = b.primary ? 'btn btn-primary' : 'btn btn-ghost';
    btn.dataset.act = b.id;
    btn.textContent = b.label;
    btn.addEventListener('click', b.act);
    row.push(btn);
  }
  bar.replaceChildren(...row);
  bar.hidden = false;
}

// The open document as it was when a change arrived; a later load makes the
// answer moot.
const current = () => ({ folder: session.folder(), path: session.file() });
const same = (a, b) => a.folder === b.folder && a.path === b.path;

async function loadFromDisk(ref, { note }) {
  let version = null;
  let text;
  try {
    version = await host.fileVersion(ref.folder, ref.path);
    text = await host.readFile(ref.folder, ref.path);
  } catch (e) {
    return;  // gone again or unreadable: the next event tells
  }
  if (!same(ref, current())) return;
  hideNotice();
  session.reloadFromDisk(text, version);
  if (note) statusNote(RELOADED_NOTE);
}

/** The open document changed on disk: version is its new version, or null when it is gone. */
export function documentChanged(path, version) {
  const ref = current();
  if (!ref.path || path !== ref.path) return;
  if (version === null) {
    showNotice('deleted', `${DELETED_HEAD}${displayPath(path)} ${DELETED_TEXT}`, [{ id: 'dismiss', label: DISMISS, act: hideNotice }]);
    return;
  }
  if (version === session.version()) {
    hideNotice();
    return;
  }
  if (!session.isDirty()) {
    loadFromDisk(ref, { note: true });
    return;
  }
  showNotice('changed', CHANGED_TEXT, [
    {
      id: 'load',
      label: LOAD_DISK,
      primary: true,
      act: () => {
        if (!same(ref, current()) || !session.confirmDiscard()) return;
        loadFromDisk(ref, { note: true });
      },
    },
    // Keeping the edits keeps the old version too: saving then asks first.
    { id: 'keep', label: KEEP_MINE, act: hideNotice },
  ]);
}

/** Wires the watches to the session; isSearching tells whether search hits cover the tree. */
export function initFreshness({ redrawTree }) {
  session.on('folder', () => {
    hideNotice();
    host.watchFolder(session.folder()).catch(() => {});
  });
  session.on('open', ({ path }) => {
    hideNotice();
    const ref = current();
    host.watchFile(ref.folder, path).then((now) => {
      // Changed between the read and the start of the watch.
      if (typeof now === 'string' && same(ref, current()) && now !== session.version()) documentChanged(path, now);
    }, () => {});
  });
  session.on('relisted', redrawTree);
  // The open document went to the trash here: the emptied stages say why.
  session.on('close', ({ trashed }) => {
    if (trashed) showNotice('trashed', TRASHED_HEAD + displayPath(trashed), [{ id: 'dismiss', label: DISMISS, act: hideNotice }]);
  });
  host.onHostEvent('md-file-changed', (p) => {
    if (p && typeof p.path === 'string') documentChanged(p.path, typeof p.version === 'string' ? p.version : null);
  });
  host.onHostEvent('folder-changed', (p) => {
    if (p && p.folder === session.folder()) session.relist();
  });
}
