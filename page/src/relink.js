// Links that follow a rename: after a document or folder of the open folder
// moved, the host finds the links that pointed to the old place; the page
// asks once and mends them: the open document in the editor (undo takes the
// change back), every other one through the host's safe save, each only
// while it is as it was when the links were counted.
import * as host from './host.js';
import * as session from './session.js';
import { replaceRanges } from './editor.js';
import { statusNote } from './freshness.js';
import { errText } from './state.js';
import { winish } from './paths.js';

export const relinkQuestion = (docs, links) => `更新 ${docs} 个文档里的 ${links} 处链接？`;
export const relinkDone = (docs, links) => `已更新 ${docs} 个文档里的 ${links} 处链接`;
export const RELINK_CHANGED = '这些文档在此期间被改过，里面的链接没有更新：';
export const RELINK_FAILED = '这些文档里的链接没能更新：';
export const RELINK_FIND_FAILED = '没能查找指向它的链接：';

let latest = 0;

// The open document's edits for its text as it is now; asked again when the
// text changed while the host worked. Null when it could not be had.
async function editsOfOpen(dir, from, to, path) {
  for (let tries = 0; tries < 3; tries += 1) {
    const text = session.text();
    let edits;
    try {
      edits = await host.relinkText(dir, from, to, path, text);
    } catch {
      return null;
    }
    if (session.folder() !== dir || session.file() !== path) return null;
    if (session.text() === text) return Array.isArray(edits) ? edits : null;
  }
  return null;
}

// Mends the open document in the editor; a document that had nothing unsaved
// is then saved as the user would. How many links, or null when it could not.
async function mendOpen(dir, from, to, path) {
  const wasDirty = session.isDirty();
  const edits = await editsOfOpen(dir, from, to, path);
  if (!edits) return null;
  if (!edits.length) return 0;
  if (!replaceRanges(edits.map(({ from: a, to: b, insert }) => ({ from: a, to: b, insert })))) return null;
  if (!wasDirty) await session.saveFile();
  return edits.length;
}

/**
 * Offers to mend the links that the move from -> to (relative paths in the
 * open folder) broke. Answers what came of it: null when nothing could be
 * asked, {links: 0} when no link needs it, {declined: true}, or
 * {docs, links, changed: [path], failed: [{path, error}]} after mending.
 */
export async function offerLinkUpdate(from, to) {
  const dir = session.folder();
  if (!dir || !host.canInvoke) return null;
  const ticket = ++latest;
  const stale = () => ticket !== latest || session.folder() !== dir;
  let found;
  try {
    found = await host.findLinks(dir, from, to);
  } catch (e) {
    if (!stale()) statusNote(RELINK_FIND_FAILED + errText(e));
    return null;
  }
  if (stale() || !Array.isArray(found)) return null;

  // The open document counts as the editor holds it, saved or not.
  const open = session.file();
  const own = open ? await editsOfOpen(dir, from, to, open) : [];
  if (stale()) return null;
  const others = found.filter((d) => d.path !== session.file());
  const ownLinks = own?.length ?? 0;
  const docs = others.length + (ownLinks ? 1 : 0);
  const links = others.reduce((n, d) => n + d.links, 0) + ownLinks;
  if (!links) return { links: 0 };
  if (window.confirm(relinkQuestion(docs, links)) !== true) return { declined: true };

  const changed = [];
  const failed = [];
  let doneDocs = 0;
  let doneLinks = 0;
  if (ownLinks) {
    const n = session.file() === open ? await mendOpen(dir, from, to, open) : null;
    if (n === null) changed.push(open);
    else if (n > 0) {
      doneDocs += 1;
      doneLinks += n;
    }
  }
  if (others.length) {
    try {
      const r = await host.updateLinks(dir, from, to, others.map(({ path, version }) => ({ path, version })));
      for (const d of r?.updated ?? []) {
        doneDocs += 1;
        doneLinks += d.links;
      }
      changed.push(...(r?.changed ?? []));
      failed.push(...(r?.failed ?? []));
    } catch (e) {
      failed.push(...others.map(({ path }) => ({ path, error: errText(e) })));
    }
  }

  const done = relinkDone(doneDocs, doneLinks);
  const problems = [];
  if (changed.length) problems.push([RELINK_CHANGED, ...changed.map((p) => winish(p))].join('\n'));
  if (failed.length) problems.push([RELINK_FAILED, ...failed.map((f) => `${winish(f.path)}：${f.error}`)].join('\n'));
  if (problems.length) window.alert([done, ...problems].join('\n\n'));
  else statusNote(done);
  return { docs: doneDocs, links: doneLinks, changed, failed };
}
