// The preview's Markdown extensions, built as their own chunk: task items,
// footnotes, front matter, math and diagram fences, and the HTML a
// document carries, cleaned by DOMPurify. render.js fetches it the first
// time a text may use one of them.
import DOMPurify from 'dompurify';
import footnotes from 'markdown-it-footnote/dist/markdown-it-footnote.min.js';
import { installRules } from './md-rules.js';
import { blockKept, clean, filterHtml, isKept, openTags, setSanitizer } from './doc-html.js';

const purify = DOMPurify(globalThis);
if (purify.isSupported) setSanitizer(purify);

/** The extensions' style sheet on the page; resolves when it applies (or failed). */
export function loadStyles() {
  const doc = globalThis.document;
  if (!doc || doc.querySelector('link[data-extensions]')) return Promise.resolve();
  return new Promise((ok) => {
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'extensions.css';
    link.dataset.extensions = '';
    link.onload = link.onerror = () => ok();
    doc.head.append(link);
  });
}

/**
 * Installs the extensions on a renderer made by createRenderer. helpers:
 * {anchorPrefix, folderPathOf(href, docPath), isWebUrl(href)}.
 */
export function install(md, helpers) {
  md.set({ html: true });
  installRules(md);
  md.use(footnotes);
  installFootnoteIds(md, helpers.anchorPrefix);
  installHtml(md, helpers);
  installDiagramFence(md);
  // Tags from the document may be left open: the sanitizer closes them inside their block.
  md.cleanBlock = (run, html) => (run.some((t) => t.type === 'html_open' || t.children?.some((c) => c.type === 'html_inline')) ? clean(html) : html);
  return md;
}

// A diagram keeps its source as text until the diagram is drawn.
function installDiagramFence(md) {
  const fence = md.renderer.rules.fence;
  md.renderer.rules.fence = function (tokens, idx, options, env, slf) {
    const t = tokens[idx];
    if (t.info.trim().toLowerCase() !== 'mermaid') return fence.call(this, tokens, idx, options, env, slf);
    const line = t.map ? ` data-line="${t.map[0]}"` : '';
    return `<div class="diagram"${line}><pre class="diagram-src">${md.utils.escapeHtml(t.content)}</pre></div>\n`;
  };
}

// Footnote ids get the heading anchors' prefix; their links ("#fn1") are
// fragments that the link guard scrolls to.
function installFootnoteIds(md, anchorPrefix) {
  const r = md.renderer.rules;
  for (const name of ['footnote_ref', 'footnote_open', 'footnote_anchor']) {
    const rule = r[name];
    r[name] = (...args) => rule(...args).replace(/ id="/g, ` id="${anchorPrefix}`);
  }
  // One element for the whole list, so that it pairs with its block.
  r.footnote_block_open = () => '<section class="footnotes">\n<ol class="footnotes-list">\n';
  // The start of a long document, drawn before the rest, has no list yet.
  md.core.ruler.after('footnote_tail', 'footnote_partial', (st) => {
    const at = st.tokens.findIndex((t) => t.type === 'footnote_block_open');
    if (at < 0) return;
    if (st.env?.partial) st.tokens.splice(at);
    // The list is one top-level block: what it holds sits a level down.
    else for (let i = at + 1; i < st.tokens.length - 1; i++) st.tokens[i].level += 1;
  });
}

// HTML inside a document: comments vanish, tags of the allowlist are kept,
// every other tag reads as text, as if there were no HTML at all.
function installHtml(md, { anchorPrefix, folderPathOf, isWebUrl }) {
  const r = md.renderer.rules;
  const ctx = (env) => ({
    escape: md.utils.escapeHtml,
    unescape: md.utils.unescapeAll,
    anchorPrefix,
    link: (href) => (isWebUrl(href) || href.startsWith('#') || folderPathOf(href, env?.docPath) !== null ? href : null),
    picture: (src) => {
      const rel = folderPathOf(src, env?.docPath);
      if (rel === null) return null; // nothing from outside the folder
      return env?.imageRoute ? [['src', env.imageRoute + encodeURIComponent(rel)]] : [['data-folder-src', rel]];
    },
  });
  // A tag off the list is text before the typographer runs, as it would be without HTML.
  md.core.ruler.after('inline', 'html_off_list', (st) => {
    for (const t of st.tokens) {
      if (t.type !== 'inline') continue;
      for (const c of t.children) {
        if (c.type === 'html_inline' && !isKept(c.content, true)) c.type = 'text';
      }
    }
  });
  // "<div align=center>", a blank line, Markdown, a blank line, "</div>":
  // one block from the tag that opens to the one that closes, cleaned whole.
  md.core.ruler.after('block', 'html_containers', (st) => {
    const tokens = st.tokens;
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i];
      if (t.type !== 'html_block' || t.level !== 0 || !blockKept(t.content)) continue;
      const open = openTags(t.content);
      if (!open.length) continue;
      const j = tokens.findIndex((c, k) => k > i && c.type === 'html_block' && c.level === 0 && blockKept(c.content)
        && openTags(c.content, open).length === 0);
      if (j < 0) continue;
      t.type = 'html_open';
      t.nesting = 1;
      tokens[j].type = 'html_close';
      tokens[j].nesting = -1;
      for (let k = i + 1; k < j; k++) {
        tokens[k].level += 1;
        // HTML inside is cleaned with the whole block, not on its own.
        if (tokens[k].type === 'html_block' && blockKept(tokens[k].content)) tokens[k].type = 'html_inner';
      }
      i = j;
    }
  });
  r.html_open = (tokens, idx, _o, env) => {
    const t = tokens[idx];
    return `<div class="html-block"${t.map ? ` data-line="${t.map[0]}"` : ''}>${filterHtml(t.content, ctx(env))}`;
  };
  r.html_close = (tokens, idx, _o, env) => `${filterHtml(tokens[idx].content, ctx(env))}</div>\n`;
  r.html_inner = (tokens, idx, _o, env) => filterHtml(tokens[idx].content, ctx(env));
  r.html_inline = (tokens, idx, _o, env) => filterHtml(tokens[idx].content, ctx(env), true);
  r.html_block = (tokens, idx, _o, env) => {
    const t = tokens[idx];
    const line = t.map ? ` data-line="${t.map[0]}"` : '';
    if (blockKept(t.content)) {
      return `<div class="html-block"${line}>${clean(filterHtml(t.content, ctx(env)))}</div>\n`;
    }
    // Read as Markdown without HTML, as it always was.
    const inner = asText(md, t.content, env, t.map?.[0] ?? 0);
    return `<div class="html-text"${line}>${inner}</div>\n`;
  };
}

const textRenderers = new WeakMap();
function asText(md, src, env, line) {
  if (!textRenderers.has(md)) textRenderers.set(md, createTextRenderer(md));
  const textRenderer = textRenderers.get(md);
  const tokens = textRenderer.parse(src, { docPath: env?.docPath, imageRoute: env?.imageRoute });
  for (const t of tokens) if (t.map) t.map = [t.map[0] + line, t.map[1] + line];
  return textRenderer.renderer.render(tokens, textRenderer.options, env);
}

function createTextRenderer(md) {
  const text = new md.constructor({ html: false, linkify: true, typographer: true });
  text.renderer = md.renderer;
  return text;
}
