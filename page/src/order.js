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
    // a numeral run against other text: the rest of each name decides, as written
    else c = collate(s.slice(x[i].at), t.slice(y[i].at));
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
