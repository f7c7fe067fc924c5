// The document session: which folder is open, which of its documents is in
// the editor, how the page gets there at start and how it moves later.
import { invoke } from './bridge.js';
import { state, storageGet, storageSet, parseDocRef, errText, FOLDER_KEY, FILE_KEY } from './state.js';
import { confirmDiscard, clearDirty, setMode } from './editor.js';
import { setScrollTop } from './scrollsync.js';
import { showTreeMsg, renderTree, renderRecent, pushRecent } from './tree.js';
import { clearSearchBox } from './search.js';
import { closeFlyout } from './sidebar.js';

export const READ_FAILED = '读取失败：';
export const NOT_A_FILE = '这个路径不像一个文件：';

/** Splits at the last "\" or "/": {dir, name}; no separator gives dir "". */
export function splitPath(full) {
  const s = String(full ?? '');
  const i = Math.max(s.lastIndexOf('\\'), s.lastIndexOf('/'));
  if (i < 0) return { dir: '', name: s };
  return { dir: s.slice(0, i), name: s.slice(i + 1) };
}

export async function openFolder(folder) {
  if (!confirmDiscard()) return false;
  state.folder = folder;
  state.file = null;
  clearDirty();
  storageSet(FOLDER_KEY, folder);
  let list;
  try {
    list = await invoke('list_md_files', { folder });
    if (!Array.isArray(list)) throw new Error(`unexpected listing: ${JSON.stringify(list)}`);
  } catch (e) {
    // The old folder's list must not come back as this folder's tree when a search is cleared.
    state.treePaths = null;
    showTreeMsg(READ_FAILED + errText(e));
    return false;
  }
  state.treePaths = list;
  clearSearchBox();
  renderTree();
  renderRecent();
  return list.length > 0;
}

export async function openFile(path) {
  if (!confirmDiscard()) return false;
  try {
    const content = await invoke('read_md_file', { folder: state.folder, path });
    if (typeof content !== 'string') throw new Error(`unexpected content: ${typeof content}`);
    for (const row of document.querySelectorAll('.tree-file, .hit')) {
      row.classList.toggle('active', row.getAttribute('data-path') === path);
    }
    state.file = path;
    const editor = document.getElementById('editor');
    if (editor) editor.value = content;
    clearDirty();
    setMode(state.mode, { noSync: true });
    setScrollTop(document.getElementById('edit-pane'), 'edit', 0);
    setScrollTop(document.getElementById('preview-pane'), 'preview', 0);
    rememberLastFile();
    pushRecent(state.folder, path);
    closeFlyout();
    return true;
  } catch (e) {
    window.alert(READ_FAILED + errText(e));
    return false;
  }
}

/** The folder to open for a file's dir: a bare drive or an empty dir under a leading separator means the root. */
export function folderOfDir(dir, fullPath) {
  if (/^[A-Za-z]:$/.test(dir)) return `${dir}\\`;
  if (dir === '' && /^[\\/]/.test(fullPath)) return fullPath[0];
  return dir;
}

export async function openSingleFile(fullPath) {
  const full = String(fullPath ?? '');
  const { dir, name } = splitPath(full);
  const folder = folderOfDir(dir, full);
  if (!folder || !name) {
    showTreeMsg(`${NOT_A_FILE}\n${full}`);
    return;
  }
  if (!(await openFolder(folder))) return;
  await openFile(name);
}

export function rememberLastFile() {
  if (!state.folder || !state.file) return;
  storageSet(FILE_KEY, JSON.stringify({ folder: state.folder, path: state.file }));
}

export function loadLastFile() {
  return parseDocRef(storageGet(FILE_KEY));
}

export async function restoreLastSession() {
  const last = loadLastFile();
  if (last) {
    if (await openFolder(last.folder)) await openFile(last.path);
    return;
  }
  const folder = storageGet(FOLDER_KEY);
  if (folder) await openFolder(folder);
}
