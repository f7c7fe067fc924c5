// The document tree of the open folder and the recent-documents list.
import * as session from './session.js';
import { RECENT_MAX, RECENT_KEY, storageGet, storageSet } from './state.js';
import { el, nameEl, nameNode, setLines } from './dom.js';
import { joinDisplay } from './paths.js';
import { compareNames as byName } from './order.js';

// What a click on a row does; main.js hands these in.
const actions = { openFile: async () => false, openRef: async () => false };
const expanded = new Map();   // relative folder path -> open in the tree
let shown = [];               // document rows' paths in the tree's order at the last render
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

/** Folder node: `dirs` maps a folder name to its node (a Map, so any name is safe), `files` lists names. */
function newNode() {
  return { dirs: new Map(), files: [] };
}

export function buildTree(paths) {
  const root = newNode();
  for (const p of paths ?? []) {
    const parts = String(p).split('/');
    const name = parts.pop();
    let node = root;
    for (const dir of parts) {
      let child = node.dirs.get(dir);
      if (!child) node.dirs.set(dir, (child = newNode()));
      node = child;
    }
    node.files.push(name);
  }
  return root;
}

function isExpanded(path) {
  return expanded.get(path) === true;
}

export function renderNode(container, node, prefix, depth) {
  const indent = `${8 + depth * 14}px`;
  const join = (name) => (prefix ? `${prefix}/${name}` : name);

  for (const name of [...node.dirs.keys()].sort(byName)) {
    const path = join(name);
    const open = isExpanded(path);
    const row = el('tree-folder');
    row.style.paddingLeft = indent;
    const arrow = el('arrow', open ? '▾' : '▸');
    row.append(arrow, nameNode(name));
    const kids = document.createElement('div');
    kids.hidden = !open;
    row.addEventListener('click', () => {
      const now = !isExpanded(path);
      expanded.set(path, now);
      kids.hidden = !now;
      arrow.textContent = now ? '▾' : '▸';
    });
    container.append(row, kids);
    renderNode(kids, node.dirs.get(name), path, depth + 1);
  }

  for (const name of [...node.files].sort(byName)) {
    const path = join(name);
    const row = nameEl('tree-file', name, path);
    row.style.paddingLeft = indent;
    row.dataset.path = path;
    if (path === session.file()) row.classList.add('active');
    // The open document's row is the pointer itself; `selected` marks a row that is not open.
    if (path === selected && path !== session.file()) row.classList.add('selected');
    row.addEventListener('click', () => { actions.openFile(path); });
    container.appendChild(row);
  }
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
  box.replaceChildren();
  const paths = session.paths() ?? [];
  if (paths.length === 0) {
    // Before any folder was opened, keep the first-run hint rather than
    // claiming an empty folder.
    if (session.paths() == null && session.folder() == null) showTreeMsg(TREE_NO_FOLDER);
    else box.appendChild(el('empty', TREE_EMPTY));
    appendSkippedNote(box);
    return;
  }
  // Top-level folders open on every render, so the tree never starts shut.
  for (const p of paths) {
    const cut = String(p).indexOf('/');
    if (cut > 0) expanded.set(p.slice(0, cut), true);
  }
  selected = keptSelection(new Set(paths));
  renderNode(box, buildTree(paths), '', 0);
  appendSkippedNote(box);
  shown = [...box.querySelectorAll('.tree-file')].map((r) => r.dataset.path);
}

// A document gone from the listing hands the selection to its next
// neighbour (else the one before), which is marked but not opened.
function keptSelection(present) {
  const want = session.file() ?? selected;
  if (want == null || present.has(want)) return want;
  // The open document is gone but still open: the pointer already moved on.
  if (selected !== want && present.has(selected)) return selected;
  const at = shown.indexOf(want);
  if (at < 0) return null;
  return shown.slice(at + 1).find((p) => present.has(p))
    ?? shown.slice(0, at).reverse().find((p) => present.has(p)) ?? null;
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

export function renderRecent() {
  const box = document.getElementById('recent-list');
  if (!box) return;
  const list = loadRecent();
  box.replaceChildren();
  if (list.length === 0) {
    const msg = el('empty', RECENT_EMPTY);
    msg.style.padding = '16px';
    box.appendChild(msg);
    return;
  }
  for (const entry of list) {
    const row = nameEl('item', entry.path, joinDisplay(entry.folder, entry.path));
    if (session.file() === entry.path && session.folder() === entry.folder) row.classList.add('active');
    row.addEventListener('click', () => { actions.openRef(entry); });
    box.appendChild(row);
  }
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
  for (const row of document.querySelectorAll('.tree-file')) {
    row.classList.toggle('active', row.getAttribute('data-path') === path);
    row.classList.remove('selected');
  }
}

/** Wires the tree and the recent list to the session; actions: {openFile, openRef}. */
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
  session.on('open', ({ path }) => {
    markActive(path);
    pushRecent(session.folder(), path);
  });
  renderRecent();
}
