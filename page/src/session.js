// The document session, the one writer of the open folder and document:
// which folder is open, which of its documents is loaded, its text and
// unsaved flag, how the page gets there at start and how it moves later.
// Views subscribe with on(topic, fn) and redraw themselves:
//   'folder'  a folder became the open folder (no document open yet)
//   'listing' its listing arrived: {skipped} or {error}; listing() holds it
//   'open'    a document was loaded: {path, text}; listeners run in the
//             order they subscribed, so the editor subscribes first
//   'dirty'   the unsaved flag changed: {dirty}
//   'edit'    the user changed the text (the flag already follows it)
//   'notice'  a message for the tree area: {text}
//   'reload'  the open document's text was replaced in place: {path, text}
//             (a newer version from disk, or a restored draft); scroll stays
//   'saved'   the open document was written: {folder, path}
//   'relisted' the open folder was listed again after a change on disk: {skipped}
//   'renamed' a document of the open folder has a new path: {from, to}
//   'close'   the open document is gone (trashed); no document is open
import * as host from './host.js';
import { storageGet, storageSet, storageRemove, parseDocRef, errText, FOLDER_KEY, FILE_KEY } from './state.js';
import { splitPath, folderOfDir } from './paths.js';
import { countChars, countLines } from './counts.js';
import { Listing } from './listing.js';

export const READ_FAILED = '读取失败：';
export const NOT_A_FILE = '这个路径不像一个文件：';
export const DISCARD_TEXT = '当前文件有未保存的修改，切换会丢弃它们。确定切换吗？';
export const NO_FILE_SAVE_TEXT = '还没有打开文件（欢迎示范页不用保存）';
export const SAVE_FAILED = '保存失败：';
export const CONFLICT_TEXT = '这个文件在你编辑时已被别的程序修改。\n要用你的文本覆盖磁盘上的版本吗？\n（取消：这次不保存，继续编辑）';

/**
 * The open document. Written only here; other modules read it through the
 * getters below. The record may gain fields (its `version` is kept for the
 * saved file's identity and stays null until something fills it).
 */
const doc = {
  folder: null,     // open folder, absolute, exactly as given
  file: null,       // open document, relative path (bare name for a single file)
  listing: null,    // last listing of the open folder (a Listing)
  skipped: [],      // folders that listing could not read
  text: '',         // the document's text with line feeds, as last loaded or read from the editor
  eol: '\n',        // the line break the file uses; a save writes it back
  bom: false,       // the file starts with a byte-order mark; a save keeps it
  version: null,
  dirty: false,     // the text differs from what was loaded or saved
  base: '',         // that text: a string, or the editor's snapshot of it
};

// While an editor is attached, its content is the live text of the document.
let editor = null;

const listeners = new Map();

/** Subscribes fn to a topic; returns the unsubscribe function. */
export function on(topic, fn) {
  if (!listeners.has(topic)) listeners.set(topic, []);
  listeners.get(topic).push(fn);
  return () => listeners.set(topic, listeners.get(topic).filter((f) => f !== fn));
}

// One failing view must not keep the others from redrawing.
function emit(topic, detail = {}) {
  for (const fn of listeners.get(topic) ?? []) {
    try {
      fn(detail);
    } catch (e) {
      console.error(`vesk session: ${topic}:`, e);
    }
  }
}

/* ---------- reading ---------- */

export const folder = () => doc.folder;
export const file = () => doc.file;
/** The last listing's paths as an array (made when first asked for), or null. */
export const paths = () => doc.listing?.all() ?? null;
/** The last listing of the open folder (see listing.js), or null. */
export const listing = () => doc.listing;
export const skipped = () => doc.skipped;
export const isDirty = () => doc.dirty;
export const version = () => doc.version;

/** The current text of the document (the welcome sample before any load). */
export function text() {
  if (editor) doc.text = editor.text();
  return doc.text;
}

/**
 * The text as the editor holds it, its document (which finds a line and
 * slices a run of lines without building a string of the whole text), or
 * the text string while there is no editor.
 */
export function source() {
  return editor ? editor.snapshot() : doc.text;
}

/** {chars, lines} of the text as the status bar counts them. */
export function counts() {
  if (editor) return editor.counts();
  return { chars: countChars(doc.text), lines: countLines(doc.text) };
}

/** The text shown before any document is opened (the welcome sample). */
export function setInitialText(value) {
  doc.text = toLineFeeds(String(value ?? ''));
  doc.base = doc.text;
}

/* ---------- the editor's side ---------- */

/**
 * The editor hands over {text(), counts(), snapshot(), same(base)}; what it
 * holds now is the text, unedited. snapshot() is its text as a value that
 * same() compares cheaply; same() also takes a plain string.
 */
export function attachEditor(source) {
  editor = source;
  if (!doc.dirty) doc.base = source.snapshot();
}

// The text as it stands now, to compare with later.
const snapshot = () => (editor ? editor.snapshot() : doc.text);

/** The text equals what was last loaded or saved. */
function atBase() {
  return editor ? editor.same(doc.base) : doc.text === doc.base;
}

// The text just loaded, saved or replaced is the one nothing is owed for.
function settle() {
  doc.base = snapshot();
  clearDirty();
}

/** The user changed the text: unsaved exactly while it differs from the last loaded or saved. */
export function edited() {
  setDirtyFlag(!atBase());
  emit('edit');
}

/* ---------- unsaved flag ---------- */

// The host decides the close guard from its own copy; it is told only on edges.
function setDirtyFlag(value) {
  if (doc.dirty === value) return;
  doc.dirty = value;
  host.setDirty(value, { folder: doc.folder, path: doc.file });
  emit('dirty', { dirty: value });
}

export function markDirty() {
  setDirtyFlag(true);
}

export function clearDirty() {
  setDirtyFlag(false);
}

/** True when nothing is unsaved or the user agrees to drop it. */
export function confirmDiscard() {
  if (!doc.dirty) return true;
  return window.confirm(DISCARD_TEXT) === true;
}

/* ---------- saving ---------- */

export async function saveFile() {
  if (!doc.file) {
    window.alert(NO_FILE_SAVE_TEXT);
    return;
  }
  const { folder: dir, file: path } = doc;
  const content = fileText(text());
  const sent = snapshot();
  let written;
  try {
    // The version read with the text: the host refuses to clobber a newer file.
    written = await host.writeFile(dir, path, content, doc.version ?? null);
  } catch (e) {
    const msg = errText(e);
    if (!msg.startsWith(host.CHANGED_ELSEWHERE)) {
      window.alert(SAVE_FAILED + msg);
      return;
    }
    // Never overwrite without the user's word.
    if (window.confirm(CONFLICT_TEXT) !== true) return;
    try {
      written = await host.writeFile(dir, path, content, null);
    } catch (e2) {
      window.alert(SAVE_FAILED + errText(e2));
      return;
    }
  }
  if (doc.folder !== dir || doc.file !== path) return;
  if (typeof written === 'string') doc.version = written;
  emit('saved', { folder: dir, path });
  // What went to disk is the new base; edits typed while the write was on
  // its way differ from it and keep the flag.
  doc.base = sent;
  setDirtyFlag(!atBase());
}

/* ---------- changes from other programs ---------- */

/** The open document's text as now on disk, with its version; replaces the text in place. */
export function reloadFromDisk(content, version) {
  const form = fileForm(content);
  doc.text = form.text;
  doc.eol = form.eol;
  doc.bom = form.bom;
  doc.version = version ?? null;
  emit('reload', { path: doc.file, text: form.text });
  settle();
}

/** Puts a draft's text into the open document, marked unsaved. */
export function restoreText(content) {
  doc.text = fileForm(content).text;
  emit('reload', { path: doc.file, text: doc.text });
  edited();
}

/** Lists the open folder again (files came or went, here or on disk); the document stays open. */
export async function relist() {
  if (doc.folder) await listFolder(doc.folder, true, 'relisted');
}

/* ---------- line breaks and byte-order mark ---------- */

const toLineFeeds = (s) => s.replace(/\r\n?/g, '\n');

/**
 * A file's text as the editor shows it ({text} with line feeds, no mark),
 * and how to write it back: the first line break decides for the file.
 */
export function fileForm(content) {
  const bom = content.startsWith('\uFEFF');
  const body = bom ? content.slice(1) : content;
  const eol = /\r\n|\r|\n/.exec(body)?.[0] ?? '\n';
  return { text: toLineFeeds(body), eol, bom };
}

/** The open document's text as the file holds it: its line break, its mark. */
function fileText(value) {
  const body = doc.eol === '\n' ? value : value.replace(/\n/g, doc.eol);
  return doc.bom ? `\uFEFF${body}` : body;
}

/* ---------- moving ---------- */

export async function openFolder(dir) {
  return (await enterFolder(dir)) === true;
}

// What enterFolder answers when the user kept the unsaved edits.
const KEPT_EDITS = 'kept';

// Makes dir the open folder and lists it: true when it lists documents,
// false when it lists none or fails, KEPT_EDITS when the discard was refused.
// alongside() (opening a document of dir) runs beside the listing, which
// takes its time in a big folder, once the host serves the folder.
async function enterFolder(dir, alongside = null) {
  if (!confirmDiscard()) return KEPT_EDITS;
  doc.folder = dir;
  doc.file = null;
  settle();
  emit('folder');
  storageSet(FOLDER_KEY, dir);
  // The window's host serves the files of the folder it was told about only.
  if (host.canInvoke) {
    try {
      await host.setOpenFolder(dir);
    } catch (e) {
      if (doc.folder !== dir) return false;
      doc.listing = null;
      emit('listing', { error: READ_FAILED + errText(e) });
      return false;
    }
    if (doc.folder !== dir) return false;
  }
  const [list] = await Promise.all([listFolder(dir, false), alongside?.()]);
  return !!list && list.size > 0;
}

// Lists dir and announces the listing under `topic` (a failure always as
// 'listing'); the Listing, or null on failure. With onlyIfCurrent, an answer for
// a folder that is no longer the open one is dropped.
async function listFolder(dir, onlyIfCurrent, topic = 'listing') {
  const stale = () => onlyIfCurrent && doc.folder !== dir;
  let list;
  let skipped = [];
  try {
    const answer = await host.listFiles(dir);
    list = Array.isArray(answer) ? answer : answer?.paths;
    if (!Array.isArray(list)) throw new Error(`unexpected listing: ${JSON.stringify(answer)}`);
    if (Array.isArray(answer?.skipped)) skipped = answer.skipped.map(String);
  } catch (e) {
    if (stale()) return null;
    // The old folder's list must not come back as this folder's tree when a search is cleared.
    doc.listing = null;
    doc.skipped = [];
    emit('listing', { error: READ_FAILED + errText(e) });
    return null;
  }
  if (stale()) return null;
  // Only the compact form is kept; the answer's own strings go.
  doc.listing = new Listing(list);
  doc.skipped = skipped;
  emit(topic, { skipped });
  return doc.listing;
}

/** Loads a document of the open folder; a failure is shown by report (an alert unless told otherwise). */
export async function openFile(path, report = (msg) => window.alert(msg)) {
  if (!confirmDiscard()) return false;
  let content;
  let version = null;
  try {
    // The version first: a change between the two reads then shows as a
    // conflict on save, never as a silent overwrite.
    version = await host.fileVersion(doc.folder, path).catch(() => null);
    content = await host.readFile(doc.folder, path);
    // Benchmarks time a load from here to its first frame.
    performance.mark?.('vesk:read');
    if (typeof content !== 'string') throw new Error(`unexpected content: ${typeof content}`);
  } catch (e) {
    report(READ_FAILED + errText(e));
    return false;
  }
  const form = fileForm(content);
  doc.file = path;
  doc.text = form.text;
  doc.eol = form.eol;
  doc.bom = form.bom;
  doc.version = typeof version === 'string' ? version : null;
  doc.base = form.text;
  clearDirty();
  emit('open', { path, text: form.text });
  // The editor holds the text now: its own snapshot compares faster.
  doc.base = snapshot();
  rememberLastFile();
  return true;
}

export async function openSingleFile(fullPath) {
  const full = String(fullPath ?? '');
  const { dir, name } = splitPath(full);
  const dirToOpen = folderOfDir(dir);
  if (!dirToOpen || !name) {
    emit('notice', { text: `${NOT_A_FILE}\n${full}` });
    return;
  }
  // A folder that cannot be listed still lets the file handed over open.
  let opening = false;
  const entered = await enterFolder(dirToOpen, () => { opening = true; return openFile(name); });
  if (opening || entered === KEPT_EDITS || (!entered && doc.folder !== dirToOpen)) return;
  await openFile(name);
}

/** Opens a document reference; its folder is listed again only when it is not the open one. */
export async function openRef(ref) {
  if (doc.folder !== ref.folder) {
    if (!(await openFolder(ref.folder))) return false;
  }
  return openFile(ref.path);
}

export function rememberLastFile() {
  if (!doc.folder || !doc.file) return;
  storageSet(FILE_KEY, JSON.stringify({ folder: doc.folder, path: doc.file }));
}

export function loadLastFile() {
  return parseDocRef(storageGet(FILE_KEY));
}

export async function restoreLastSession() {
  const last = loadLastFile();
  if (last) {
    // A last document that cannot be read is worth a word only while its folder still lists documents.
    let failed = null;
    const entered = await enterFolder(last.folder, () => openFile(last.path, (msg) => { failed = msg; }));
    if (failed && entered === true) window.alert(failed);
    return;
  }
  const dir = storageGet(FOLDER_KEY);
  if (dir) await openFolder(dir);
}

/* ---------- documents made, renamed or thrown away ---------- */

/** A document of the open folder moved from one path to another: the open one and the stored last one follow. */
export function renamed(from, to) {
  const last = loadLastFile();
  if (last && last.folder === doc.folder && last.path === from) {
    storageSet(FILE_KEY, JSON.stringify({ folder: doc.folder, path: to }));
  }
  if (doc.file === from) {
    doc.file = to;
    rememberLastFile();
  }
  emit('renamed', { from, to });
}

/** A document of the open folder went to the trash: when it is the open one, it closes (edits dropped). */
export function removed(path) {
  const last = loadLastFile();
  if (last && last.folder === doc.folder && last.path === path) storageRemove(FILE_KEY);
  if (doc.file !== path) return;
  doc.file = null;
  doc.text = '';
  doc.base = '';
  clearDirty();
  emit('close', { trashed: path });
}
