// Making, renaming and throwing away documents of the open folder: "新建文档"
// in the open menu and at the tree's heading, the rows' own menu (right
// click), F2 and Delete for the open document.
import * as session from './session.js';
import * as host from './host.js';
import { errText } from './state.js';
import { $, visibleText } from './dom.js';
import { winish } from './paths.js';
import { bindMenu } from './menus.js';
import { offerLinkUpdate } from './relink.js';

export const NEED_FOLDER = '先打开一个文件夹，新文档会建在里面';
export const NEW_PROMPT = '新建文档（相对于当前文件夹的路径，不写扩展名会加上 .md）：';
export const NEW_NAME = '新文档.md';
export const RENAME_PROMPT = '重命名（可以带上子文件夹）：';
export const CREATE_FAILED = '新建失败：';
export const RENAME_FAILED = '重命名失败：';
export const TRASH_FAILED = '移到回收站失败：';
export const trashQuestion = (path) => `把“${visibleText(winish(path))}”移到回收站吗？`;

// What follows a change elsewhere in the page; main.js hands these in.
const actions = { closeOpenMenu: () => {}, renameRecent: () => {}, forgetRecent: () => {}, writeNew: () => {} };

/** The prompt's first suggestion: a new name in the folder of the open document. */
export function suggestedName(openPath) {
  const cut = String(openPath ?? '').lastIndexOf('/');
  return cut < 0 ? NEW_NAME : `${openPath.slice(0, cut + 1)}${NEW_NAME}`;
}

export async function createDocument() {
  const dir = session.folder();
  if (!dir) {
    window.alert(NEED_FOLDER);
    return false;
  }
  const name = window.prompt(NEW_PROMPT, suggestedName(session.file()));
  if (name === null) return false;
  let path;
  try {
    path = await host.createFile(dir, name);
  } catch (e) {
    window.alert(CREATE_FAILED + errText(e));
    return false;
  }
  await session.relist();
  // A new, empty document is there to be written in.
  const opened = await session.openFile(path);
  if (opened) actions.writeNew();
  return opened;
}

export async function renameDocument(path = session.file()) {
  const dir = session.folder();
  if (!dir || !path) return false;
  const to = window.prompt(RENAME_PROMPT, path);
  if (to === null || to === path) return false;
  let moved;
  try {
    moved = await host.renameFile(dir, path, to);
  } catch (e) {
    window.alert(RENAME_FAILED + errText(e));
    return false;
  }
  session.renamed(path, moved);
  actions.renameRecent(dir, path, moved);
  await session.relist();
  // Links to the old name are looked for in the background; the offer comes when they are counted.
  offerLinkUpdate(path, moved).catch((e) => console.error('vesk relink:', e));
  return true;
}

export async function trashDocument(path = session.file()) {
  const dir = session.folder();
  if (!dir || !path) return false;
  if (!window.confirm(trashQuestion(path))) return false;
  // The open document's unsaved edits go with it: ask as a switch would.
  if (path === session.file() && !session.confirmDiscard()) return false;
  try {
    await host.trashFile(dir, path);
  } catch (e) {
    window.alert(TRASH_FAILED + errText(e));
    return false;
  }
  session.removed(path);
  actions.forgetRecent(dir, path);
  await session.relist();
  return true;
}

/* ---------- the rows' menu ---------- */

let rowMenu = null;

function closeRowMenu() {
  if (rowMenu) rowMenu.hidden = true;
}

function menuItem(title, detail, run) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'menu-item';
  b.setAttribute('role', 'menuitem');
  const body = document.createElement('span');
  body.className = 'mi-body';
  const t = document.createElement('span');
  t.className = 'mi-t';
  t.textContent = title;
  const d = document.createElement('span');
  d.className = 'mi-d';
  d.textContent = detail;
  body.append(t, d);
  b.append(body);
  b.addEventListener('click', () => {
    closeRowMenu();
    run();
  });
  return b;
}

function showRowMenu(path, x, y) {
  if (!rowMenu) {
    rowMenu = document.createElement('div');
    rowMenu.id = 'row-menu';
    rowMenu.className = 'menu row-menu';
    rowMenu.setAttribute('role', 'menu');
    rowMenu.hidden = true;
    document.body.appendChild(rowMenu);
    bindMenu(rowMenu, { close: closeRowMenu });
  }
  rowMenu.replaceChildren(
    menuItem('重命名', 'F2', () => renameDocument(path)),
    menuItem('移到回收站', 'Delete · 可以从回收站找回', () => trashDocument(path)),
  );
  rowMenu.dataset.path = path;
  rowMenu.hidden = false;
  // Kept inside the window.
  const w = rowMenu.offsetWidth;
  const h = rowMenu.offsetHeight;
  rowMenu.style.left = `${Math.max(4, Math.min(x, window.innerWidth - w - 4))}px`;
  rowMenu.style.top = `${Math.max(4, Math.min(y, window.innerHeight - h - 4))}px`;
}

/** The rows' menu, for the close-popups rule (keys.js). */
export const rowMenuPopup = {
  isOpen: () => !!rowMenu && !rowMenu.hidden,
  owns: (t) => !!rowMenu?.contains(t),
  close: closeRowMenu,
};

/** Wires the buttons and the rows' menu; given: {closeOpenMenu, renameRecent, forgetRecent, writeNew}. */
export function initManage(given) {
  Object.assign(actions, given);
  $('new-doc-btn')?.addEventListener('click', () => {
    actions.closeOpenMenu();
    createDocument();
  });
  $('tree-new-btn')?.addEventListener('click', () => { createDocument(); });
  $('tree-container')?.addEventListener('contextmenu', (e) => {
    const row = e.target instanceof Element ? e.target.closest('.tree-file[data-path]') : null;
    if (!row) return;
    e.preventDefault();
    showRowMenu(row.dataset.path, e.clientX, e.clientY);
  });
}
