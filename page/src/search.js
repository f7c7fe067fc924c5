// The search box: file names and contents of the open folder, shown in the
// tree area in place of the tree while there is a query.
import { state, SEARCH_DELAY, errText } from './state.js';
import { invoke } from './bridge.js';
import { openFile } from './session.js';
import { el, renderTree } from './tree.js';

let searchTimer = null;
// Every search takes the next number; a reply counts only while its number is the latest.
let searchSeq = 0;

const $ = (id) => document.getElementById(id);

function hitRow(hit) {
  const path = String(hit.path ?? '');
  const row = el('hit');
  row.dataset.path = path;
  row.title = path;
  const inText = Number(hit.line) > 0 && typeof hit.snippet === 'string' && hit.snippet !== '';
  row.append(el('hit-path', path), el('hit-line', inText ? `第 ${hit.line} 行 · ${hit.snippet}` : '文件名匹配'));
  if (path === state.file) row.classList.add('active');
  row.addEventListener('click', () => { openFile(path); });
  return row;
}

function showMsg(box, text) {
  box.replaceChildren(el('empty', text));
}

export async function runSearch() {
  const input = $('search-input');
  const box = $('tree-container');
  if (!input || !box || typeof invoke !== 'function') return;
  // Any search run now makes a pending delayed one redundant.
  clearTimeout(searchTimer);
  searchTimer = null;
  const seq = ++searchSeq;
  const query = input.value.trim();
  const clear = $('search-clear');
  if (clear) clear.hidden = query === '';
  if (query === '') {
    renderTree();
    return;
  }
  if (state.folder == null) {
    showMsg(box, '先打开一个文件夹，才能搜索里面的内容');
    return;
  }
  let hits;
  try {
    hits = await invoke('search_md_files', { folder: state.folder, query });
  } catch (e) {
    if (seq === searchSeq) showMsg(box, `搜索失败：${errText(e)}`);
    return;
  }
  if (seq !== searchSeq) return;
  box.replaceChildren();
  if (!Array.isArray(hits) || hits.length === 0) {
    showMsg(box, `没有找到包含「${query}」的文档`);
    return;
  }
  for (const hit of hits) box.appendChild(hitRow(hit ?? {}));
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

export function initSearch() {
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
