// Pictures pasted or dropped into the editor: the host writes each into
// assets/ beside the open document and names the path, and a Markdown
// picture goes in where the caret (or the drop) is. Undo takes the text back
// out; the file stays.
import * as session from './session.js';
import { savePicture, sep, onFilesDropped, canPostFiles, droppedFilePaths } from './host.js';
import { errText } from './state.js';
import { $ } from './dom.js';

export const SAVE_FIRST = '先保存文档，再插入图片';
export const PICTURE_FAILED = '插入图片失败：';
// The host says the same when a picture reaches it; these spare the upload.
export const NOT_A_PICTURE = '只能插入 png、jpeg、gif、webp、avif、bmp 或 svg 图片：';
export const TOO_LARGE = '图片超过 50 MB，不能插入：';
export const MAX_PICTURE_BYTES = 50 * 1024 * 1024;

const TYPE_ENDINGS = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
};
const ENDINGS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp', 'svg']);

// What the editor offers: insert(text, at) with at a document offset or null
// for the caret; posAt({x, y}) the offset under a point, or null.
const actions = { insert: () => false, posAt: () => null };

const two = (n) => String(n).padStart(2, '0');

/** The ending a picture file gets: from its name when that is a picture's, else from its type; '' for neither. */
export function pictureEnding(fileName, type) {
  const m = /\.([^./\\]+)$/.exec(String(fileName ?? ''));
  const fromName = m ? m[1].toLowerCase() : '';
  if (ENDINGS.has(fromName)) return fromName;
  return TYPE_ENDINGS[String(type ?? '').toLowerCase()] ?? '';
}

/** "<document name>-<yyyyMMdd-HHmmss>.<ending>", the document's name without its Markdown ending. */
export function pictureName(docPath, ending, when = new Date()) {
  const base = String(docPath ?? '').split(/[/\\]/).pop().replace(/\.(md|markdown)$/i, '') || 'picture';
  const stamp = `${when.getFullYear()}${two(when.getMonth() + 1)}${two(when.getDate())}`
    + `-${two(when.getHours())}${two(when.getMinutes())}${two(when.getSeconds())}`;
  return `${base}-${stamp}.${ending}`;
}

/** The Markdown of a picture at a relative path; blanks and brackets need the pointed form. */
export function pictureMarkdown(path) {
  const p = String(path);
  if (!/[\s()<>]/.test(p)) return `![](${p})`;
  return `![](<${p.replace(/[<>]/g, (c) => `\\${c}`)}>)`;
}

/** The local path a file:// address names, in the platform's form; null for anything else. */
export function fileUriPath(uri, pathSep = sep) {
  let url;
  try {
    url = new URL(String(uri).trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'file:' || (url.host && url.host !== 'localhost')) return null;
  let p;
  try {
    p = decodeURIComponent(url.pathname);
  } catch {
    return null;
  }
  if (pathSep === '\\') {
    if (/^\/[A-Za-z]:/.test(p)) p = p.slice(1);
    p = p.replaceAll('/', '\\');
  }
  return p;
}

function readBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

/**
 * Writes every picture through the host and inserts their Markdown, one a
 * line, at `at` (null: the caret). items: [{file, path}] with path the
 * file's own place on disk when the drop named it. Failures are listed in
 * one alert; the pictures that went through are inserted all the same.
 */
export async function insertPictures(items, at = null) {
  const folder = session.folder();
  const doc = session.file();
  if (!folder || !doc) {
    window.alert(SAVE_FIRST);
    return [];
  }
  const links = [];
  const problems = [];
  for (const { file, path } of items) {
    const label = file?.name || path || '';
    const ending = pictureEnding(path || file?.name, file?.type);
    if (!ending) {
      problems.push(NOT_A_PICTURE + label);
      continue;
    }
    if (!path && file.size > MAX_PICTURE_BYTES) {
      problems.push(TOO_LARGE + label);
      continue;
    }
    const name = pictureName(doc, ending);
    try {
      const args = path ? { source: path } : { data: await readBase64(file) };
      links.push(await savePicture(folder, doc, name, args));
    } catch (e) {
      problems.push(PICTURE_FAILED + errText(e));
    }
  }
  // The document changed meanwhile: its pictures stay on disk, the text is not touched.
  if (links.length && session.folder() === folder && session.file() === doc) {
    actions.insert(links.map(pictureMarkdown).join('\n'), at);
  }
  if (problems.length) window.alert(problems.join('\n'));
  return links;
}

// Images alone on the clipboard: text beside them (a spreadsheet's cells)
// is pasted as text.
function pastedPictures(data) {
  if (!data || data.getData('text/plain')) return [];
  // Some web views list clipboard pictures as items only.
  const files = data.files?.length ? [...data.files]
    : [...(data.items ?? [])].filter((i) => i.kind === 'file').map((i) => i.getAsFile()).filter(Boolean);
  return files.filter((f) => /^image\//i.test(f.type));
}

// Dropped files, with their paths when the drop names them (file:// URIs
// in the same order) or else the window does (WebView2 hides them from the
// page), so that a picture of the folder is linked, not copied. A file
// without a path goes by its bytes.
async function droppedItems(data) {
  const files = [...(data?.files ?? [])];
  const uris = String(data?.getData('text/uri-list') ?? '')
    .split(/\r?\n/).filter((l) => l && !l.startsWith('#'));
  let paths = uris.length === files.length ? uris.map((u) => fileUriPath(u)) : [];
  if (canPostFiles && !files.every((_, i) => paths[i])) {
    try {
      const named = await droppedFilePaths(files);
      if (Array.isArray(named)) paths = files.map((_, i) => paths[i] || (typeof named[i] === 'string' && named[i]) || null);
    } catch {
      // the bytes still go through
    }
  }
  return files.map((file, i) => ({ file, path: paths[i] ?? null }));
}

/** Wires paste and drop on #editor. given: {insert(text, at), posAt({x, y})}. */
export function initPictures(given) {
  Object.assign(actions, given);
  const host = $('editor');
  if (!host) return;
  // Captured before the editor sees them: it would paste nothing, or drop
  // the file's bytes in as text.
  host.addEventListener('paste', (e) => {
    const files = pastedPictures(e.clipboardData);
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    insertPictures(files.map((file) => ({ file, path: null })));
  }, true);
  host.addEventListener('drop', (e) => {
    if (!e.dataTransfer?.files?.length) return;
    e.preventDefault();
    e.stopPropagation();
    const at = actions.posAt({ x: e.clientX, y: e.clientY });
    // The drop's data is gone once the event ends: read it now.
    droppedItems(e.dataTransfer).then((items) => insertPictures(items, at));
  }, true);
  // The GTK window takes drops of files itself and names their paths.
  onFilesDropped((drop) => filesDropped(host, drop));
}

/** Local files dropped at window point {x, y}: taken when the point is on the editor. */
function filesDropped(host, drop) {
  const paths = Array.isArray(drop?.paths) ? drop.paths.filter((p) => typeof p === 'string' && p) : [];
  const point = { x: Number(drop?.x), y: Number(drop?.y) };
  if (!paths.length || !Number.isFinite(point.x) || !Number.isFinite(point.y)) return false;
  const under = document.elementFromPoint(point.x, point.y);
  if (!under || !host.contains(under)) return false;
  insertPictures(paths.map((path) => ({ file: null, path })), actions.posAt(point));
  return true;
}
