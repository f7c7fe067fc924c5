// The one order of names shown to the user (tree, search hits, quick open):
// Chinese collation with numbers compared by value, Arabic digits and runs of
// Chinese numerals alike, so 第2章 comes before 第10章 and 第二章 before 第十章.

const DIGITS = { 零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };
const UNITS = { 十: 10, 百: 100, 千: 1000 };
const RUN = /[零〇一二两三四五六七八九十百千]+/g;
const HAS_RUN = /[零〇一二两三四五六七八九十百千]/;

let collator = null;
const collate = (a, b) => (collator ??= new Intl.Collator('zh', { numeric: true })).compare(a, b);

/** Value of a run of Chinese numerals: 十二 12, 二十 20, 一百零五 105, 两千 2000, 二〇二四 2024. */
export function chineseNumber(run) {
  let total = 0;
  let cur = 0;
  let digitBefore = false;
  for (const ch of run) {
    if (ch in DIGITS) {
      // Digits one after another are positional (二〇二四).
      cur = digitBefore ? cur * 10 + DIGITS[ch] : DIGITS[ch];
      digitBefore = true;
    } else {
      total += (cur || 1) * UNITS[ch];
      cur = 0;
      digitBefore = false;
    }
  }
  return total + cur;
}

// Text pieces and numeral runs, in turn, each with where it starts:
// "第十二章" -> 第 (0), 12 (1), 章 (3).
function pieces(name) {
  const out = [];
  let at = 0;
  for (const m of name.matchAll(RUN)) {
    if (m.index > at) out.push({ v: name.slice(at, m.index), at });
    out.push({ v: chineseNumber(m[0]), at: m.index });
    at = m.index + m[0].length;
  }
  if (at < name.length) out.push({ v: name.slice(at), at });
  return out;
}

// A listing's names are compared many times over while it is sorted: their
// pieces are kept (a bounded memo, emptied when full).
const PIECES_KEPT = 200000;
const kept = new Map();
function piecesOf(name) {
  let p = kept.get(name);
  if (p === undefined) {
    if (kept.size >= PIECES_KEPT) kept.clear();
    p = pieces(name);
    kept.set(name, p);
  }
  return p;
}

/** Compares two names for display; equal only for equal strings. */
export function compareNames(a, b) {
  const s = String(a);
  const t = String(b);
  // No Chinese numeral in either: plain collation, the common case.
  if (!HAS_RUN.test(s) && !HAS_RUN.test(t)) return collate(s, t) || (s < t ? -1 : s > t ? 1 : 0);
  const x = piecesOf(s);
  const y = piecesOf(t);
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const p = x[i].v;
    const q = y[i].v;
    let c;
    if (typeof p === 'number' && typeof q === 'number') c = p - q;
    else if (typeof p === 'string' && typeof q === 'string') c = collate(p, q);
    // A numeral run against text happens only at a name's start: the run
    // comes first, as it does after a shared beginning (第二章 before 第2章),
    // so the order stays the same whichever pairs a sort compares.
    else c = typeof p === 'number' ? -1 : 1;
    if (c !== 0) return c;
  }
  if (x.length !== y.length) return x.length - y.length;
  // Names alike in value (第2章, 第二章): still one fixed order.
  return collate(s, t) || (s < t ? -1 : s > t ? 1 : 0);
}

/** Compares relative paths folder by folder, each part as a name. */
export function comparePaths(a, b) {
  const x = String(a).split('/');
  const y = String(b).split('/');
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const c = compareNames(x[i], y[i]);
    if (c !== 0) return c;
  }
  return x.length - y.length;
}

/* ---------- sorting many names ---------- */

// Printable ASCII and the common Han block: each character has one weight
// of its own at the first level of collation (no contraction, expansion or
// ignorable among them), so comparing them one by one agrees with the
// collator until a difference there. Digit runs weigh by value, below every
// such character.
const safe = (u) => (u >= 0x20 && u <= 0x7e && (u < 0x30 || u > 0x39)) || (u >= 0x4e00 && u <= 0x9fff);

// Each first-level weight as a rank from 1, by code unit (0: not ranked),
// for the characters of the names at hand.
function rankChars(names) {
  const seen = new Uint8Array(0x10000);
  seen[0x30] = 1;
  for (const n of names) for (let i = 0; i < n.length; i++) if (safe(n.charCodeAt(i))) seen[n.charCodeAt(i)] = 1;
  const chars = [];
  for (let u = 0; u < 0x10000; u++) if (seen[u]) chars.push(String.fromCharCode(u));
  const base = new Intl.Collator('zh', { sensitivity: 'base' });
  chars.sort(base.compare);
  const ranks = new Uint16Array(0x10000);
  let r = 1;
  chars.forEach((c, i) => {
    if (i > 0 && base.compare(chars[i - 1], c) !== 0) r++;
    ranks[c.charCodeAt(0)] = r;
  });
  return ranks;
}

// A string's first-level weights up to its first character outside the
// ranked ones, as a string that compares as they do (code unit by code
// unit): {w, whole} (whole: nothing left over). A digit run is its group's
// weight, its length without leading zeros, then its digits.
function weightsOf(s, ranks, digits) {
  const w = [];
  let i = 0;
  while (i < s.length) {
    const u = s.charCodeAt(i);
    if (u >= 48 && u <= 57) {
      let j = i;
      while (j < s.length && s.charCodeAt(j) === 48) j++;
      const from = j;
      while (j < s.length && s.charCodeAt(j) >= 48 && s.charCodeAt(j) <= 57) j++;
      w.push(digits, 0x30 + j - from);
      for (let k = from; k < j; k++) w.push(s.charCodeAt(k));
      i = j;
      continue;
    }
    const r = ranks[u];
    if (r === 0) break;
    w.push(r);
    i++;
  }
  return { w: String.fromCharCode(...w), whole: i === s.length };
}

// The collator's answer where the weights decide it, the collator otherwise
// (equal weights: case and the like decide; an unranked character follows).
function byWeights(x, y, a, b) {
  const p = x.w;
  const q = y.w;
  if (p !== q) {
    // A prefix decides only when nothing unranked follows it.
    if (p < q) {
      if (x.whole || !q.startsWith(p)) return -1;
    } else if (y.whole || !p.startsWith(q)) return 1;
  }
  return collate(a, b);
}

// compareNames() over names made ready once: {s, w, whole, parts (null without a numeral run)}.
function compareReady(x, y) {
  const s = x.s;
  const t = y.s;
  if (x.parts !== null || y.parts !== null) {
    const p = x.parts ?? [{ v: s, at: 0, k: x }];
    const q = y.parts ?? [{ v: t, at: 0, k: y }];
    for (let i = 0; i < Math.min(p.length, q.length); i++) {
      const u = p[i];
      const v = q[i];
      let c;
      if (typeof u.v === 'number' && typeof v.v === 'number') c = u.v - v.v;
      else if (typeof u.v === 'string' && typeof v.v === 'string') c = byWeights(u.k, v.k, u.v, v.v);
      else c = typeof u.v === 'number' ? -1 : 1;
      if (c !== 0) return c;
    }
    if (p.length !== q.length) return p.length - q.length;
  }
  return byWeights(x, y, s, t) || (s < t ? -1 : s > t ? 1 : 0);
}

/** The names sorted by compareNames, for many names at once. */
export function sortNames(names) {
  const list = Array.from(names, String);
  const ranks = rankChars(list);
  const digits = ranks[0x30];
  const ready = list.map((s) => {
    const run = s.search(RUN);
    // A numeral run counts by value: the weights stop before it.
    const r = weightsOf(run < 0 ? s : s.slice(0, run), ranks, digits);
    if (run >= 0) r.whole = false;
    r.s = s;
    r.parts = run < 0 ? null : pieces(s).map((p) => (typeof p.v === 'string' ? { ...p, k: weightsOf(p.v, ranks, digits) } : p));
    return r;
  });
  // The weights sort natively (with the index after them, two characters);
  // where they cannot decide, the names compare fully: equal weights, and
  // all those that begin with the weights of a name that does not end there.
  const at = (i) => String.fromCharCode(0x100 + (i >> 14), 0x100 + (i & 0x3fff));
  const keyed = ready.map((r, i) => `${r.w}\u0000${at(i)}`).sort();
  const out = keyed.map((k) => ready[((k.charCodeAt(k.length - 2) - 0x100) << 14) + k.charCodeAt(k.length - 1) - 0x100]);
  for (let i = 0; i < out.length;) {
    let j = i + 1;
    let open = out[i].whole ? null : out[i].w;
    while (j < out.length && (out[j].w === out[i].w || (open !== null && out[j].w.startsWith(open)))) {
      if (open === null && !out[j].whole) open = out[j].w;
      j++;
    }
    if (j - i > 1) out.splice(i, j - i, ...out.slice(i, j).sort(compareReady));
    i = j;
  }
  return out.map((r) => r.s);
}

/** The indices of relative paths in comparePaths order, for many paths at once. */
export function pathOrder(paths) {
  const split = Array.from(paths, (p) => String(p).split('/'));
  // Each distinct part is ranked once; a path's key is its parts' ranks, two
  // characters each, so that keys compare as the paths do.
  const rank = new Map();
  sortNames(new Set(split.flat())).forEach((p, i) => {
    rank.set(p, String.fromCharCode(0x100 + (i >> 14), 0x100 + (i & 0x3fff)));
  });
  // The path's index after its key (a separator below every rank), to sort natively.
  const keys = split.map((parts, i) => `${parts.map((p) => rank.get(p)).join('')}\u0000${String.fromCharCode(0x100 + (i >> 14), 0x100 + (i & 0x3fff))}`);
  return keys.sort().map((k) => ((k.charCodeAt(k.length - 2) - 0x100) << 14) + k.charCodeAt(k.length - 1) - 0x100);
}

/** The relative paths sorted by comparePaths, for many paths at once. */
export function sortPaths(paths) {
  const list = Array.from(paths, String);
  return pathOrder(list).map((i) => list[i]);
}
