// The search box: file names and contents of the open folder, shown in the
// tree area in place of the tree while there is a query.
import * as session from './session.js';
import { SEARCH_DELAY, errText } from './state.js';
import { canInvoke, searchFiles } from './host.js';
import { $, el, nameEl, visibleText } from './dom.js';
import { matchRanges } from './landing.js';
import { comparePaths } from './order.js';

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

function hitRow(hit, query) {
  const path = String(hit.path ?? '');
  const row = el('hit');
  row.dataset.path = path;
  row.title = visibleText(path);
  row.tabIndex = 0;
  const inText = Number(hit.line) > 0 && typeof hit.snippet === 'string' && hit.snippet !== '';
  row.append(nameEl('hit-path', path), inText ? snippetLine(hit.line, hit.snippet, query) : el('hit-line', '文件名匹配'));
  if (inText) row.dataset.line = String(hit.line);
  if (path === session.file()) row.classList.add('active');
  // A name hit opens the document as it always did; a content hit lands on its line.
  const open = () => {
    if (inText && actions.openHit) actions.openHit({ path, line: Number(hit.line) }, query);
    else actions.openFile(path);
  };
  row.addEventListener('click', open);
  row.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    open();
  });
  return row;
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
  try {
    const answer = await searchFiles(folder, query);
    hits = Array.isArray(answer) ? answer : answer?.hits;
    left = leftOutNotes(answer);
  } catch (e) {
    if (seq === searchSeq) showMsg(box, `搜索失败：${errText(e)}`);
    return;
  }
  if (seq !== searchSeq) return;
  box.replaceChildren();
  if (!Array.isArray(hits) || hits.length === 0) {
    showMsg(box, `没有找到包含「${query}」的文档`);
  } else {
    for (const hit of orderHits(hits)) box.appendChild(hitRow(hit ?? {}, query));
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
  session.on('open', ({ path }) => {
    for (const row of document.querySelectorAll('.hit')) {
      row.classList.toggle('active', row.getAttribute('data-path') === path);
    }
  });
  const input = $('search-input');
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
