// Markdown extensions of the preview: task list items, front matter, math
// and diagram fences. Parsing only marks them; typesetting and drawing come
// later, from their own chunks, on the elements these rules write. Also the
// rules every text gets: Chinese indents and quotes, wide tables.

/* ---------- task list items ---------- */

const TASK = /^\[([ xX])\](?=\s|$)/;

// "- [ ] text": the item's first paragraph starts with a box.
function taskItems(st) {
  const tokens = st.tokens;
  for (let i = 2; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type !== 'inline' || tokens[i - 1].type !== 'paragraph_open' || tokens[i - 2].type !== 'list_item_open') continue;
    const first = t.children?.[0];
    const m = first?.type === 'text' ? TASK.exec(first.content) : null;
    if (!m) continue;
    first.content = first.content.slice(3).replace(/^[ \t]/, '');
    const box = new st.Token('task_box', 'input', 0);
    box.meta = { checked: m[1] !== ' ' };
    t.children.unshift(box);
    tokens[i - 2].attrJoin('class', 'task-item');
  }
}

function renderTaskBox(tokens, idx) {
  const checked = tokens[idx].meta.checked ? ' checked' : '';
  return `<input class="task-box" type="checkbox"${checked} aria-label="完成">`;
}

/**
 * Where the box of the task item starting at 0-based line sits in text:
 * {at, checked} (at: offset of the character inside the brackets), or null.
 */
export function taskBoxAt(text, line) {
  let start = 0;
  for (let n = 0; n < line; n++) {
    start = text.indexOf('\n', start) + 1;
    if (start === 0) return null;
  }
  const end = text.indexOf('\n', start);
  const src = text.slice(start, end < 0 ? text.length : end);
  const m = /^((?:[ \t]*>)*[ \t]*(?:[-+*]|\d{1,9}[.)])[ \t]+)\[([ xX])\]/.exec(src);
  return m ? { at: start + m[1].length + 1, checked: m[2] !== ' ' } : null;
}

/* ---------- front matter ---------- */

// "---" on the first line, closed by "---" or "...": data, not a rule and a heading.
// env.firstLine: the text is a part of a document starting at that line.
function frontMatter(st, startLine, endLine, silent) {
  if (startLine !== 0 || st.env?.firstLine || st.sCount[0] !== 0) return false;
  const lineOf = (n) => st.src.slice(st.bMarks[n] + st.tShift[n], st.eMarks[n]);
  if (lineOf(0).trimEnd() !== '---') return false;
  let close = 1;
  while (close < endLine && !/^(---|\.\.\.)\s*$/.test(lineOf(close))) close++;
  if (close >= endLine) return false;
  // Data has keys: "---", "Title", "---" stays a rule and a heading.
  let keyed = false;
  for (let n = 1; n < close && !keyed; n++) keyed = KEY_LINE.test(lineOf(n));
  if (!keyed) return false;
  if (silent) return true;
  const t = st.push('front_matter', 'dl', 0);
  t.block = true;
  t.map = [0, close + 1];
  t.content = close > 1 ? st.src.slice(st.bMarks[1], st.eMarks[close - 1]) : '';
  st.line = close + 1;
  return true;
}

const KEY_LINE = /^([^\s#:-][^:]*):(?:\s+(.*)|\s*)$/;

/** The top-level "key: value" pairs of front matter; deeper lines belong to the value above. */
export function frontMatterPairs(content) {
  const pairs = [];
  for (const line of content.split('\n')) {
    const m = KEY_LINE.exec(line);
    if (m) pairs.push([m[1].trim(), m[2] ?? '']);
    else if (pairs.length && line.trim()) pairs.at(-1)[1] += (pairs.at(-1)[1] ? '\n' : '') + line.trim();
  }
  return pairs;
}

const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

function renderFrontMatter(tokens, idx) {
  const t = tokens[idx];
  const pairs = frontMatterPairs(t.content);
  const body = pairs.length
    ? pairs.map(([k, v]) => `<dt>${esc(k)}</dt><dd>${esc(v)}</dd>`).join('')
    : `<dd>${esc(t.content)}</dd>`;
  return `<dl class="front-matter" data-line="${t.map[0]}">${body}</dl>\n`;
}

/* ---------- math ---------- */

const DOLLAR = 0x24;
const isSpace = (c) => c === 0x20 || c === 0x09 || c === 0x0a;

// "$x$" and "$$x$$" inside a paragraph. No math when the opening dollar is
// followed by a space or the closing one preceded by one, or followed by a
// digit ("$5 and $6" is money); "\$" is a dollar (the escape rule has it);
// no formula reaches across a backtick, so code spans keep their dollars.
function mathInline(st, silent) {
  const src = st.src;
  const start = st.pos;
  if (src.charCodeAt(start) !== DOLLAR) return false;
  const display = src.charCodeAt(start + 1) === DOLLAR;
  const open = display ? 2 : 1;
  if (start + open >= st.posMax || isSpace(src.charCodeAt(start + open))) return false;
  // The formula ends at the next unescaped dollar; if that one cannot close it, there is none.
  let at = start + open;
  for (;;) {
    at = src.indexOf(display ? '$$' : '$', at);
    if (at < 0 || at >= st.posMax) return false;
    if (src.charCodeAt(at - 1) !== 0x5c) break;
    at += 1;
  }
  const after = src.charCodeAt(at + open);
  if (isSpace(src.charCodeAt(at - 1)) || (after >= 0x30 && after <= 0x39)) return false;
  // A backtick on the way would put the closing dollar inside a code span.
  if (src.slice(start + open, at).includes('`')) return false;
  if (!silent) {
    const t = st.push('math_inline', 'span', 0);
    t.content = src.slice(start + open, at);
    t.markup = display ? '$$' : '$';
  }
  st.pos = at + open;
  return true;
}

// "$$" at the start of a line opens display math, which may span lines and
// ends at a line ending with "$$".
function mathBlock(st, startLine, endLine, silent) {
  let pos = st.bMarks[startLine] + st.tShift[startLine];
  const max = st.eMarks[startLine];
  if (st.sCount[startLine] - st.blkIndent >= 4 || pos + 2 > max || st.src.slice(pos, pos + 2) !== '$$') return false;
  pos += 2;
  let first = st.src.slice(pos, max);
  let last = '';
  let line = startLine;
  let closed = false;
  if (first.trim().endsWith('$$')) {
    first = first.trim().slice(0, -2);
    closed = true;
  }
  while (!closed) {
    line++;
    if (line >= endLine) break;
    const s = st.bMarks[line] + st.tShift[line];
    // A blank line ends a paragraph and so any formula in it.
    if (s >= st.eMarks[line] || st.sCount[line] < st.blkIndent) break;
    const text = st.src.slice(s, st.eMarks[line]).trimEnd();
    if (text.endsWith('$$')) {
      last = text.slice(0, -2);
      closed = true;
    }
  }
  if (!closed) return false;
  if (silent) return true;
  st.line = line + 1;
  const t = st.push('math_block', 'div', 0);
  t.block = true;
  t.map = [startLine, st.line];
  t.markup = '$$';
  t.content = (first.trim() ? `${first}\n` : '') + (line > startLine ? st.getLines(startLine + 1, line, st.tShift[startLine], true) : '')
    + (last.trim() ? last : '');
  return true;
}

function renderMath(tokens, idx) {
  const t = tokens[idx];
  const tex = esc(t.content.trim());
  if (t.type === 'math_block') return `<div class="math math-display" data-line="${t.map[0]}">${tex}</div>\n`;
  return `<span class="math${t.markup === '$$' ? ' math-display' : ''}">${tex}</span>`;
}

/* ---------- Chinese text ---------- */

// A paragraph's leading ideographic spaces (U+3000) are its indent, a common
// Chinese convention; the parser trims them with other white space, so they
// are taken back from the paragraph's first source line.
const IDEO_INDENT = /\u3000[\u3000 \t]*$/;

function keepIdeographicIndent(st) {
  if (!st.src.includes('\u3000')) return;
  const src = st.src;
  let line = 0;
  let pos = 0;
  const tokens = st.tokens;
  for (let i = 1; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type !== 'inline' || tokens[i - 1].type !== 'paragraph_open' || !t.map) continue;
    // Maps only grow: walk forward to the paragraph's first line.
    for (; line < t.map[0]; line++) {
      const nl = src.indexOf('\n', pos);
      if (nl < 0) return;
      pos = nl + 1;
    }
    const end = src.indexOf('\n', pos);
    const first = src.slice(pos, end < 0 ? src.length : end);
    const head = t.content.split('\n', 1)[0];
    const at = head ? first.indexOf(head) : -1;
    const indent = at > 0 ? IDEO_INDENT.exec(first.slice(0, at)) : null;
    if (indent) t.content = indent[0] + t.content;
  }
}

// Curly quotes take a Chinese font, full width, where the page's language
// (zh-CN) holds; a block with quotes and no Chinese, Japanese or Korean
// letter is marked as Latin text, so its quotes stay narrow.
const QUOTE = /[\u2018\u2019\u201c\u201d]/;
const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af\uf900-\ufaff]/;

function markLatinQuotes(st) {
  const tokens = st.tokens;
  for (let i = 1; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type !== 'inline' || tokens[i - 1].nesting !== 1 || CJK.test(t.content)) continue;
    // The typographer has turned straight quotes curly by now, in the children.
    if (t.children?.some((c) => c.type === 'text' && QUOTE.test(c.content))) tokens[i - 1].attrSet('lang', 'en');
  }
}

/* ---------- tables ---------- */

// A wide table scrolls sideways in a block of its own, which carries the
// table's line for the edit map.
function renderTableOpen(tokens, idx) {
  const t = tokens[idx];
  return `<div class="table-scroll"${t.map ? ` data-line="${t.map[0]}"` : ''}><table>\n`;
}

const renderTableClose = () => '</table></div>\n';

/** Installs the rules on a markdown-it instance. */
export function installRules(md) {
  md.core.ruler.after('inline', 'task_items', taskItems);
  md.renderer.rules.task_box = renderTaskBox;
  md.block.ruler.before('table', 'front_matter', frontMatter);
  md.renderer.rules.front_matter = renderFrontMatter;
  md.inline.ruler.after('escape', 'math_inline', mathInline);
  md.block.ruler.before('fence', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.renderer.rules.math_inline = renderMath;
  md.renderer.rules.math_block = renderMath;
}

/** Installs the rules every text needs (Chinese indents and quotes, wide tables). */
export function installTextRules(md) {
  md.core.ruler.after('block', 'ideographic_indent', keepIdeographicIndent);
  md.core.ruler.push('latin_quotes', markLatinQuotes);
  md.renderer.rules.table_open = renderTableOpen;
  md.renderer.rules.table_close = renderTableClose;
}
