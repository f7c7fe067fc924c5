// Fuzzy matching of relative document paths for quick open. A path matches
// when the query's characters appear in it in order (case folded; Chinese
// and other scripts character by character). A match inside the file name
// ranks above one that needs the folders; consecutive characters and
// characters at word starts rank higher; shorter paths break ties.

const NAME_TIER = 1e7;
const CHAR = 10;
const WORD_START = 40;
const NEXT_TO = 45;
const GAP = 1;
const IN_NAME = 8;

const SEPARATORS = new Set([...' /\\-_.,()[]{}+·、，。：（）《》【】']);
const isDigit = (c) => c >= '0' && c <= '9';
const isAscii = (c) => c.charCodeAt(0) < 0x80;

/** The query as the characters to find, case folded; spaces carry no meaning. */
export function queryChars(query) {
  return [...String(query ?? '').toLowerCase()].filter((c) => c.trim() !== '');
}

/** True when the character of s at index i starts a word; low is s case-folded (upper case is what folding changes). */
export function wordStart(s, i, low = s.toLowerCase()) {
  if (i === 0) return true;
  const prev = s[i - 1];
  const c = s[i];
  if (SEPARATORS.has(c)) return false;
  if (SEPARATORS.has(prev)) return true;
  if (c !== low[i] && prev === low[i - 1] && !isDigit(prev)) return true;
  if (isDigit(c) !== isDigit(prev)) return true;
  return isAscii(c) !== isAscii(prev);
}

/** One path made ready for matching: its case-folded form and where its name starts. */
export function prepare(path) {
  const p = String(path);
  let low = p.toLowerCase();
  // Indices must stay those of the path: a character whose lower case is longer stays as it is.
  if (low.length !== p.length) low = [...p].map((c) => (c.toLowerCase().length === c.length ? c.toLowerCase() : c)).join('');
  return { path: p, low, name: p.lastIndexOf('/') + 1 };
}

// Positions of q in low from `from` on, tightest at the earliest end, into
// `at`; false when q is not there. The ranking reuses two buffers, so that
// looking at a path allocates nothing.
function alignInto(at, low, q, from) {
  let pos = from - 1;
  let len = 1;
  for (let k = 0; k < q.length; k++) {
    pos = low.indexOf(q[k], pos + len);
    if (pos < 0) return false;
    len = q[k].length;
  }
  let limit = pos;
  for (let k = q.length - 1; k >= 0; k--) {
    limit = low.lastIndexOf(q[k], limit);
    at[k] = limit;
    if (k > 0) limit -= q[k - 1].length;
  }
  return true;
}

function align(low, q, from) {
  const at = new Array(q.length);
  return alignInto(at, low, q, from) ? at : null;
}

let bufAny = new Int32Array(64);
let bufName = new Int32Array(64);

/** The score of a prepared path for the query characters, or null when it does not match. */
export function scoreOnly(item, q) {
  if (bufAny.length < q.length) {
    bufAny = new Int32Array(q.length * 2);
    bufName = new Int32Array(q.length * 2);
  }
  if (!alignInto(bufAny, item.low, q, 0)) return null;
  if (item.name === 0) return NAME_TIER + scoreOf(item, q, bufAny);
  if (alignInto(bufName, item.low, q, item.name)) return NAME_TIER + scoreOf(item, q, bufName);
  return scoreOf(item, q, bufAny);
}

function scoreOf(item, q, at) {
  let s = 0;
  for (let k = 0; k < q.length; k++) {
    const i = at[k];
    s += CHAR;
    if (wordStart(item.path, i, item.low)) s += WORD_START;
    if (k > 0) {
      const prevEnd = at[k - 1] + q[k - 1].length;
      if (i === prevEnd) s += NEXT_TO;
      else s -= Math.min(GAP * (i - prevEnd), 30);
    }
    if (i >= item.name) s += IN_NAME;
  }
  return s * 100 - Math.min(item.path.length, 99);
}

/**
 * Scores one prepared path for the query characters: null when it does not
 * match, else {score, at} (at: the matched indices in the path).
 */
export function match(item, q) {
  if (q.length === 0) return { score: 0, at: [] };
  const anywhere = align(item.low, q, 0);
  if (!anywhere) return null;
  const inName = item.name > 0 ? align(item.low, q, item.name) : anywhere;
  if (inName) return { score: NAME_TIER + scoreOf(item, q, inName), at: inName };
  return { score: scoreOf(item, q, anywhere), at: anywhere };
}

/**
 * A ranking over one listing. rank(query) answers {total, best}: how many
 * paths match, and the indices of the best `limit` of them, best first.
 * Typing on (a query that extends the last one) looks only at the last
 * query's matches.
 */
export function createRanker(paths, { limit = 200 } = {}) {
  const items = paths.map(prepare);
  let lastQuery = null;
  let lastMatches = null;
  // Answers of this typing run by query, so that Backspace costs nothing.
  let answers = new Map();

  function rank(query) {
    const q = queryChars(query);
    const key = q.join('');
    if (q.length === 0) {
      lastQuery = null;
      lastMatches = null;
      return { total: items.length, best: null };
    }
    const known = answers.get(key);
    if (known) {
      lastQuery = key;
      lastMatches = known.matches;
      return { total: known.matches.length, best: known.best };
    }
    const pool = lastQuery !== null && key.startsWith(lastQuery) ? lastMatches : null;
    const matches = [];
    const topIdx = [];
    const topScore = [];
    const consider = (i) => {
      const s = scoreOnly(items[i], q);
      if (s === null) return;
      matches.push(i);
      if (topIdx.length === limit && !better(s, i, topScore[limit - 1], topIdx[limit - 1])) return;
      let k = topIdx.length === limit ? limit - 1 : topIdx.length;
      while (k > 0 && better(s, i, topScore[k - 1], topIdx[k - 1])) {
        topIdx[k] = topIdx[k - 1];
        topScore[k] = topScore[k - 1];
        k--;
      }
      topIdx[k] = i;
      topScore[k] = s;
    };
    if (pool) for (const i of pool) consider(i);
    else for (let i = 0; i < items.length; i++) consider(i);
    lastQuery = key;
    lastMatches = matches;
    if (answers.size >= 64) answers = new Map();
    answers.set(key, { matches, best: topIdx });
    return { total: matches.length, best: topIdx };
  }

  // Equal scores keep the listing's order.
  function better(s, i, t, j) {
    return s > t || (s === t && i < j);
  }

  return { rank, items };
}

/** The paths of a listing for the query, best first (all of them; for tests and small lists). */
export function rankPaths(paths, query, limit = paths.length) {
  const r = createRanker(paths, { limit: Math.max(1, limit) });
  const { best } = r.rank(query);
  return best === null ? [...paths] : best.map((i) => paths[i]);
}
