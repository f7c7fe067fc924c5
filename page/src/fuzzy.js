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

function scoreAt(path, low, name, q, at) {
  let s = 0;
  for (let k = 0; k < q.length; k++) {
    const i = at[k];
    s += CHAR;
    if (wordStart(path, i, low)) s += WORD_START;
    if (k > 0) {
      const prevEnd = at[k - 1] + q[k - 1].length;
      if (i === prevEnd) s += NEXT_TO;
      else s -= Math.min(GAP * (i - prevEnd), 30);
    }
    if (i >= name) s += IN_NAME;
  }
  return s * 100 - Math.min(path.length, 99);
}

const scoreOf = (item, q, at) => scoreAt(item.path, item.low, item.name, q, at);

// The best score (without the name tier) a path of this length could reach
// for m query characters, `starts` of them at word starts and `inName` of
// them in the file name.
const bestPossible = (m, starts, inName, length) =>
  (m * CHAR + inName * IN_NAME + starts * WORD_START + (m - 1) * NEXT_TO) * 100 - length;

// Sets of characters as 64 bits in two numbers: a code unit is one bit,
// its own for a-z and 0-9, shared (a hash) for anything else.
function slotOf(u) {
  if (u >= 97 && u <= 122) return u - 97;
  if (u >= 48 && u <= 57) return 32 + u - 48;
  const h = (Math.imul(u, 0x9e3779b1) >>> 0) % 28;
  return h < 6 ? 26 + h : 42 + h - 6;
}
// Worked out once for ASCII, which most paths are made of.
const ASCII_LO = new Int32Array(128);
const ASCII_HI = new Int32Array(128);
for (let u = 0; u < 128; u++) {
  const slot = slotOf(u);
  if (slot < 32) ASCII_LO[u] = 1 << slot;
  else ASCII_HI[u] = 1 << (slot - 32);
}
const bitLo = (u) => (u < 128 ? ASCII_LO[u] : slotOf(u) < 32 ? 1 << slotOf(u) : 0);
const bitHi = (u) => (u < 128 ? ASCII_HI[u] : slotOf(u) >= 32 ? 1 << (slotOf(u) - 32) : 0);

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
 * A ranking over one listing. rank(query, want = limit) answers {total,
 * best}: how many paths match, and the indices of the best `want` of them
 * (at most `limit`), best first; asking again for more costs no new match.
 * Typing on (a query that extends the last one) looks only at the last
 * query's matches, and goes on from where each of them matched so far.
 * Paths are looked at shortest first, and a path is scored only when the
 * best score it could reach (from the characters at its word starts and in
 * its name) could still enter the best kept.
 */
export function createRanker(paths, { limit = 200 } = {}) {
  // Kept shortest first in plain arrays: the scan walks memory in order and
  // reads no object per path.
  const listed = byLength(paths);
  const n = listed.length;
  const orig = new Array(n);
  const lows = new Array(n);
  const nameAt = new Int32Array(n);
  const lens = new Uint8Array(n);         // the length the score counts (up to 99)
  // Bits (low and high halves) of the characters at word starts, of those
  // within the name, and of every character of the name and of the folders.
  const startsAny = new Int32Array(2 * n);
  const startsName = new Int32Array(2 * n);
  const nameChars = new Int32Array(2 * n);
  const folderChars = new Int32Array(2 * n);
  const all = new Int32Array(n);
  for (let k = 0; k < n; k++) {
    const path = String(paths[listed[k]]);
    let low = path.toLowerCase();
    if (low.length !== path.length) low = prepare(path).low;
    const name = path.lastIndexOf('/') + 1;
    orig[k] = path;
    lows[k] = low;
    nameAt[k] = name;
    lens[k] = Math.min(path.length, 99);
    all[k] = k;
    // wordStart() for every index in one pass.
    let any = 0, anyHi = 0, inName = 0, inNameHi = 0, chars = 0, charsHi = 0, dirs = 0, dirsHi = 0;
    let prev = 0, prevLow = 0;
    for (let i = 0; i < path.length; i++) {
      const c = path.charCodeAt(i);
      const lc = low.charCodeAt(i);
      const lo = bitLo(lc);
      const hi = bitHi(lc);
      const start = i === 0 || (!SEP[c] && (SEP[prev]
        || (c !== lc && prev === prevLow && !isDigit(prev))
        || isDigit(c) !== isDigit(prev)
        || (c < 0x80) !== (prev < 0x80)));
      if (start) {
        any |= lo;
        anyHi |= hi;
      }
      if (i >= name) {
        chars |= lo;
        charsHi |= hi;
        if (start) {
          inName |= lo;
          inNameHi |= hi;
        }
      } else {
        dirs |= lo;
        dirsHi |= hi;
      }
      prev = c;
      prevLow = lc;
    }
    startsAny[2 * k] = any;
    startsAny[2 * k + 1] = anyHi;
    startsName[2 * k] = inName;
    startsName[2 * k + 1] = inNameHi;
    nameChars[2 * k] = chars;
    nameChars[2 * k + 1] = charsHi;
    folderChars[2 * k] = dirs;
    folderChars[2 * k + 1] = dirsHi;
  }
  // Where each of the last query's matches ended, anywhere and within the
  // name (-1: not there); two pairs, one read while the other is written.
  let endsA = [new Int32Array(n), new Int32Array(n)];
  let endsB = [new Int32Array(n), new Int32Array(n)];
  // The last query's characters and its matches (positions in the arrays above).
  let last = null;
  // Answers of this typing run by query, so that Backspace costs nothing.
  let answers = new Map();

  function rank(query, want = limit) {
    const q = queryChars(query);
    const key = q.join('');
    if (q.length === 0) {
      last = null;
      return { total: n, best: null };
    }
    const keep = Math.max(1, Math.min(want, limit));
    const known = answers.get(key);
    if (known && (known.best.length >= keep || known.best.length === known.matches.length)) {
      if (!(last && last.matches === known.matches)) last = { q, matches: known.matches, ends: false };
      return { total: known.matches.length, best: known.best };
    }
    // More of a known answer: its matches again. Typing on: the last
    // query's matches, going on from where each match of its characters ended.
    const extends_ = last !== null && last.q.length <= q.length && last.q.every((c, k) => c === q[k]);
    const pool = known ? known.matches : extends_ ? last.matches : all;
    const from = (!known || last?.matches === known.matches) && extends_ && last.ends ? last.q.length : 0;
    const [endAny0, endName0] = endsB;
    const [endAny, endName] = endsA;
    const m = q.length;
    if (buf.length < m) buf = new Int32Array(m * 2);
    const bitsLo = q.map((c) => bitLo(c.charCodeAt(0)));
    const bitsHi = q.map((c) => bitHi(c.charCodeAt(0)));
    // Without a "/" in the query, a character in the folders is never next
    // to one in the name.
    const slash = q.includes('/');

    const matches = new Int32Array(pool.length);
    let count = 0;
    const topIdx = [];
    const topScore = [];
    let worst = -Infinity;  // the last kept's score once `keep` are kept
    for (let p = 0; p < pool.length; p++) {
      const at = pool[p];
      const low = lows[at];
      let end = from ? endAny0[p] : 0;
      const first = from ? -1 : low.indexOf(q[0]);
      let k = from;
      for (; k < m; k++) {
        const pos = k === 0 ? first : low.indexOf(q[k], end);
        if (pos < 0) break;
        end = pos + q[k].length;
      }
      if (k < m) continue;
      const name = nameAt[at];
      let inName = end;
      // Where the match anywhere begins in the name, or went on from the
      // same place as the one within it, the two are one.
      if (name > 0 && (from ? endName0[p] !== endAny0[p] : first < name)) {
        inName = from ? endName0[p] : name;
        for (k = from; k < m && inName >= 0; k++) {
          const pos = low.indexOf(q[k], inName);
          inName = pos < 0 ? -1 : pos + q[k].length;
        }
      }
      matches[count] = at;
      endAny[count] = end;
      endName[count] = inName;
      count++;
      const i = listed[at];
      if (topIdx.length === keep) {
        // Out of reach of the best kept: not scored. A tie wins only with a lower listing index.
        const bar = worst + (i > topIdx[keep - 1] ? 0 : -0.5);
        let best;
        if (inName >= 0) {
          // A character can be at a word start only where the name has one for it.
          const lo = startsName[2 * at], hi = startsName[2 * at + 1];
          let starts = 0;
          for (k = 0; k < m; k++) if ((lo & bitsLo[k]) | (hi & bitsHi[k])) starts++;
          best = NAME_TIER + bestPossible(m, starts, m, lens[at]);
        } else {
          const lo = startsAny[2 * at], hi = startsAny[2 * at + 1];
          let starts = 0;
          for (k = 0; k < m; k++) if ((lo & bitsLo[k]) | (hi & bitsHi[k])) starts++;
          // The characters in the name are a part of the query's end, never
          // all of it; those in the folders the rest, from its start.
          const cLo = nameChars[2 * at], cHi = nameChars[2 * at + 1];
          let tail = 0;
          while (tail < m - 1 && ((cLo & bitsLo[m - 1 - tail]) | (cHi & bitsHi[m - 1 - tail]))) tail++;
          best = bestPossible(m, starts, tail, lens[at]);
          if (!slash && tail > 0) {
            const dLo = folderChars[2 * at], dHi = folderChars[2 * at + 1];
            let head = 0;
            while (head < m && ((dLo & bitsLo[head]) | (dHi & bitsHi[head]))) head++;
            // Some in the name: one pair is apart, not next to each other.
            const apart = best - (NEXT_TO + GAP) * 100;
            best = head < m ? apart : Math.max(apart, bestPossible(m, starts, 0, lens[at]));
          }
        }
        if (best <= bar) continue;
      }
      const path = orig[at];
      let s;
      if (inName >= 0) {
        tighten(buf, low, q, inName);
        s = NAME_TIER + scoreAt(path, low, name, q, buf);
      } else {
        tighten(buf, low, q, end);
        s = scoreAt(path, low, name, q, buf);
      }
      const full = topIdx.length === keep;
      if (full && !better(s, i, worst, topIdx[keep - 1])) continue;
      let to = full ? keep - 1 : topIdx.length;
      while (to > 0 && better(s, i, topScore[to - 1], topIdx[to - 1])) {
        topIdx[to] = topIdx[to - 1];
        topScore[to] = topScore[to - 1];
        to--;
      }
      topIdx[to] = i;
      topScore[to] = s;
      if (topIdx.length === keep) worst = topScore[keep - 1];
    }
    const kept = matches.slice(0, count);
    [endsA, endsB] = [endsB, endsA];
    last = { q, matches: kept, ends: true };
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
