// HTML written inside a document. A fixed list of harmless tags and
// attributes is kept; comments never show; any other tag shows as text,
// as it would with no HTML at all. A kept tag is written anew from its
// name and its allowed attributes, and the block it stands in is then
// cleaned by DOMPurify (its own chunk, fetched once a document has HTML),
// which also closes what the document left open. Without the sanitizer
// (no DOM to run in), kept tags are left out and only their text shows.

// Tags that may stand inside a paragraph; the others only in an HTML block.
const PHRASING = ['a', 'abbr', 'br', 'del', 'img', 'ins', 'kbd', 'mark', 'small', 'span', 'sub', 'sup', 'u'];
const BLOCK = ['details', 'summary', 'div', 'p', 'table', 'caption', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td'];

/** Allowed attributes per tag. */
export const ALLOWED = {
  a: ['id', 'name', 'href'],
  abbr: ['title'],
  img: ['src', 'alt', 'width', 'height', 'title'],
  div: ['align'],
  span: ['align'],
  p: ['align'],
  th: ['align'],
  td: ['align'],
};
for (const t of [...PHRASING, ...BLOCK]) ALLOWED[t] ??= [];

const VOID = new Set(['br', 'img']);
const ALIGN = /^(left|right|center|justify)$/i;
const SIZE = /^\d{1,5}%?$/;

// One piece of raw HTML: a comment, a tag, or anything else.
const PIECE = /<!---?>|<!--[\s\S]*?-->|<(\/?)([A-Za-z][A-Za-z0-9-]*)((?:\s+[^\s"'>/=]+(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*)\s*(\/?)>/g;
const ATTR = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

let purify = null;

/** The sanitizer; kept tags render from now on. */
export function setSanitizer(p) {
  purify = p;
}

// Everything DOMPurify may leave: its own HTML profile without style,
// forms, frames or media beyond pictures (task boxes are the renderer's).
const PURIFY = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: ['style', 'form', 'button', 'select', 'textarea', 'option', 'iframe', 'frame', 'object',
    'embed', 'video', 'audio', 'source', 'track', 'picture', 'base', 'meta', 'link', 'template', 'dialog', 'svg', 'math'],
  FORBID_ATTR: ['style', 'srcset', 'action', 'formaction', 'target', 'ping', 'background'],
};

/** A block's HTML cleaned and closed; blocks that carried document HTML come through here. */
export function clean(html) {
  return purify ? purify.sanitize(html, PURIFY) : html;
}

function tagAllowed(name, inline) {
  return Object.hasOwn(ALLOWED, name) && (!inline || PHRASING.includes(name));
}

/** Whether a piece of raw HTML (one tag or comment) is kept: comments, tags of the list. */
export function isKept(raw, inline) {
  if (raw.startsWith('<!--')) return true;
  const m = /^<\/?([A-Za-z][A-Za-z0-9-]*)/.exec(raw);
  return !!m && tagAllowed(m[1].toLowerCase(), inline);
}

/**
 * The tag rewritten with its allowed attributes only. ctx: {unescape(s),
 * escape(s), anchorPrefix, link(href) → href|null, picture(src) → attrs|null}.
 */
function rewriteTag(close, name, attrText, ctx) {
  if (close) return VOID.has(name) ? '' : `</${name}>`;
  const allowed = ALLOWED[name];
  const out = [];
  let id = null;
  for (const m of attrText.matchAll(ATTR)) {
    const key = m[1].toLowerCase();
    if (!allowed.includes(key)) continue;
    const value = ctx.unescape(m[2] ?? m[3] ?? m[4] ?? '');
    if (key === 'id' || key === 'name') {
      // Prefixed like heading anchors: a document's ids never take the page's.
      if (id === null && value) id = value;
    } else if (key === 'href') {
      const href = ctx.link(value);
      if (href !== null) out.push(['href', href]);
    } else if (key === 'src') {
      for (const pair of ctx.picture(value) ?? []) out.push(pair);
    } else if (key === 'align') {
      if (ALIGN.test(value)) out.push([key, value.toLowerCase()]);
    } else if (key === 'width' || key === 'height') {
      if (SIZE.test(value.trim())) out.push([key, value.trim()]);
    } else {
      out.push([key, value]);
    }
  }
  if (id !== null) out.unshift(['id', ctx.anchorPrefix + id]);
  const attrs = out.map(([k, v]) => ` ${k}="${ctx.escape(v)}"`).join('');
  return `<${name}${attrs}>`;
}

/**
 * Raw HTML with comments gone, kept tags rewritten (or left out while there
 * is no sanitizer) and any other tag as text. inline: tags inside a
 * paragraph, where only phrasing tags are kept.
 */
export function filterHtml(raw, ctx, inline = false) {
  let out = '';
  let at = 0;
  for (const m of raw.matchAll(PIECE)) {
    out += textOf(raw.slice(at, m.index), ctx);
    at = m.index + m[0].length;
    if (m[0].startsWith('<!--')) continue;
    const name = m[2].toLowerCase();
    if (!tagAllowed(name, inline)) out += ctx.escape(m[0]);
    else if (purify) out += rewriteTag(m[1] === '/', name, m[3], ctx);
  }
  return out + textOf(raw.slice(at), ctx);
}

// Text between tags keeps its character references; a stray "<" is text.
function textOf(s, ctx) {
  return s.replace(/[<>"]|&(?!#\d{1,7};|#x[\da-f]{1,6};|[a-z][a-z\d]{1,31};)/gi, (c) => ctx.escape(c));
}

/**
 * The tags raw leaves open, outermost first, starting from those open
 * before it (a closing tag with nothing of its name open is ignored).
 */
export function openTags(raw, before = []) {
  const open = [...before];
  for (const m of raw.matchAll(PIECE)) {
    if (m[0].startsWith('<!--')) continue;
    const name = m[2].toLowerCase();
    if (VOID.has(name) || m[4] === '/') continue;
    if (m[1] !== '/') open.push(name);
    else if (open.includes(name)) open.length = open.lastIndexOf(name);
  }
  return open;
}

/**
 * Whether every tag of an HTML block is on the list (comments aside). A
 * comment left open would hide the rest of the document: then it is text.
 */
export function blockKept(raw) {
  if (/^\s*<!--/.test(raw) && !raw.includes('-->')) return false;
  for (const m of raw.matchAll(PIECE)) {
    if (!m[0].startsWith('<!--') && !tagAllowed(m[2].toLowerCase(), false)) return false;
  }
  return true;
}
