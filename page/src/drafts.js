// Drafts: while a document has unsaved edits, its text goes to the host's
// private store a second after the last change, so that a crash or a killed
// process loses nothing. At start a left-over draft is offered once.
import * as host from './host.js';
import { timed } from './preview-blocks.js';
import * as session from './session.js';

export const DRAFT_DELAY = 1000;
export const OFFER_TEXT = '找到一份没来得及保存的草稿：';
export const OFFER_CHANGED = '注意：草稿之后，磁盘上的这个文件又被修改过。';
export const OFFER_GONE = '注意：磁盘上已经找不到这个文件了。';
export const OFFER_QUESTION = '要把草稿恢复到文档里吗？（取消：丢弃这份草稿）';

// A text longer than this goes in pieces of this many characters, each its
// own call: on a megabyte, building one message takes the page over 100 ms.
export const DRAFT_PIECE = 1 << 17;

let timer = 0;
let stored = null;  // {folder, path} of the draft last written
let writing = 0;  // bumped to stop the pieces of a write in flight

// The piece of src (a string, or the editor's document) from `at`, never
// ending between the two halves of a surrogate pair.
function pieceOf(src, at) {
  let end = Math.min(src.length, at + DRAFT_PIECE);
  const text = (from, to) => (typeof src === 'string' ? src.slice(from, to) : src.sliceString(from, to));
  let piece = text(at, end);
  const last = piece.charCodeAt(piece.length - 1);
  if (end < src.length && last >= 0xd800 && last <= 0xdbff) {
    end -= 1;
    piece = piece.slice(0, -1);
  }
  return { piece, end };
}

async function writeDraft() {
  timer = 0;
  const folder = session.folder();
  const path = session.file();
  if (!folder || !path || !session.isDirty()) return;
  stored = { folder, path };
  const version = session.version();
  const src = session.source();
  if (src.length <= DRAFT_PIECE) {
    const t0 = performance.now();
    host.saveDraft(folder, path, session.text(), version).catch(() => {});
    timed('vesk:draft', t0);
    return;
  }
  // The editor's document does not change under us: each piece is sliced
  // from it in its own task, after the host took the one before.
  const mine = ++writing;
  try {
    for (let at = 0, n = 0; at < src.length && mine === writing; n++) {
      const t0 = performance.now();
      const { piece, end } = pieceOf(src, at);
      at = end;
      const sent = host.saveDraft(folder, path, piece, version, { piece: n, more: at < src.length });
      timed('vesk:draft', t0);
      await sent;
    }
  } catch {
    // The next pause writes it again.
  }
}

function dropStored() {
  clearTimeout(timer);
  timer = 0;
  writing++;
  if (!stored) return;
  const { folder, path } = stored;
  stored = null;
  host.dropDraft(folder, path).catch(() => {});
}

function when(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** Offers the drafts left by an earlier run; the first one taken is restored, the refused ones dropped. */
export async function offerDrafts() {
  if (!host.canInvoke) return;
  let drafts;
  try {
    drafts = await host.takeDrafts();
  } catch {
    return;
  }
  for (const d of Array.isArray(drafts) ? drafts : []) {
    // The file's version now (null: gone) comes with the draft.
    const now = d.current ?? null;
    const lines = [`${OFFER_TEXT}${d.path}（${when(d.savedAt)}）`];
    if (now === null) lines.push(OFFER_GONE);
    else if (d.version !== null && now !== d.version) lines.push(OFFER_CHANGED);
    lines.push(OFFER_QUESTION);
    if (window.confirm(lines.join('\n')) !== true) {
      host.dropDraft(d.folder, d.path).catch(() => {});
      continue;
    }
    const open = session.folder() === d.folder && session.file() === d.path
      ? !session.isDirty() || session.confirmDiscard()
      : await session.openRef({ folder: d.folder, path: d.path });
    if (!open) continue;  // kept for the next start
    session.restoreText(d.content);
    // Stored again at once: the restored text is unsaved until the user saves.
    writeDraft();
    return;
  }
}

export function initDrafts() {
  session.on('edit', () => {
    clearTimeout(timer);
    timer = setTimeout(writeDraft, DRAFT_DELAY);
  });
  // Saved, reloaded or discarded: the draft has done its work.
  session.on('dirty', ({ dirty }) => { if (!dirty) dropStored(); });
}

