// The preview's parse, kept between renders as the document's top-level
// blocks with their tokens: an edit parses again only the blocks around it,
// and a long document can be parsed a slice of lines at a time.
//
// Why a run of lines can be parsed on its own: a top-level block starts
// afresh, and where a block ends depends only on its own lines and the next
// line or two (a table's delimiter row) up to the next block. So a block of
// a partial parse is the whole text's block when the partial parse starts
// where the whole text has a block and holds the next two blocks after it.
// What reaches across the whole text (link definitions, footnotes) sends a
// change to a parse of everything.
//
// The text is a string or the editor's document (a CodeMirror Text): the
// document finds a line and slices a run of lines without a string of the
// whole text, and two of its versions share every part an edit left alone,
// so an edit is found without comparing megabytes.
import { block } from './preview-blocks.js';

const DEFINITION = /\]:|\[\^/;

/** Offsets at which the lines of text start. */
export function lineStarts(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

// The line holding offset `at`.
function lineAt(starts, at) {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The first block whose line is at least `line` (blocks.length when none).
function blockFrom(blocks, line) {
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((blocks[mid].line ?? -1) < line) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function shiftMaps(tokens, delta) {
  if (!delta) return;
  for (const t of tokens) if (t.map) t.map = [t.map[0] + delta, t.map[1] + delta];
}

/**
 * A text as the parse reads it: {text, length, lines, lineStart(i),
 * lineEnd(i), lineAt(offset), slice(from, to), string()}; lines are 0-based.
 */
export function sourceOf(text) {
  if (typeof text !== 'string') {
    return {
      text,
      length: text.length,
      lines: text.lines,
      lineStart: (i) => text.line(i + 1).from,
      lineEnd: (i) => text.line(i + 1).to,
      lineAt: (at) => text.lineAt(at).number - 1,
      slice: (from, to) => text.sliceString(from, to),
      string: () => text.toString(),
    };
  }
  let starts = null;
  const startsOf = () => (starts ??= lineStarts(text));
  return {
    text,
    length: text.length,
    get lines() { return startsOf().length; },
    lineStart: (i) => startsOf()[i],
    lineEnd: (i) => (i + 1 < startsOf().length ? starts[i + 1] - 1 : text.length),
    lineAt: (at) => lineAt(startsOf(), at),
    slice: (from, to) => text.slice(from, to),
    string: () => text,
  };
}

/** Whether two texts (strings or editor documents) are equal. */
export function sameText(a, b) {
  if (a === b) return true;
  if (a === null || b === null || a.length !== b.length) return false;
  if (typeof a !== 'string' && typeof b !== 'string') return a.eq(b);
  return String(a) === String(b);
}

// The leaves of a document's tree, in order.
function leavesOf(text, out = []) {
  if (text.children) for (const c of text.children) leavesOf(c, out);
  else out.push(text);
  return out;
}

/**
 * What two texts share, as sharedEnds: two versions of the editor's
 * document are compared by their leaves first (an edit leaves all but a
 * few in place), then by the text of the leaves that differ.
 */
export function sharedEndsOf(a, b) {
  if (typeof a.text === 'string' || typeof b.text === 'string' || !a.text.children || !b.text.children) {
    return sharedEnds(a.string(), b.string());
  }
  const la = leavesOf(a.text);
  const lb = leavesOf(b.text);
  let i = 0;
  let p = 0;
  // Each leaf but the last is followed by a line feed.
  while (i < la.length && i < lb.length && la[i] === lb[i]) p += la[i++].length + 1;
  let j = 0;
  let s = 0;
  while (j < la.length - i && j < lb.length - i && la[la.length - 1 - j] === lb[lb.length - 1 - j]) {
    s += la[la.length - 1 - j].length + 1;
    j++;
  }
  const max = Math.min(a.length, b.length);
  p = Math.min(p, max);
  s = Math.min(s, max - p);
  const mid = sharedEnds(a.slice(p, a.length - s), b.slice(p, b.length - s));
  return { prefix: p + mid.prefix, suffix: s + mid.suffix };
}

/** The top-level token runs of a parse: a block ends with its closing token, or is a single token. */
export function topRuns(tokens) {
  const runs = [];
  let start = 0;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.level !== 0 || t.nesting === 1) continue;
    runs.push(tokens.slice(start, i + 1));
    start = i + 1;
  }
  return runs;
}

// The heading slugs a run names, in order (the anchors rule notes them).
function slugsOf(run) {
  const out = [];
  for (const t of run) if (t.type === 'heading_open' && t.meta?.slug) out.push(t.meta.slug);
  return out;
}

/** A block of the model: what preview-blocks shows, with the run it came from. */
export function renderRun(md, run, env) {
  const html = md.renderer.render(run, md.options, env);
  const b = block(md.cleanBlock ? md.cleanBlock(run, html) : html, run[0].map?.[0] ?? null);
  b.tokens = run;
  b.slugs = slugsOf(run);
  // Lines by which the tokens' source maps lag behind the block: an edit
  // moves every block after it, and their tokens are seldom read.
  b.lag = 0;
  return b;
}

/** The tokens of a block, their source maps where the block is now. */
export function tokensOf(b) {
  if (b.lag) {
    shiftMaps(b.tokens, b.lag);
    b.lag = 0;
  }
  return b.tokens;
}

// Text as the parser takes it: md.cutLines may cut lines too long to show.
const prepared = (md, text) => (md.cutLines ? md.cutLines(text) : text);

function hasDefinition(src) {
  if (typeof src.text === 'string') return DEFINITION.test(src.text);
  for (const it = src.text.iter(); !it.next().done;) if (!it.lineBreak && DEFINITION.test(it.value)) return true;
  return false;
}

/** Parses text (a string or the editor's document) whole: {text, src, blocks, env, tokens, whole}. */
export function parseAll(md, text, env) {
  const src = sourceOf(text);
  const e = { ...env, references: {} };
  const tokens = md.parse(prepared(md, src.string()), e);
  const blocks = topRuns(tokens).map((run) => renderRun(md, run, e));
  return { text, src, blocks, env: e, tokens, whole: !e.footnotes };
}

// How many of each slug the blocks name.
function countSlugs(blocks, counts = new Map()) {
  for (const b of blocks) for (const s of b.slugs) counts.set(s, (counts.get(s) ?? 0) + 1);
  return counts;
}

// Parses lines [from, to) of the source (to: the line count for the end)
// as part of a whole: link definitions known, headings counted from slugCounts.
function parseLines(md, model, src, from, to, slugCounts) {
  const text = src.slice(src.lineStart(from), to < src.lines ? src.lineStart(to) : src.length);
  const e = { ...model.env, references: { ...model.env.references }, firstLine: from, slugCounts };
  delete e.footnotes;
  const tokens = md.parse(prepared(md, text), e);
  shiftMaps(tokens, from);
  return { runs: topRuns(tokens), env: e };
}

// Texts are compared a run of this many characters at a time: comparing
// runs is many times faster than comparing characters one by one, and the
// run holding the first difference is then walked character by character.
const RUN = 2048;

/**
 * How much two texts share: {prefix, suffix}, the lengths of their common
 * start and of their common end after it (they never overlap).
 */
export function sharedEnds(a, b) {
  const max = Math.min(a.length, b.length);
  let p = 0;
  while (p + RUN <= max && a.slice(p, p + RUN) === b.slice(p, p + RUN)) p += RUN;
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  const room = max - p;
  let s = 0;
  while (s + RUN <= room && a.slice(a.length - s - RUN, a.length - s) === b.slice(b.length - s - RUN, b.length - s)) s += RUN;
  while (s < room && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  return { prefix: p, suffix: s };
}

/** How model's text became newText: {src: newText's source, prefix, suffix} as sharedEnds. */
export function changeOf(model, newText) {
  const src = sourceOf(newText);
  return { src, ...sharedEndsOf(model.src, src) };
}

const sameList = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * The model of newText after an edit of model's text, parsing only the
 * blocks around the change: {model, from, removed, added} (the blocks of the
 * old model from `from` on, `removed` of them, gave way to `added` new ones),
 * or null when the whole text must be parsed. change: changeOf(model, newText).
 */
export function reparse(md, model, newText, change = changeOf(model, newText)) {
  if (!model.whole) return null;
  const a = model.src;
  const { src: b, prefix: p, suffix: s } = change;
  const first = a.lineAt(p);
  const lastOld = a.lineAt(a.length - s);
  const oldEnd = lastOld + 1 < a.lines ? a.lineStart(lastOld + 1) : a.length;
  const newEndOffset = oldEnd + b.length - a.length;
  const firstStart = a.lineStart(first);
  // Link definitions and footnotes reach every block.
  if (DEFINITION.test(a.slice(firstStart, oldEnd)) || DEFINITION.test(b.slice(firstStart, newEndOffset))) return null;
  const lines = b.lines - a.lines;
  const lastNew = lastOld + lines;

  const { blocks } = model;
  // Kept before: blocks that end, with the two lines after, before the change.
  let i0 = blockFrom(blocks, first - 1) - 2;
  if (i0 < 0) i0 = 0;
  const from = i0 === 0 ? 0 : blocks[i0].line;
  const slugsBefore = countSlugs(blocks.slice(0, i0));
  // Kept after: from a block of the old model that the new parse also starts,
  // with a block after it inside the parsed lines.
  let j = blockFrom(blocks, lastOld + 2);
  for (let extra = 3; ; extra *= 4) {
    const stop = j + extra < blocks.length ? blocks[j + extra].line + lines : b.lines;
    const { runs, env } = parseLines(md, model, b, from, stop, new Map(slugsBefore));
    if (env.footnotes) return null;
    let k = -1;
    let oldK = -1;
    if (stop < b.lines) {
      for (let r = 0; r < runs.length - 1 && k < 0; r++) {
        const line = runs[r][0].map?.[0];
        if (line === undefined || line <= lastNew) continue;
        const o = blockFrom(blocks, line - lines);
        if (o < blocks.length && blocks[o].line === line - lines) { k = r; oldK = o; }
      }
      if (k < 0) {
        if (stop - from > b.lines / 4) return null;
        continue;
      }
    } else {
      k = runs.length;
      oldK = blocks.length;
    }
    const added = runs.slice(0, k).map((run) => renderRun(md, run, env));
    const tail = blocks.slice(oldK);
    if (lines) {
      for (const t of tail) {
        t.lag += lines;
        if (t.line !== null) t.line += lines;
      }
    }
    let removed = oldK - i0;
    const next = [...blocks.slice(0, i0), ...added, ...tail];
    // Repeated headings are numbered through the text: a heading added or
    // gone renumbers those after it.
    const retold = sameList(blocks.slice(i0, oldK).flatMap((o) => o.slugs), added.flatMap((o) => o.slugs))
      ? 0 : renumber(md, next, i0 + added.length, countSlugs(added, new Map(slugsBefore)), env);
    if (retold > 0) {
      const more = next.slice(i0 + added.length, i0 + added.length + retold);
      added.push(...more);
      removed += retold;
    }
    return {
      model: { text: newText, src: b, blocks: next, env: model.env, whole: true },
      from: i0,
      removed,
      added,
      lines,
    };
  }
}

// Gives the headings of blocks[at..] the anchors the whole text's count
// gives them, renders the blocks whose anchor changed again, and answers
// how many blocks from `at` that spans (0 when none changed).
function renumber(md, blocks, at, counts, env) {
  let last = -1;
  for (let i = at; i < blocks.length; i++) {
    const b = blocks[i];
    if (!b.slugs.length) continue;
    let changed = false;
    for (const t of b.tokens) {
      if (t.type !== 'heading_open' || !t.meta?.slug) continue;
      const n = counts.get(t.meta.slug) ?? 0;
      counts.set(t.meta.slug, n + 1);
      const anchor = n ? `${t.meta.slug}-${n}` : t.meta.slug;
      if (t.meta.anchor !== anchor) {
        t.meta.anchor = anchor;
        changed = true;
      }
    }
    if (changed) {
      const fresh = renderRun(md, tokensOf(b), env);
      blocks[i] = fresh;
      last = i;
    }
  }
  return last < 0 ? 0 : last - at + 1;
}

/**
 * A parse of text (a string or the editor's document) a slice of lines at a
 * time: {model, step(lines)}; each step parses about `lines` more lines and
 * answers the blocks it finished, and model.done tells when the text is
 * whole. A text with link definitions or footnotes is parsed whole in the
 * first step.
 */
export function parseInSlices(md, text, env) {
  const src = sourceOf(text);
  const model = { text, src, blocks: [], env: { ...env, references: {} }, whole: true, done: false };
  const counts = new Map();
  const whole = hasDefinition(src);
  let from = 0;
  const step = (lines) => {
    if (model.done) return [];
    if (whole) {
      Object.assign(model, parseAll(md, text, env), { done: true });
      return model.blocks;
    }
    for (let size = Math.max(1, lines); ; size *= 2) {
      const to = Math.min(src.lines, from + size);
      const { runs, env: e } = parseLines(md, model, src, from, to, new Map(counts));
      // The last two blocks may go on past the slice: parsed again with the next.
      const keep = to < src.lines ? runs.length - 2 : runs.length;
      if (keep < 1 && to < src.lines) continue;
      const blocks = runs.slice(0, keep).map((run) => renderRun(md, run, e));
      countSlugs(blocks, counts);
      model.blocks.push(...blocks);
      if (to >= src.lines) model.done = true;
      else from = runs[keep][0].map[0];
      return blocks;
    }
  };
  return { model, step };
}
