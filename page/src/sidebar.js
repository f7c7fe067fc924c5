// The sidebar's frame: open or collapsed to the rail, flyouts, the resize
// grip, the open menu with the native pickers, and closing floating things
// on a press elsewhere.
import * as session from './session.js';
import {
  state, SIDE_MIN, SIDE_MAX, SIDE_FOLD, DRAG_FLOOR, SIDEBAR_KEY, SIDEW_KEY, FILE_KEY,
  storageGet, storageSet, storageRemove, errText,
} from './state.js';
import { openDialog } from './host.js';
import { $ } from './dom.js';

// Handed in by main.js: opening what a picker chose, showing a picker's
// failure, and re-measuring after the main column changed width.
const actions = {
  openFolder: async () => false,
  openSingleFile: async () => {},
  notify: () => {},
  relayout: () => {},
};
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function setSidebar(mode) {
  state.sidebar = mode === 'collapsed' ? 'collapsed' : 'open';
  const collapsed = state.sidebar === 'collapsed';
  $('workspace')?.classList.toggle('sb-collapsed', collapsed);
  $('sidebar-toggle')?.setAttribute('aria-expanded', collapsed ? 'false' : 'true');
  if (collapsed) closeFlyout();
  storageSet(SIDEBAR_KEY, state.sidebar);
}

export function toggleSidebar() {
  setSidebar(state.sidebar === 'collapsed' ? 'open' : 'collapsed');
}

function markRail(fly) {
  $('rail-recent')?.classList.toggle('on', fly === 'recent');
  $('rail-tree')?.classList.toggle('on', fly === 'tree');
  $('rail-outline')?.classList.toggle('on', fly === 'outline');
}

/** Opens the flyout of that kind, or closes it when it is the one already open. */
export function setFlyout(kind) {
  const side = $('sidebar');
  if (!side) return;
  const next = side.dataset.fly === kind ? '' : kind;
  side.dataset.fly = next;
  markRail(next);
}

export function closeFlyout() {
  const side = $('sidebar');
  if (side) side.dataset.fly = '';
  markRail('');
}

let resizerReady = false;

export function initResizer() {
  const grip = $('side-resizer');
  const ws = $('workspace');
  if (!grip || !ws || resizerReady) return;
  resizerReady = true;
  let dragging = false;

  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    // Transition off first: a collapsed sidebar then opens at once, not animated.
    ws.style.transition = 'none';
    document.body.style.userSelect = 'none';
    if (state.sidebar === 'collapsed') setSidebar('open');
    dragging = true;
    grip.classList.add('dragging');
    try { grip.setPointerCapture(e.pointerId); } catch { /* the drag still works inside the grip */ }
  });

  grip.addEventListener('pointermove', (e) => {
    if (!dragging) return;
    const w = clamp(e.clientX - ws.getBoundingClientRect().left, DRAG_FLOOR, SIDE_MAX);
    ws.style.setProperty('--side-w-user', `${w}px`);
  });

  const finish = () => {
    if (!dragging) return;
    dragging = false;
    grip.classList.remove('dragging');
    ws.style.transition = '';
    document.body.style.userSelect = '';
    let w = parseFloat(getComputedStyle(ws).getPropertyValue('--side-w-user'));
    if (!Number.isFinite(w)) w = $('sidebar')?.getBoundingClientRect().width ?? 0;
    if (state.sidebar === 'collapsed') w = 0;
    if (w !== 0 && w < SIDE_FOLD) {
      ws.style.removeProperty('--side-w-user');
      setSidebar('collapsed');
      storageRemove(SIDEW_KEY);
    } else {
      const kept = clamp(w || SIDE_MIN, SIDE_MIN, SIDE_MAX);
      ws.style.setProperty('--side-w-user', `${kept}px`);
      storageSet(SIDEW_KEY, String(kept));
    }
    // The main column changed width without a window resize: re-measure.
    actions.relayout();
  };
  grip.addEventListener('pointerup', finish);
  grip.addEventListener('pointercancel', finish);
  grip.addEventListener('lostpointercapture', finish);
}

/** Start-up: stored width, stored state, then the grip; actions: {openFolder, openSingleFile, notify, relayout}. */
export function initSidebar(given) {
  Object.assign(actions, given);
  // Choosing a document puts a flyout away so that it does not cover the text.
  session.on('open', closeFlyout);
  const ws = $('workspace');
  // The restored state is where the page starts, not a change to animate.
  if (ws) ws.style.transition = 'none';
  const raw = storageGet(SIDEW_KEY);
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  if (ws && Number.isFinite(n)) ws.style.setProperty('--side-w-user', `${Math.trunc(n)}px`);
  setSidebar(storageGet(SIDEBAR_KEY) ?? 'open');
  if (ws) {
    void ws.offsetWidth; // commit the restored width before transitions return
    ws.style.transition = '';
  }
  initResizer();
}

export function initSidebarToggle() {
  $('sidebar-toggle')?.addEventListener('click', () => toggleSidebar());
}

// A folder chosen by the user starts a new entry: the old last document is
// not to be restored at the next start.
async function chooseFolder() {
  const folder = await pickFolder();
  if (!folder) return;
  storageRemove(FILE_KEY);
  await actions.openFolder(folder);
}

export function initRail() {
  $('rail-open')?.addEventListener('click', () => { chooseFolder(); });
  $('rail-recent')?.addEventListener('click', () => setFlyout('recent'));
  $('rail-tree')?.addEventListener('click', () => setFlyout('tree'));
  $('rail-outline')?.addEventListener('click', () => setFlyout('outline'));
}

export function setOpenMenu(show) {
  const menu = $('open-menu');
  if (menu) menu.hidden = !show;
  $('open-btn')?.setAttribute('aria-expanded', show ? 'true' : 'false');
}

export function initOpenMenu() {
  $('open-btn')?.addEventListener('click', () => setOpenMenu(!!$('open-menu')?.hidden));
  $('open-folder-btn')?.addEventListener('click', () => {
    setOpenMenu(false);
    chooseFolder();
  });
  $('open-file-btn')?.addEventListener('click', async () => {
    setOpenMenu(false);
    const file = await pickFile();
    if (file) await actions.openSingleFile(file);
  });
}

// A dialog answers with a path, null when cancelled, or (for multiple
// selection) a list; only a non-empty path counts as a choice.
function chosenPath(v) {
  if (Array.isArray(v)) v = v[0];
  return typeof v === 'string' && v !== '' ? v : null;
}

async function pick(options, failDialog, failFallback) {
  try {
    return chosenPath(await openDialog(options));
  } catch (e) {
    actions.notify(`${e?.viaDialog ? failDialog : failFallback}\n${errText(e?.error ?? e)}`);
    return null;
  }
}

export function pickFolder() {
  return pick({ directory: true, multiple: false }, '选文件夹失败（dialog）：', '选文件夹失败（兜底）：');
}

export function pickFile() {
  return pick(
    { directory: false, multiple: false, filters: [{ name: 'Markdown 文档', extensions: ['md', 'markdown'] }] },
    '选文件失败（dialog）：', '选文件失败（兜底）：',
  );
}

/** The floating things of the sidebar, for the close-popups rule (keys.js). */
export const sidebarPopups = [
  {
    isOpen: () => !!$('open-menu') && !$('open-menu').hidden,
    owns: (t) => $('open-menu')?.contains(t) || $('open-btn')?.contains(t),
    close: () => setOpenMenu(false),
  },
  {
    isOpen: () => !!$('sidebar')?.dataset.fly,
    owns: (t) => !!$('sidebar')?.contains(t),
    close: closeFlyout,
  },
];
