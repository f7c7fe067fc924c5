// The document tree of the open folder and the recent-documents list.
import * as session from './session.js';
import { RECENT_MAX, RECENT_KEY, storageGet, storageSet } from './state.js';
import { el, nameEl, nameNode, setLines } from './dom.js';
import { joinDisplay } from './paths.js';
import { compareNames as byName } from './order.js';
import { VirtualList } from './vlist.js';
import { Listing } from './listing.js';

// What a row does when clicked or keyed; main.js hands these in.
const actions = {
  openFile: async () => false, openRef: async () => false, rename: async () => false, trash: async () => false,
};
const expanded = new Map();   // relative folder path -> open in the tree
let selected = null;          // the row the tree points at: the open document, or where it stood

const TREE_EMPTY = '这个文件夹里没有 .md 文件';
const TREE_NO_FOLDER = '还没有打开文件夹\n打开一个文件夹，这里会列出里面的 .md';
const RECENT_EMPTY = '还没有打开过文档';
const skippedNote = (n) => `有 ${n} 个文件夹读不了，已跳过`;

/** Replaces the tree area's content with one message block. */
export function showTreeMsg(text) {
  const box = document.getElementById('tree-container');
  if (!box) return;
  box.replaceChildren();
  const msg = el('empty');
  setLines(msg, text);
  box.appendChild(msg);
}

/**
 * Folder node over a listing: `dirs` maps a folder name to its node (a Map,
 * so any name is safe), `files` lists the names of its documents. Both are
 * made when first asked for, so the folders of a big tree that stay closed
 * cost nothing beyond the listing itself.
 */
class TreeNode {
  #dirs = null;

  constructor(listing, id) {
    this.listing = listing;
    this.id = id;
    this.sorted = null;
  }

  get dirs() {
    this.#dirs ??= new Map(this.listing.subfolders(this.id)
      .map((k) => [this.listing.folderName(k), new TreeNode(this.listing, k)]));
    return this.#dirs;
  }

  get files() {
    return this.listing.fileNames(this.id);
  }
}

/** The root node of the tree of a listing (a Listing, or an array of paths). */
export function buildTree(paths) {
  return new TreeNode(paths instanceof Listing ? paths : new Listing(paths ?? []), 0);
}

// A folder's names in display order, sorted the first time it is shown: the
// folders of a big tree that stay closed are never sorted at all.
function sortedOf(node) {
  node.sorted ??= { dirs: [...node.dirs.keys()].sort(byName), files: node.files.sort(byName) };
  return node.sorted;
}

/**
 * The tree's rows in display order, folders first at each level, descending
 * only into open folders: {kind: 'dir'|'file', name, path, depth, setsize,
 * posinset, node (folders)}. setsize and posinset count the row's siblings.
 */
export function flattenTree(root, isOpen, prefix = '', depth = 0, out = []) {
  const { dirs, files } = sortedOf(root);
  const setsize = dirs.length + files.length;
  const join = (name) => (prefix ? `${prefix}/${name}` : name);
  dirs.forEach((name, i) => {
    const path = join(name);
    const node = root.dirs.get(name);
    out.push({ kind: 'dir', name, path, depth, setsize, posinset: i + 1, node });
    if (isOpen(path)) flattenTree(node, isOpen, path, depth + 1, out);
  });
  files.forEach((name, i) => {
    out.push({ kind: 'file', name, path: join(name), depth, setsize, posinset: dirs.length + i + 1 });
  });
  return out;
}

// Every document of the tree in display order, closed folders included.
function documentOrder(root, prefix = '', out = []) {
  const { dirs, files } = sortedOf(root);
  const join = (name) => (prefix ? `${prefix}/${name}` : name);
  for (const name of dirs) documentOrder(root.dirs.get(name), join(name), out);
  for (const name of files) out.push(join(name));
  return out;
}

function isExpanded(path) {
  return expanded.get(path) === true;
}

const ROW_PITCH = 30;   // px; .tree-folder and .tree-file are this tall
const rowKey = (row) => `${row.kind === 'dir' ? 'd' : 'f'}:${row.path}`;

function createRow(row) {
  let node;
  if (row.kind === 'dir') {
    node = el('tree-folder');
    node.dataset.dir = row.path;
    node.append(el('arrow'), nameNode(row.name));
  } else {
    node = nameEl('tree-file', row.name, row.path);
    node.dataset.path = row.path;
  }
  node.style.paddingLeft = `${8 + row.depth * 14}px`;
  node.setAttribute('role', 'treeitem');
  node.setAttribute('aria-level', String(row.depth + 1));
  return node;
}

function paintRow(node, row) {
  node.setAttribute('aria-setsize', String(row.setsize));
  node.setAttribute('aria-posinset', String(row.posinset));
  if (row.kind === 'dir') {
    const open = isExpanded(row.path);
    node.firstChild.textContent = open ? '▾' : '▸';
    node.setAttribute('aria-expanded', open ? 'true' : 'false');
    return;
  }
  const active = row.path === session.file();
  node.classList.toggle('active', active);
  // The open document's row is the pointer itself; `selected` marks a row that is not open.
  node.classList.toggle('selected', row.path === selected && !active);
  node.setAttribute('aria-selected', active ? 'true' : 'false');
}

let model = null;   // the tree of the last render
let list = null;    // its rows on the page
let follow = null;  // a document's new path, whose row takes the tab stop at the next render
let shownFolder = null;   // the folder whose tree was drawn last

function flipFolder(path) {
  expanded.set(path, !isExpanded(path));
  list.setItems(flattenTree(model, isExpanded));
}

// Keys of the tree beyond the list's own: Right and Left walk the folders,
// F2 and Delete act on the row's document, not on the open one.
function treeKey(e, at) {
  const row = list.items[at];
  if (!row || e.ctrlKey || e.metaKey || e.altKey) return false;
  if (e.key === 'F2' || e.key === 'Delete') {
    e.stopPropagation();
    if (row.kind === 'file') (e.key === 'F2' ? actions.rename : actions.trash)(row.path);
    return true;
  }
  if (e.key === 'ArrowRight') {
    if (row.kind !== 'dir') return true;
    if (!isExpanded(row.path)) flipFolder(row.path);
    else if (list.items[at + 1]?.depth > row.depth) list.moveTo(at + 1);
    return true;
  }
  if (e.key === 'ArrowLeft') {
    if (row.kind === 'dir' && isExpanded(row.path)) {
      flipFolder(row.path);
      return true;
    }
    for (let i = at - 1; i >= 0; i--) {
      if (list.items[i].depth < row.depth) {
        list.moveTo(i);
        break;
      }
    }
    return true;
  }
  return false;
}

function treeList(box) {
  return new VirtualList(box, {
    role: 'tree',
    ariaLabel: '文档树',
    pitch: ROW_PITCH,
    key: rowKey,
    create: createRow,
    paint: paintRow,
    label: (row) => row.name,
    activate: (row) => {
      if (row.kind === 'dir') flipFolder(row.path);
      else actions.openFile(row.path);
    },
    onKey: treeKey,
  });
}

/** A quiet line under the tree naming how many folders were left out; their paths in its tooltip. */
function appendSkippedNote(box) {
  const skipped = session.skipped() ?? [];
  if (skipped.length === 0) return;
  const note = el('empty', skippedNote(skipped.length));
  note.classList.add('tree-skipped');
  note.style.padding = '12px 16px';
  note.title = skipped.join('\n');
  box.appendChild(note);
}

export function renderTree() {
  const box = document.getElementById('tree-container');
  if (!box) return;
  const listing = session.listing();
  if (!listing || listing.size === 0) {
    box.replaceChildren();
    // Before any folder was opened, keep the first-run hint rather than
    // claiming an empty folder.
    if (listing == null && session.folder() == null) showTreeMsg(TREE_NO_FOLDER);
    else box.appendChild(el('empty', TREE_EMPTY));
    appendSkippedNote(box);
    model = null;
    return;
  }
  const before = model;
  model = buildTree(listing);
  // Top-level folders open on every render, so the tree never starts shut.
  for (const name of model.dirs.keys()) expanded.set(name, true);
  selected = keptSelection((p) => listing.has(p), before);
  // The same list stays on a redraw, so its scroll, focus and rows stay.
  if (!list || list.host.parentNode !== box) {
    list?.detach();
    list = treeList(box);
    box.replaceChildren(list.host);
  } else {
    for (const child of [...box.children]) if (child !== list.host) child.remove();
  }
  list.setItems(flattenTree(model, isExpanded));
  const fresh = shownFolder !== session.folder();
  shownFolder = session.folder();
  if (follow != null) {
    // A document renamed from the tree keeps the tab stop (and the focus) on its row.
    const at = list.indexOf(rowKey({ kind: 'file', path: follow }));
    if (at >= 0) list.moveTo(at, { focus: list.hasFocus() });
    follow = null;
  } else if (!list.hasFocus() && selected != null) {
    // Otherwise the tab stop is on the pointer's row; a folder just opened shows it.
    const at = list.indexOf(rowKey({ kind: 'file', path: selected }));
    if (at >= 0) list.moveTo(at, { focus: false, reveal: fresh });
  }
  appendSkippedNote(box);
}

// A document gone from the listing hands the selection to its next
// neighbour (else the one before), which is marked but not opened.
function keptSelection(present, before) {
  const want = session.file() ?? selected;
  if (want == null || present(want)) return want;
  // The open document is gone but still open: the pointer already moved on.
  if (selected !== want && selected != null && present(selected)) return selected;
  const shown = before ? documentOrder(before) : [];
  const at = shown.indexOf(want);
  if (at < 0) return null;
  return shown.slice(at + 1).find(present) ?? shown.slice(0, at).reverse().find(present) ?? null;
}

/** The stored recent list as text -> its valid entries; anything unusable gives []. */
export function parseRecent(text) {
  let list;
  try {
    list = JSON.parse(text ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((e) => e && typeof e.folder === 'string' && e.folder && typeof e.path === 'string' && e.path)
    .map((e) => ({ folder: e.folder, path: e.path }));
}

export function loadRecent() {
  return parseRecent(storageGet(RECENT_KEY));
}

export function pushRecent(folder, path) {
  const list = loadRecent().filter((e) => !(e.folder === folder && e.path === path));
  list.unshift({ folder, path });
  storageSet(RECENT_KEY, JSON.stringify(list.slice(0, RECENT_MAX)));
  renderRecent();
}

let recentList = null;

export function renderRecent() {
  const box = document.getElementById('recent-list');
  if (!box) return;
  const list = loadRecent();
  if (list.length === 0) {
    const msg = el('empty', RECENT_EMPTY);
    msg.style.padding = '16px';
    box.replaceChildren(msg);
    return;
  }
  if (!recentList || recentList.host.parentNode !== box) {
    recentList?.detach();
    recentList = new VirtualList(box, {
      role: 'listbox',
      ariaLabel: '最近打开',
      pitch: ROW_PITCH,
      key: (e) => `${e.folder}\n${e.path}`,
      create: (e) => {
        const row = nameEl('item', e.path, joinDisplay(e.folder, e.path));
        row.setAttribute('role', 'option');
        return row;
      },
      paint: (row, e) => {
        const active = session.file() === e.path && session.folder() === e.folder;
        row.classList.toggle('active', active);
        row.setAttribute('aria-selected', active ? 'true' : 'false');
      },
      label: (e) => e.path.slice(e.path.lastIndexOf('/') + 1),
      activate: (e) => { actions.openRef(e); },
    });
    box.replaceChildren(recentList.host);
  }
  recentList.setItems(list);
  // The newest entry holds the tab stop unless the list is being walked.
  if (!recentList.hasFocus()) recentList.moveTo(0, { focus: false });
}

/** Recent entries of folder follow a rename: from -> to, without a duplicate. */
export function renameRecent(folder, from, to) {
  const list = [];
  for (const e of loadRecent()) {
    const entry = e.folder === folder && e.path === from ? { folder, path: to } : e;
    if (!list.some((x) => x.folder === entry.folder && x.path === entry.path)) list.push(entry);
  }
  storageSet(RECENT_KEY, JSON.stringify(list));
  renderRecent();
}

/** Drops a document that no longer exists from the recent list. */
export function forgetRecent(folder, path) {
  storageSet(RECENT_KEY, JSON.stringify(loadRecent().filter((e) => !(e.folder === folder && e.path === path))));
  renderRecent();
}

/** Marks the tree row of path active, and only that one; the pointer moves to it. */
function markActive(path) {
  selected = path;
  if (!list || !list.host.isConnected) return;
  list.refresh();
  // The tab stop follows the open document, unless the tree is being walked.
  const at = list.indexOf(rowKey({ kind: 'file', path }));
  if (at >= 0 && !list.hasFocus()) list.moveTo(at, { focus: false });
}

/** Wires the tree and the recent list to the session; actions: {openFile, openRef, rename, trash}. */
export function initTree(given) {
  Object.assign(actions, given);
  session.on('listing', ({ error }) => {
    if (error) {
      showTreeMsg(error);
      return;
    }
    renderTree();
    renderRecent();
  });
  session.on('notice', ({ text }) => showTreeMsg(text));
  session.on('renamed', ({ to }) => { follow = to; });
  session.on('open', ({ path }) => {
    markActive(path);
    pushRecent(session.folder(), path);
  });
  renderRecent();
}
