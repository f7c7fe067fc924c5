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
  return b;
}

/** Parses text whole: {text, starts, blocks, env, tokens}. */
export function parseAll(md, text, env) {
  const e = { ...env, references: {} };
  const tokens = md.parse(text, e);
  const blocks = topRuns(tokens).map((run) => renderRun(md, run, e));
  return { text, starts: lineStarts(text), blocks, env: e, tokens, whole: !e.footnotes };
}

// How many of each slug the blocks name.
function countSlugs(blocks, counts = new Map()) {
  for (const b of blocks) for (const s of b.slugs) counts.set(s, (counts.get(s) ?? 0) + 1);
  return counts;
}

// Parses lines [from, to) of text (to: the line count for the end) as part
// of a whole: link definitions known, headings counted from slugCounts.
function parseLines(md, model, text, starts, from, to, slugCounts) {
  const src = text.slice(starts[from], to < starts.length ? starts[to] : text.length);
  const e = { ...model.env, references: { ...model.env.references }, firstLine: from, slugCounts };
  delete e.footnotes;
  const tokens = md.parse(src, e);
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

/**
 * The model of newText after an edit of model's text, parsing only the
 * blocks around the change: {model, from, removed, added} (the blocks of the
 * old model from `from` on, `removed` of them, gave way to `added` new ones),
 * or null when the whole text must be parsed.
 */
export function reparse(md, model, newText) {
  const old = model.text;
  if (!model.whole) return null;
  const { prefix: p, suffix: s } = sharedEnds(old, newText);
  const oldStarts = model.starts;
  const first = lineAt(oldStarts, p);
  const lastOld = lineAt(oldStarts, old.length - s);
  const oldEnd = lastOld + 1 < oldStarts.length ? oldStarts[lastOld + 1] : old.length;
  const newEndOffset = oldEnd + newText.length - old.length;
  // Link definitions and footnotes reach every block.
  if (DEFINITION.test(old.slice(oldStarts[first], oldEnd)) || DEFINITION.test(newText.slice(oldStarts[first], newEndOffset))) return null;
  // The new text's line starts: the same up to the change, shifted after it.
  const inserted = lineStarts(newText.slice(oldStarts[first], newEndOffset));
  // A slice ending with a line feed names the next line's start too.
  if (lastOld + 1 < oldStarts.length) inserted.pop();
  const chars = newText.length - old.length;
  const starts = oldStarts.slice(0, first);
  for (const at of inserted) starts.push(oldStarts[first] + at);
  for (let k = lastOld + 1; k < oldStarts.length; k++) starts.push(oldStarts[k] + chars);
  const lines = starts.length - oldStarts.length;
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
    const stop = j + extra < blocks.length ? blocks[j + extra].line + lines : starts.length;
    const { runs, env } = parseLines(md, model, newText, starts, from, stop, new Map(slugsBefore));
    if (env.footnotes) return null;
    let k = -1;
    let oldK = -1;
    if (stop < starts.length) {
      for (let r = 0; r < runs.length - 1 && k < 0; r++) {
        const line = runs[r][0].map?.[0];
        if (line === undefined || line <= lastNew) continue;
        const o = blockFrom(blocks, line - lines);
        if (o < blocks.length && blocks[o].line === line - lines) { k = r; oldK = o; }
      }
      if (k < 0) {
        if (stop - from > starts.length / 4) return null;
        continue;
      }
    } else {
      k = runs.length;
      oldK = blocks.length;
    }
    const added = runs.slice(0, k).map((run) => renderRun(md, run, env));
    const tail = blocks.slice(oldK);
    for (const b of tail) {
      shiftMaps(b.tokens, lines);
      if (b.line !== null) b.line += lines;
    }
    let removed = oldK - i0;
    const next = [...blocks.slice(0, i0), ...added, ...tail];
    // Repeated headings are numbered through the text: a heading added or
    // gone renumbers those after it.
    const retold = renumber(md, next, i0 + added.length, countSlugs(added, new Map(slugsBefore)), env);
    if (retold > 0) {
      const more = next.slice(i0 + added.length, i0 + added.length + retold);
      added.push(...more);
      removed += retold;
    }
    return {
      model: { text: newText, starts, blocks: next, env: model.env, whole: true },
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
      const fresh = renderRun(md, b.tokens, env);
      blocks[i] = fresh;
      last = i;
    }
  }
  return last < 0 ? 0 : last - at + 1;
}

/**
 * A parse of text a slice of lines at a time: {model, step(lines)}; each
 * step parses about `lines` more lines and answers the blocks it finished,
 * and model.done tells when the text is whole. A text with link definitions
 * or footnotes is parsed whole in the first step.
 */
export function parseInSlices(md, text, env) {
  const starts = lineStarts(text);
  const model = { text, starts, blocks: [], env: { ...env, references: {} }, whole: true, done: false };
  const counts = new Map();
  const whole = DEFINITION.test(text);
  let from = 0;
  const step = (lines) => {
    if (model.done) return [];
    if (whole) {
      Object.assign(model, parseAll(md, text, env), { done: true });
      return model.blocks;
    }
    for (let size = Math.max(1, lines); ; size *= 2) {
      const to = Math.min(starts.length, from + size);
      const { runs, env: e } = parseLines(md, model, text, starts, from, to, new Map(counts));
      // The last two blocks may go on past the slice: parsed again with the next.
      const keep = to < starts.length ? runs.length - 2 : runs.length;
      if (keep < 1 && to < starts.length) continue;
      const blocks = runs.slice(0, keep).map((run) => renderRun(md, run, e));
      countSlugs(blocks, counts);
      model.blocks.push(...blocks);
      if (to >= starts.length) model.done = true;
      else from = runs[keep][0].map[0];
      return blocks;
    }
  };
  return { model, step };
}
