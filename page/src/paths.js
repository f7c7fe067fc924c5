// Paths as the page splits, joins and shows them. Relative document paths
// always use "/".

/** A path as the user reads it: backslashes instead of slashes. */
export function winish(p) {
  return String(p ?? '').replaceAll('/', '\\');
}

/** Splits at the last "\" or "/": {dir, name}; no separator gives dir "". */
export function splitPath(full) {
  const s = String(full ?? '');
  const i = Math.max(s.lastIndexOf('\\'), s.lastIndexOf('/'));
  if (i < 0) return { dir: '', name: s };
  return { dir: s.slice(0, i), name: s.slice(i + 1) };
}

/** The folder to open for a file's dir: a bare drive or an empty dir under a leading separator means the root. */
export function folderOfDir(dir, fullPath) {
  if (/^[A-Za-z]:$/.test(dir)) return `${dir}\\`;
  if (dir === '' && /^[\\/]/.test(fullPath)) return fullPath[0];
  return dir;
}

/** Display form of a document of a folder; a folder that already ends in a separator (a drive root) gets no second one. */
export function joinDisplay(folder, file) {
  const dir = winish(folder);
  return (dir.endsWith('\\') ? dir : `${dir}\\`) + winish(file);
}

/** Display form of the open document, or null when none is open. */
export function docDisplayPath(folder, file, toDisplay = winish) {
  if (!file) return null;
  return `${toDisplay(folder ?? '')}\\${toDisplay(file)}`;
}
