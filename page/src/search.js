// The search box: file names and contents of the open folder, shown in the
// tree area in place of the tree while there is a query.
import * as session from './session.js';
import { SEARCH_DELAY, errText } from './state.js';
import { canInvoke, onHostEvent, searchFiles } from './host.js';
import { $, el, nameEl, visibleText } from './dom.js';
import { matchRanges } from './landing.js';
import { comparePaths } from './order.js';
import { VirtualList } from './vlist.js';

// Handed in by main.js: what a hit does, and how the tree area gets its tree
// back. openHit(hit, query) lands on a content hit's line.
const actions = { openFile: async () => false, openHit: null, showTree: () => {} };

let searchTimer = null;
// Every search takes the next number; a reply counts only while its number is the latest.
let searchSeq = 0;

// The snippet with the query's matches emphasised.
function snippetLine(line, snippet, query) {
  const box = el('hit-line', `第 ${line} 行 · `);
  let at = 0;
  for (const [from, to] of matchRanges(snippet, query)) {
    box.append(snippet.slice(at, from));
    const em = document.createElement('mark');
    em.className = 'hit-match';
    em.textContent = snippet.slice(from, to);
    box.append(em);
    at = to;
  }
  box.append(snippet.slice(at));
  return box;
}

// Row heights with their 2px above and below, as components.css sets them.
const NAME_HIT_PITCH = 48;
const TEXT_HIT_PITCH = 64;

function hitRow(hit, query) {
  const path = String(hit.path ?? '');
  const row = el('hit');
  row.setAttribute('role', 'option');
  row.dataset.path = path;
  row.title = visibleText(path);
  const inText = isContentHit(hit);
  row.append(nameEl('hit-path', path), inText ? snippetLine(hit.line, hit.snippet, query) : el('hit-line', '文件名匹配'));
  if (inText) row.dataset.line = String(hit.line);
  return row;
}

// A name hit opens the document as it always did; a content hit lands on its line.
function openHitOf(hit, query) {
  const path = String(hit.path ?? '');
  if (isContentHit(hit) && actions.openHit) actions.openHit({ path, line: Number(hit.line) }, query);
  else actions.openFile(path);
}

let hitList = null;   // the hits on the page, while a search shows them
// The search whose hits the host tells before it answers: {seq, query, hits, shown}.
let coming = null;

function paintHit(row, hit) {
  const active = String(hit.path ?? '') === session.file();
  row.classList.toggle('active', active);
  row.setAttribute('aria-selected', active ? 'true' : 'false');
}

// The hits as a list of their own in the tree area: only the rows near the
// view are drawn, however many came. ArrowUp on the first and Escape go back
// to the box.
function showHits(box, hits, query) {
  const input = $('search-input');
  dropHits();
  const list = new VirtualList(box, {
    role: 'listbox',
    ariaLabel: '搜索结果',
    pitch: (hit) => (isContentHit(hit) ? TEXT_HIT_PITCH : NAME_HIT_PITCH),
    key: (hit) => hit.key,
    create: (hit) => hitRow(hit, query),
    paint: paintHit,
    label: (hit) => String(hit.path ?? '').split('/').pop(),
    activate: (hit) => openHitOf(hit, query),
    onKey: (e, at) => {
      if (e.key === 'Escape' || (e.key === 'ArrowUp' && at === 0 && !e.shiftKey)) {
        // Escape here only goes back; it clears nothing and closes nothing.
        e.stopPropagation();
        input?.focus();
        return true;
      }
      return false;
    },
  });
  box.replaceChildren(list.host);
  hitList = list;
  setHits(list, hits);
}

// A file gives one hit: its path and line name its row, so rows already
// drawn stay as more hits come in.
function setHits(list, hits) {
  list.setItems(orderHits(hits).map((hit) => ({ ...(hit ?? {}), key: `${hit?.path ?? ''}\n${hit?.line ?? 0}` })));
}

// Hits told ahead of the answer join the list at once, in their place.
function takeHits(payload) {
  const box = $('tree-container');
  if (!box || !coming || coming.seq !== searchSeq || Number(payload?.stream) !== coming.seq) return;
  const more = [payload?.names, payload?.contents].filter(Array.isArray).flat();
  if (more.length === 0) return;
  coming.hits.push(...more);
  if (coming.shown && hitList?.host.isConnected) setHits(hitList, coming.hits);
  else showHits(box, coming.hits, coming.query);
  coming.shown = true;
}

const isContentHit = (hit) => Number(hit?.line) > 0 && typeof hit?.snippet === 'string' && hit.snippet !== '';

/** Name hits, then content hits (the host's ranks), each in the order of names; one file's lines keep their order. */
export function orderHits(hits) {
  return hits
    .map((hit, i) => ({ hit, i, rank: isContentHit(hit) ? 1 : 0 }))
    .sort((a, b) => a.rank - b.rank || comparePaths(a.hit?.path ?? '', b.hit?.path ?? '') || a.i - b.i)
    .map((e) => e.hit);
}

function showMsg(box, text) {
  box.replaceChildren(el('empty', text));
}

// The hits' list stops following the area once something else shows there.
function dropHits() {
  hitList?.detach();
  hitList = null;
}

export async function runSearch() {
  const input = $('search-input');
  const box = $('tree-container');
  if (!input || !box || !canInvoke) return;
  // Any search run now makes a pending delayed one redundant.
  clearTimeout(searchTimer);
  searchTimer = null;
  const seq = ++searchSeq;
  const query = input.value.trim();
  const clear = $('search-clear');
  if (clear) clear.hidden = query === '';
  if (query === '') {
    dropHits();
    actions.showTree();
    return;
  }
  const folder = session.folder();
  if (folder == null) {
    showMsg(box, '先打开一个文件夹，才能搜索里面的内容');
    return;
  }
  let hits;
  let left = [];
  coming = { seq, query, hits: [], shown: false };
  try {
    const answer = await searchFiles(folder, query, seq);
    hits = Array.isArray(answer) ? answer : answer?.hits;
    left = leftOutNotes(answer);
  } catch (e) {
    if (seq === searchSeq) showMsg(box, `搜索失败：${errText(e)}`);
    return;
  }
  if (seq !== searchSeq) return;
  const early = coming?.seq === seq && coming.shown && hitList?.host.isConnected;
  coming = null;
  if (!Array.isArray(hits) || hits.length === 0) {
    showMsg(box, `没有找到包含「${query}」的文档`);
  } else if (early) {
    setHits(hitList, hits);
  } else {
    showHits(box, hits, query);
  }
  for (const { text, paths } of left) {
    const note = el('empty', text);
    note.classList.add('search-skipped');
    note.style.padding = '12px 16px';
    note.title = paths.join('\n');
    box.appendChild(note);
  }
}

// What the search left out, once each: unreadable folders, documents too large.
function leftOutNotes(answer) {
  const list = (v) => (Array.isArray(v) ? v.map(String) : []);
  const notes = [];
  const skipped = list(answer?.skipped);
  const tooLarge = list(answer?.tooLarge);
  if (skipped.length) notes.push({ text: `有 ${skipped.length} 个文件夹读不了，已跳过`, paths: skipped });
  if (tooLarge.length) notes.push({ text: `有 ${tooLarge.length} 个文档太大（超过 64 MB），没有搜索内容`, paths: tooLarge });
  return notes;
}

/** Empties the box and makes any search still on its way stale; the tree area is the caller's. */
export function clearSearchBox() {
  clearTimeout(searchTimer);
  searchTimer = null;
  searchSeq += 1;
  const input = $('search-input');
  if (input) input.value = '';
  const clear = $('search-clear');
  if (clear) clear.hidden = true;
}

/** Escape in the search box: a query is emptied first and alone. True when it acted. */
export function escapeSearch() {
  const box = $('search-input');
  if (!box || document.activeElement !== box || box.value === '') return false;
  box.value = '';
  runSearch();
  return true;
}

/** Ctrl+F: the box gets the focus with its text selected, so a new query types over the old. */
export function focusSearch() {
  const box = $('search-input');
  if (!box) return;
  box.focus();
  box.select();
}

/** Wires the box; actions: {openFile, openHit, showTree}. */
export function initSearch(given) {
  Object.assign(actions, given);
  // A new folder is a new search scope: the old words go.
  session.on('listing', ({ error }) => { if (!error) clearSearchBox(); });
  session.on('open', () => { if (hitList?.host.isConnected) hitList.refresh(); });
  onHostEvent('search-hits', takeHits);
  const input = $('search-input');
  // ArrowDown from the box goes into the hits.
  input?.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
    if (!hitList?.host.isConnected || hitList.length === 0) return;
    e.preventDefault();
    hitList.focus();
  });
  input?.addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => { searchTimer = null; runSearch(); }, SEARCH_DELAY);
  });
  $('search-clear')?.addEventListener('click', () => {
    if (input) input.value = '';
    runSearch();
    input?.focus();
  });
}
