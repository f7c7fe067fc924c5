// Page entry: wires every module to its elements in a fixed order, handing
// each the actions it may start, then restores the session and the last
// view mode. Modules never import each other's features: only this file
// knows them all.
import * as host from './host.js';
import * as session from './session.js';
import { state, storageGet, MODE_KEY } from './state.js';
import { $ } from './dom.js';
import { initPreview, completePreview } from './render.js';
import { initRemote } from './remote.js';
import { initEditor, loadEditor, openFind, editSource, insertText, offsetAt, measureEditor, focusEditor } from './editor.js';
import { initExtras } from './extras.js';
import { setMode, relayout, initModes, writingMode } from './modes.js';
import { initSplitSync } from './scrollsync.js';
import { initStatus, syncFileUI } from './status.js';
import { initTree, renderTree, showTreeMsg, renameRecent, forgetRecent, loadRecent } from './tree.js';
import {
  initSidebar, initSidebarToggle, initRail, initOpenMenu, toggleSidebar, setSidebar, sidebarPopups, setOpenMenu,
} from './sidebar.js';
import { initSearch, escapeSearch, focusSearch } from './search.js';
import {
  initSkins, initSettingsButton, initAssocButton, writeSelfCheck, settingsPopup, initTextSize, textSizeKeys,
} from './settings.js';
import { initKeys } from './keys.js';
import { initFreshness } from './freshness.js';
import { initDrafts, offerDrafts } from './drafts.js';
import { initManage, renameDocument, trashDocument, rowMenuPopup } from './manage.js';
import { initOutline } from './outline.js';
import { initQuickOpen, openQuickOpen, quickOpenPopup } from './quickopen.js';
import { initHistory, recordJump } from './history.js';
import { initPictures } from './pictures.js';
import { landOnLine } from './landing.js';
import { bindMenu } from './menus.js';
import { initExport, exportPopup, toggleExportMenu } from './export.js';

export const NO_BRIDGE_TEXT = '这里需要在Vesk窗口里运行\n（请不要用浏览器直接打开 index.html）';
export const NO_BRIDGE_CHECK = '未在Vesk窗口内运行';

// One failing step must not leave the rest of the page unwired.
function step(name, fn) {
  try {
    fn();
  } catch (e) {
    console.error(`vesk start: ${name}:`, e);
  }
}

async function startSession() {
  let file = null;
  if (host.canInvoke) {
    try {
      file = await host.takeStartupFile();
    } catch {
      file = null;
    }
  }
  // Not awaited: the first landing does not wait for the session's listing.
  const restored = typeof file === 'string' && file ? session.openSingleFile(file) : session.restoreLastSession();
  return { restored };
}

// Find and replace works in the source: from the preview, split mode shows it.
function findInDocument() {
  if (state.mode === 'preview') setMode('split');
  openFind();
}

// The editor's code is not needed for the first paint: it loads right after.
function loadEditorAfterPaint() {
  requestAnimationFrame(() => setTimeout(() => { loadEditor(); }, 0));
}

// A content hit: its document (unless it is the open one), then its line, a
// jump that back and forward know.
async function openHit({ path, line }, query) {
  if (path !== session.file() && !(await session.openFile(path))) return;
  recordJump();
  landOnLine(session.text(), line, query, { completePreview });
}

function openSearch() {
  if (state.sidebar === 'collapsed') setSidebar('open');
  focusSearch();
}

export async function init() {
  const open = { openFile: session.openFile, openRef: session.openRef };
  step('welcome', () => {
    // The sample's first line break only separates it from its tag.
    session.setInitialText(($('welcome-text')?.textContent ?? '').replace(/^\n/, ''));
  });
  step('bridge', () => {
    if (host.hasBridge) return;
    showTreeMsg(NO_BRIDGE_TEXT);
    const check = $('selfcheck');
    if (check) check.textContent = NO_BRIDGE_CHECK;
  });
  step('skins', initSkins);
  step('sidebar', () => initSidebar({
    openFolder: session.openFolder,
    openSingleFile: session.openSingleFile,
    notify: showTreeMsg,
    relayout,
  }));
  // The editor takes a loaded document before any view measures it.
  step('editor', initEditor);
  step('tree', () => initTree({
    ...open, rename: (path) => renameDocument(path), trash: (path) => trashDocument(path),
  }));
  step('sidebar toggle', initSidebarToggle);
  step('rail', initRail);
  step('open menu', () => {
    initOpenMenu();
    bindMenu($('open-menu'), { opener: $('open-btn'), close: () => setOpenMenu(false) });
  });
  step('search', () => initSearch({ ...open, openHit, showTree: renderTree }));
  // Before the preview: a document's first render announces its headings to a list already cleared.
  step('outline', () => initOutline({ jump: recordJump }));
  step('preview', () => initPreview({ openFile: session.openFile, jump: recordJump, editSource }));
  step('extras', initExtras);
  step('remote', () => initRemote());
  step('modes', initModes);
  step('split sync', initSplitSync);
  step('status', () => initStatus({ save: session.saveFile }));
  step('settings', initSettingsButton);
  step('pictures', () => initPictures({ insert: insertText, posAt: offsetAt }));
  step('text size', () => initTextSize(measureEditor));
  step('manage', () => {
    initManage({
      closeOpenMenu: () => setOpenMenu(false), renameRecent, forgetRecent,
      writeNew: () => { writingMode(); focusEditor(); },
    });
    session.on('renamed', syncFileUI);
    // A trashed open document leaves an empty, unnamed page behind.
    session.on('close', () => {
      setMode(state.mode, { noSync: true });
      syncFileUI();
    });
  });
  step('quick open', () => initQuickOpen({
    openFile: session.openFile,
    recent: () => loadRecent().filter((e) => e.folder === session.folder()).map((e) => e.path),
  }));
  step('history', () => initHistory({ openRef: session.openRef }));
  step('export', initExport);
  step('association', () => { if ($('assoc-btn')) initAssocButton(); });
  step('keys', () => initKeys({
    ctrl: { s: session.saveFile, b: toggleSidebar, f: openSearch, h: findInDocument, p: openQuickOpen, e: toggleExportMenu, ...textSizeKeys },
    plain: { f2: () => renameDocument(), delete: () => trashDocument() },
    escapeFirst: escapeSearch,
    popups: [sidebarPopups[1], settingsPopup, sidebarPopups[0], rowMenuPopup, quickOpenPopup, exportPopup],
  }));
  step('self-check', () => { if (host.hasBridge) writeSelfCheck(); });
  step('open-md-file', () => host.onOpenFile((p) => {
    if (typeof p === 'string' && p) session.openSingleFile(p);
  }));
  step('freshness', () => initFreshness({
    // Search hits cover the tree while a query stands; clearing it draws the new list.
    redrawTree: () => { if (!$('search-input')?.value.trim()) renderTree(); },
  }));
  step('drafts', initDrafts);
  // Text replaced in place: shown in the current mode, the stages stay where they are.
  session.on('reload', () => {
    setMode(state.mode, { noSync: true });
    syncFileUI();
  });
  const { restored } = await startSession();
  step('first landing', () => {
    setMode(storageGet(MODE_KEY) ?? 'preview', { noSync: true });
    syncFileUI();
  });
  loadEditorAfterPaint();
  // Left-over drafts are offered once the session is back.
  await restored.catch(() => {}).then(offerDrafts).catch(() => {});
  // The start is over: what comes now is the user's (tests wait for this).
  document.body.dataset.started = '';
}

document.addEventListener('DOMContentLoaded', () => { init(); });
