// The page's view settings, its fixed values and the guarded local storage.
// The open folder and document belong to the session (session.js).

export const state = {
  mode: 'preview',       // "preview" | "split" | "edit"; written by setMode only
  sidebar: 'open',       // "open" | "collapsed"; written by setSidebar only
};

export const SIDE_MIN = 200;
export const SIDE_MAX = 460;
export const SIDE_FOLD = 200;
export const RECENT_MAX = 6;
export const DRAG_FLOOR = 120;
export const RENDER_DELAY = 150;
export const SEARCH_DELAY = 220;
export const SPLIT_MIN_W = 720;   // stages narrower than this show one stage for writing

export const THEME_KEY = 'vesk-theme';
export const FOLDER_KEY = 'vesk-last-folder';
export const FILE_KEY = 'vesk-last-file';
export const SIDEBAR_KEY = 'vesk-sidebar';
export const SIDEW_KEY = 'vesk-side-width';
export const RECENT_KEY = 'vesk-recent';
export const MODE_KEY = 'vesk-mode';
export const TEXT_SIZE_KEY = 'vesk-text-size';

// Storage can be missing, disabled or full: a failed read counts as absent,
// a failed write is dropped, and the page goes on either way.
export function storageGet(key) {
  try {
    const v = globalThis.localStorage.getItem(key);
    return typeof v === 'string' ? v : null;
  } catch {
    return null;
  }
}

export function storageSet(key, value) {
  try {
    globalThis.localStorage.setItem(key, String(value));
  } catch {
    // ignored
  }
}

export function storageRemove(key) {
  try {
    globalThis.localStorage.removeItem(key);
  } catch {
    // ignored
  }
}

/** A stored last-document record, or null unless it is {folder, path} with both non-empty. */
export function parseDocRef(text) {
  if (typeof text !== 'string') return null;
  let v;
  try {
    v = JSON.parse(text);
  } catch {
    return null; // an older plain-path value
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (typeof v.folder !== 'string' || !v.folder || typeof v.path !== 'string' || !v.path) return null;
  return { folder: v.folder, path: v.path };
}

/** Error text of a failed host call: the host's string as it is, anything else as readable text. */
export function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}
