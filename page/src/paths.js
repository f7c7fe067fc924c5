// Paths as the page splits, joins and shows them. Relative document paths
// always use "/"; absolute paths use the platform's separator (from the
// host), and where that is "\" a "/" separates too, as Windows reads it.
import { sep as hostSep } from './host.js';

/** A path as the user reads it: every "/" shown as the platform's separator. */
export function displayPath(p, sep = hostSep) {
  const s = String(p ?? '');
  return sep === '/' ? s : s.replaceAll('/', sep);
}

/** The Windows display form: backslashes instead of slashes. */
export const winish = (p) => displayPath(p, '\\');

/** Splits at the last separator: {dir, name}; no separator gives dir "". */
export function splitPath(full, sep = hostSep) {
  const s = String(full ?? '');
  const i = sep === '/' ? s.lastIndexOf('/') : Math.max(s.lastIndexOf('\\'), s.lastIndexOf('/'));
  if (i < 0) return { dir: '', name: s };
  return { dir: s.slice(0, i), name: s.slice(i + 1) };
}

/**
 * The folder to open for a file's dir part, or "" when there is none: a
 * file directly in the filesystem root ("/notes.md") or a drive's root
 * ("C:\\notes.md") is not opened with its folder, which would walk the
 * whole disk.
 */
export function folderOfDir(dir) {
  if (/^[A-Za-z]:[\\/]?$/.test(dir)) return '';
  return dir;
}

/** Display form of a document of a folder; a folder already ending in a separator gets no second one. */
export function joinDisplay(folder, file, sep = hostSep) {
  const dir = displayPath(folder, sep);
  return (dir.endsWith(sep) ? dir : `${dir}${sep}`) + displayPath(file, sep);
}

/** Display form of the open document, or null when none is open. */
export function docDisplayPath(folder, file, sep = hostSep) {
  if (!file) return null;
  return joinDisplay(folder ?? '', file, sep);
}
