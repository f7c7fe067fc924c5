// Markdown to HTML for the preview, with each block's first source line
// written into data-line, the typing debounce and the link guard.
import * as session from './session.js';
import { openUrl, canInvoke } from './host.js';
import { state, RENDER_DELAY } from './state.js';
import { invalidatePreviewAnchors, syncPreviewToEdit } from './scrollsync.js';

export const NO_RENDERER_TEXT = '渲染引擎没加载（vendor/markdown-it.min.js 缺失）';

/** One renderer instance with the line annotation installed, or null without markdown-it. */
export function createRenderer(markdownit) {
  if (typeof markdownit !== 'function') return null;
  const md = markdownit({ html: false, linkify: true, typographer: true });
  const r = md.renderer;
  const renderToken = r.renderToken;
  r.renderToken = function (tokens, idx, options) {
    const t = tokens[idx];
    if (t.map && t.nesting !== -1) t.attrSet('data-line', String(t.map[0]));
    return renderToken.call(this, tokens, idx, options);
  };
  // Code blocks have rules of their own; their code text is escaped, so the
  // first "<pre>" of the output is the block's own tag.
  for (const name of ['fence', 'code_block']) {
    const rule = r.rules[name];
    r.rules[name] = function (tokens, idx, options, env, slf) {
      const html = rule.call(this, tokens, idx, options, env, slf);
      const t = tokens[idx];
      return t.map ? html.replace('<pre>', `<pre data-line="${t.map[0]}">`) : html;
    };
  }
  return md;
}

export const md = createRenderer(globalThis.markdownit);

let renderTimer = null;

export function renderPreview() {
  const body = document.getElementById('preview-body');
  if (!body) return;
  if (!md) {
    body.textContent = NO_RENDERER_TEXT;
    return;
  }
  body.innerHTML = md.render(session.text());
  invalidatePreviewAnchors();
}

export function queueRender() {
  if (renderTimer !== null) clearTimeout(renderTimer);
  renderTimer = setTimeout(() => {
    renderTimer = null;
    renderPreview();
    if (state.mode === 'split') syncPreviewToEdit();
  }, RENDER_DELAY);
}

/** True for the addresses handed to the system browser. */
export function isWebUrl(href) {
  return /^https?:\/\//i.test(href);
}

function linkOf(target, body) {
  const start = target instanceof Element ? target : target?.parentElement;
  const a = start?.closest('a[href]');
  return a && body.contains(a) ? a : null;
}

// No link in the preview ever navigates the window: web addresses go to the
// system browser, everything else is inert. Typing re-renders after a pause.
export function initPreview() {
  session.on('edit', queueRender);
  const body = document.getElementById('preview-body');
  if (!body) return;
  body.addEventListener('click', (e) => {
    const a = linkOf(e.target, body);
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute('href') ?? '';
    if (isWebUrl(href) && canInvoke) openUrl(href);
  });
  // A middle click would open the link in a new window of the web view.
  body.addEventListener('auxclick', (e) => {
    if (linkOf(e.target, body)) e.preventDefault();
  });
}
