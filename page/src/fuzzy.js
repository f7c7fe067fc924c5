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

// Word separators by UTF-16 code unit: the ranking asks for every matched character.
const SEP = new Uint8Array(0x10000);
for (const c of ' /\\-_.,()[]{}+·、，。：（）《》【】') SEP[c.charCodeAt(0)] = 1;
const isDigit = (u) => u >= 48 && u <= 57;

/** The query as the characters to find, case folded; spaces carry no meaning. */
export function queryChars(query) {
  return [...String(query ?? '').toLowerCase()].filter((c) => c.trim() !== '');
}

/** True when the character of s at index i starts a word; low is s case-folded (upper case is what folding changes). */
export function wordStart(s, i, low = s.toLowerCase()) {
  if (i === 0) return true;
  const c = s.charCodeAt(i);
  const prev = s.charCodeAt(i - 1);
  if (SEP[c]) return false;
  if (SEP[prev]) return true;
  if (c !== low.charCodeAt(i) && prev === low.charCodeAt(i - 1) && !isDigit(prev)) return true;
  if (isDigit(c) !== isDigit(prev)) return true;
  return (c < 0x80) !== (prev < 0x80);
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
// `at`; false when q is not there.
function alignInto(at, low, q, from) {
  let end = from;
  for (let k = 0; k < q.length; k++) {
    const pos = low.indexOf(q[k], end);
    if (pos < 0) return false;
    end = pos + q[k].length;
  }
  tighten(at, low, q, end);
  return true;
}

// The greedy forward pass ends where q can end earliest (end: just after
// it); going back from there gives the tightest positions.
function tighten(at, low, q, end) {
  let limit = end - q[q.length - 1].length;
  for (let k = q.length - 1; k >= 0; k--) {
    limit = low.lastIndexOf(q[k], limit);
    at[k] = limit;
    if (k > 0) limit -= q[k - 1].length;
  }
}

function align(low, q, from) {
  const at = new Array(q.length);
  return alignInto(at, low, q, from) ? at : null;
}

// The ranking reuses one buffer, so that scoring a path allocates nothing.
let buf = new Int32Array(64);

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

// The best score a path of this length could reach for m query characters,
// `starts` of them at word starts.
const bestPossible = (m, starts, length) => NAME_TIER
  + (m * (CHAR + IN_NAME) + starts * WORD_START + (m - 1) * NEXT_TO) * 100 - Math.min(length, 99);

// The characters at word starts of a path from index `from` on, as bits (a
// hash of the code unit), with bit 31 set (known).
const bitOf = (u) => 1 << (Math.imul(u, 0x9e3779b1) >>> 27);
function startBits(item, from) {
  let bits = 1 << 31;
  for (let i = from; i < item.low.length; i++) {
    if (wordStart(item.path, i, item.low)) bits |= bitOf(item.low.charCodeAt(i));
  }
  return bits;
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

// Listing indices by the length the score counts (up to 99), shortest first,
// equal lengths in listing order.
function byLength(paths) {
  const lengths = new Uint8Array(paths.length);
  const counts = new Int32Array(101);
  for (let i = 0; i < paths.length; i++) {
    lengths[i] = Math.min(String(paths[i]).length, 99);
    counts[lengths[i] + 1]++;
  }
  for (let l = 1; l <= 100; l++) counts[l] += counts[l - 1];
  const out = new Int32Array(paths.length);
  for (let i = 0; i < paths.length; i++) out[counts[lengths[i]]++] = i;
  return out;
}

/**
 * A ranking over one listing. rank(query) answers {total, best}: how many
 * paths match, and the indices of the best `limit` of them, best first.
 * Typing on (a query that extends the last one) looks only at the last
 * query's matches, and goes on from where each of them matched so far.
 * Paths are looked at shortest first: once the best kept are out of reach of
 * any longer path, the rest are only checked for a match, not scored.
 */
export function createRanker(paths, { limit = 200 } = {}) {
  // Prepared in that order and kept so: the scan then walks memory in order.
  const listed = byLength(paths);
  const items = new Array(listed.length);
  const all = new Int32Array(listed.length);
  for (let k = 0; k < listed.length; k++) {
    items[k] = prepare(paths[listed[k]]);
    all[k] = k;
  }
  // startBits() of each item's name and of all of it, worked out when first needed (0: not yet).
  const startsInName = new Int32Array(items.length);
  const startsAny = new Int32Array(items.length);
  // The last query's characters, its matches (positions in items) and,
  // per match, where the query ends in it: anywhere, and within the name (-1: not there).
  let last = null;
  // Answers of this typing run by query, so that Backspace costs nothing.
  let answers = new Map();

  function rank(query) {
    const q = queryChars(query);
    const key = q.join('');
    if (q.length === 0) {
      last = null;
      return { total: items.length, best: null };
    }
    const known = answers.get(key);
    if (known) {
      last = { q, matches: known.matches, endAny: null, endName: null };
      return { total: known.matches.length, best: known.best };
    }
    const extends_ = last !== null && last.q.length <= q.length && last.q.every((c, k) => c === q[k]);
    const pool = extends_ ? last.matches : all;
    // Where each pooled path's match of the query's first `from` characters ends.
    const from = extends_ && last.endAny ? last.q.length : 0;
    const endAny0 = from ? last.endAny : null;
    const endName0 = from ? last.endName : null;
    const m = q.length;
    if (buf.length < m) buf = new Int32Array(m * 2);

    const bits = q.map((c) => bitOf(c.charCodeAt(0)));
    const matches = new Int32Array(pool.length);
    const endAny = new Int32Array(pool.length);
    const endName = new Int32Array(pool.length);
    let count = 0;
    const topIdx = [];
    const topScore = [];
    for (let p = 0; p < pool.length; p++) {
      const item = items[pool[p]];
      const i = listed[pool[p]];
      const low = item.low;
      let end = endAny0 ? endAny0[p] : 0;
      let k = from;
      for (; k < m; k++) {
        const pos = low.indexOf(q[k], end);
        if (pos < 0) break;
        end = pos + q[k].length;
      }
      if (k < m) continue;
      let inName = end;
      if (item.name > 0) {
        inName = endName0 ? endName0[p] : item.name;
        for (k = from; k < m && inName >= 0; k++) {
          const pos = low.indexOf(q[k], inName);
          inName = pos < 0 ? -1 : pos + q[k].length;
        }
      }
      matches[count] = pool[p];
      endAny[count] = end;
      endName[count] = inName;
      count++;
      const full = topIdx.length === limit;
      if (full) {
        // Out of reach of the best kept: not scored. A tie wins only with a
        // lower listing index.
        const worst = topScore[limit - 1] + (i > topIdx[limit - 1] ? 0 : -0.5);
        // Outside the name tier the first character lies in the folders.
        const tier = inName >= 0 ? 0 : NAME_TIER + IN_NAME * 100;
        if (bestPossible(m, m, item.path.length) - tier <= worst) continue;
        // A character can be at a word start only where the path has one for it.
        const at = pool[p];
        let have;
        if (inName >= 0) have = startsInName[at] || (startsInName[at] = startBits(item, item.name));
        else have = startsAny[at] || (startsAny[at] = startBits(item, 0));
        let n = 0;
        for (k = 0; k < m; k++) if (have & bits[k]) n++;
        if (bestPossible(m, n, item.path.length) - tier <= worst) continue;
      }
      let s;
      if (inName >= 0) {
        tighten(buf, low, q, inName);
        s = NAME_TIER + scoreOf(item, q, buf);
      } else {
        tighten(buf, low, q, end);
        s = scoreOf(item, q, buf);
      }
      if (full && !better(s, i, topScore[limit - 1], topIdx[limit - 1])) continue;
      let at = full ? limit - 1 : topIdx.length;
      while (at > 0 && better(s, i, topScore[at - 1], topIdx[at - 1])) {
        topIdx[at] = topIdx[at - 1];
        topScore[at] = topScore[at - 1];
        at--;
      }
      topIdx[at] = i;
      topScore[at] = s;
    }
    const kept = matches.slice(0, count);
    last = { q, matches: kept, endAny: endAny.subarray(0, count), endName: endName.subarray(0, count) };
    if (answers.size >= 64) answers = new Map();
    answers.set(key, { matches: kept, best: topIdx });
    return { total: count, best: topIdx };
  }

  // Equal scores keep the listing's order.
  function better(s, i, t, j) {
    return s > t || (s === t && i < j);
  }

  return { rank };
}

/** The paths of a listing for the query, best first (all of them; for tests and small lists). */
export function rankPaths(paths, query, limit = paths.length) {
  const r = createRanker(paths, { limit: Math.max(1, limit) });
  const { best } = r.rank(query);
  return best === null ? [...paths] : best.map((i) => paths[i]);
}
