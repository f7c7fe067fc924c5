// Page entry: wires every module to its elements in a fixed order, then
// restores the session and the last view mode.
import { bridge, invoke, eventApi } from './bridge.js';
import { storageGet, MODE_KEY } from './state.js';
import { openSingleFile, restoreLastSession } from './session.js';
import { initLinkGuard } from './render.js';
import { setMode, saveFile, syncFileUI, initEditor, initModeButtons, initKeys, initResize } from './editor.js';
import { initSplitSync } from './scrollsync.js';
import { renderRecent, showTreeMsg } from './tree.js';
import { initSidebarState, initSidebarToggle, initRail, initOpenMenu, initOutsidePress } from './sidebar.js';
import { initSearch } from './search.js';
import { initSkins, initSettingsButton, initAssocButton, writeSelfCheck } from './settings.js';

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
  if (invoke) {
    try {
      file = await invoke('take_startup_file');
    } catch {
      file = null;
    }
  }
  if (typeof file === 'string' && file) openSingleFile(file);
  else restoreLastSession();
}

export async function init() {
  step('bridge', () => {
    if (bridge) return;
    showTreeMsg(NO_BRIDGE_TEXT);
    const check = document.getElementById('selfcheck');
    if (check) check.textContent = NO_BRIDGE_CHECK;
  });
  step('skins', initSkins);
  step('sidebar', initSidebarState);
  step('recent', renderRecent);
  step('sidebar toggle', initSidebarToggle);
  step('rail', initRail);
  step('open menu', initOpenMenu);
  step('search', initSearch);
  step('editor', initEditor);
  step('link guard', initLinkGuard);
  step('mode buttons', initModeButtons);
  step('split sync', initSplitSync);
  step('save button', () => document.getElementById('save-btn')?.addEventListener('click', () => saveFile()));
  step('settings', initSettingsButton);
  step('resize', initResize);
  step('association', () => { if (document.getElementById('assoc-btn')) initAssocButton(); });
  step('outside press', initOutsidePress);
  step('keys', initKeys);
  step('self-check', () => { if (bridge) writeSelfCheck(); });
  step('open-md-file', () => {
    if (!eventApi || typeof eventApi.listen !== 'function') return;
    Promise.resolve(eventApi.listen('open-md-file', (e) => {
      const p = e?.payload;
      if (typeof p === 'string' && p) openSingleFile(p);
    })).catch(() => {});
  });
  await startSession();
  step('first landing', () => {
    setMode(storageGet(MODE_KEY) ?? 'preview', { noSync: true });
    syncFileUI();
  });
}

document.addEventListener('DOMContentLoaded', () => { init(); });
