// Export and print. Both first complete the preview (every block on the
// page, every formula typeset, every diagram drawn, all code coloured);
// "导出 HTML…" then writes one standalone file in the current skin, with its
// styles, pictures and fonts inside and no script, while "导出 PDF…" and
// "打印…" hand the page to the engine's print path, laid out by print.css.
// The host places the files: a save dialog chooses where.
import * as session from './session.js';
import { saveDialog, exportHtml, exportPdf, printDocument, sep } from './host.js';
import { $ } from './dom.js';
import { bindMenu } from './menus.js';
import { renderPreview, completePreview, loadExtensions, paintAllCode, ANCHOR_PREFIX, slugify } from './render.js';

export const EXPORT_FAILED = '导出失败：';
export const PRINT_FAILED = '打印失败：';

const KINDS = {
  html: { ending: 'html', filter: { name: 'HTML 网页', extensions: ['html', 'htm'] }, title: '导出 HTML' },
  pdf: { ending: 'pdf', filter: { name: 'PDF 文档', extensions: ['pdf'] }, title: '导出 PDF' },
};

const chunkUrl = (name) => new URL(name, import.meta.url).href;

/** A style sheet of the page's origin on the page; resolves once it applies (or failed). */
function ensureStyle(href) {
  const have = [...document.querySelectorAll('link[rel="stylesheet"]')].find((l) => l.getAttribute('href') === href);
  if (have?.sheet) return Promise.resolve();
  return new Promise((ok) => {
    const link = have ?? document.createElement('link');
    link.addEventListener('load', () => ok(), { once: true });
    link.addEventListener('error', () => ok(), { once: true });
    if (!have) {
      link.rel = 'stylesheet';
      link.href = href;
      document.head.append(link);
    }
  });
}

/**
 * The whole document on the page, finished as if every part of it had been
 * in view: its text rendered now (in any mode), formulas typeset, diagrams
 * drawn, code coloured. Resolves with the preview body.
 */
export async function completeDocument() {
  const body = $('preview-body');
  await loadExtensions();
  renderPreview();
  completePreview();
  // Diagrams first: mermaid styles and measures on the live page as it
  // draws, which costs more with every element there, and formulas and
  // coloured code add thousands.
  if (body.querySelector('.diagram')) await import(chunkUrl('./diagrams.js')).then((m) => m.drawAll(body));
  const jobs = [];
  if (body.querySelector('pre > code[class*="language-"]')) jobs.push(paintAllCode());
  if (body.querySelector('.math')) {
    jobs.push(ensureStyle('katex/katex.css'),
      import(chunkUrl('./math.js')).then((m) => m.typesetAll(body)));
  }
  await Promise.all(jobs);
  await document.fonts?.ready;
  return body;
}

/* ---------- standalone HTML ---------- */

function dataUrlOf(blob) {
  return new Promise((ok, fail) => {
    const r = new FileReader();
    r.onload = () => ok(String(r.result));
    r.onerror = () => fail(r.error);
    r.readAsDataURL(blob);
  });
}

// The type a picture's bytes say it is (the engines do not all hand the
// served type on); null for anything else, an HTML page among them.
function pictureType(b) {
  const starts = (sig, at = 0) => sig.every((v, i) => b[at + i] === v);
  if (starts([0x89, 0x50, 0x4e, 0x47])) return 'image/png';
  if (starts([0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (starts([0x47, 0x49, 0x46, 0x38])) return 'image/gif';
  if (starts([0x52, 0x49, 0x46, 0x46]) && starts([0x57, 0x45, 0x42, 0x50], 8)) return 'image/webp';
  if (starts([0x66, 0x74, 0x79, 0x70], 4)) return 'image/avif';
  if (starts([0x42, 0x4d])) return 'image/bmp';
  const head = new TextDecoder().decode(b.subarray(0, 512)).replace(/^\uFEFF/, '').trimStart().toLowerCase();
  return /^(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!doctype svg[^>]*>\s*)?<svg[\s>]/.test(head) ? 'image/svg+xml' : null;
}

const FONT_TYPES = { woff2: 'font/woff2', woff: 'font/woff', ttf: 'font/ttf', otf: 'font/otf' };

// Pictures and fonts of the page's own origin become data: addresses; one
// that cannot be read (or is not what it should be) is left out, and a
// picture then shows its alt text.
const inlined = new Map();
async function inline(url, picture) {
  if (!inlined.has(url)) {
    inlined.set(url, (async () => {
      const r = await fetch(url);
      if (!r.ok) return null;
      const bytes = new Uint8Array(await r.arrayBuffer());
      const ending = /\.([a-z0-9]+)(?:[?#]|$)/i.exec(new URL(url).pathname)?.[1]?.toLowerCase();
      const type = picture ? pictureType(bytes) : FONT_TYPES[ending] ?? null;
      return type ? dataUrlOf(new Blob([bytes], { type })) : null;
    })().catch(() => null));
  }
  return inlined.get(url);
}

// Same scheme and host as the page. (URL.origin is "null" for the window's
// own scheme, so it cannot tell.)
const isOwn = (url) => {
  try {
    const u = new URL(url, location.href);
    return u.protocol === location.protocol && u.host === location.host;
  } catch {
    return false;
  }
};

// Only what styles the document travels: the skins' tokens, the preview's
// typography, code colours and KaTeX; never the workbench's own layout.
const KEEP = /(^|[\s,(]):root\b|\.doc\b|\.katex\b|^\*|^html\b/;

function rulesOf(list, base, out) {
  for (const rule of list) {
    if (rule instanceof CSSFontFaceRule) {
      out.push({ text: rule.cssText, base });
    } else if (rule instanceof CSSMediaRule) {
      const inner = [];
      rulesOf(rule.cssRules, base, inner);
      if (inner.length) out.push({ media: rule.conditionText ?? rule.media.mediaText, inner });
    } else if (rule instanceof CSSStyleRule && KEEP.test(rule.selectorText)) {
      out.push({ text: rule.cssText, base });
    }
  }
  return out;
}

async function cssOf(rule) {
  if (rule.inner) return `@media ${rule.media} {\n${(await Promise.all(rule.inner.map(cssOf))).join('\n')}\n}`;
  const urls = [...rule.text.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)];
  let text = rule.text;
  for (const [whole, , ref] of urls) {
    if (ref.startsWith('data:')) continue;
    const abs = new URL(ref, rule.base).href;
    const data = isOwn(abs) ? await inline(abs, false) : null;
    text = text.replace(whole, data ? `url("${data}")` : 'url("")');
  }
  return text;
}

async function documentCss() {
  const rules = [];
  for (const sheet of document.styleSheets) {
    if (!sheet.href || !isOwn(sheet.href) || sheet.disabled) continue;
    try {
      rulesOf(sheet.cssRules, sheet.href, rules);
    } catch {
      // A sheet that cannot be read adds nothing.
    }
  }
  return (await Promise.all(rules.map(cssOf))).join('\n');
}

// The page around the document: it scrolls itself, centred in the skin's ground.
const FRAME_CSS = `html, body { height: auto; margin: 0; }
body { background: var(--paper); color: var(--ink); font-family: var(--font-read); line-height: 1.85; }
main.doc { max-width: var(--doc-max); margin: 0 auto; padding: 48px 24px 64px; }
@media print { body { background: none; } main.doc { max-width: none; padding: 0; } }`;

const escapeHtml = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// The document's elements as they stand, without what only the live preview needs.
async function documentBody(body) {
  const copy = body.cloneNode(true);
  for (const el of copy.querySelectorAll('script, iframe, object, embed, link, meta, base, form')) el.remove();
  for (const el of [copy, ...copy.querySelectorAll('*')]) {
    for (const { name } of [...el.attributes]) {
      if (/^on/i.test(name) || name === 'data-line' || name === 'aria-busy' || name === 'data-source') el.removeAttribute(name);
    }
  }
  for (const box of copy.querySelectorAll('input')) box.setAttribute('disabled', '');
  // Fragments the preview resolves by script point straight at their heading.
  for (const a of copy.querySelectorAll('a[href^="#"]')) {
    const want = decodeURIComponent(a.getAttribute('href').slice(1));
    const id = [want, slugify(want)].map((w) => ANCHOR_PREFIX + w).find((w) => copy.querySelector(`[id="${CSS.escape(w)}"]`));
    if (id) a.setAttribute('href', `#${id}`);
  }
  // Links into the workbench or its folder mean nothing in a file on its own.
  for (const a of copy.querySelectorAll('a[href]')) {
    const href = a.getAttribute('href');
    if (!href.startsWith('#') && !/^(https?|mailto|tel):/i.test(href)) a.removeAttribute('href');
  }
  await Promise.all([...copy.querySelectorAll('img')].map(async (img) => {
    const src = img.getAttribute('src');
    img.removeAttribute('data-folder-src');
    if (!src || !isOwn(src)) return;
    const data = await inline(new URL(src, location.href).href, true);
    if (data) img.setAttribute('src', data);
    else img.removeAttribute('src');
  }));
  copy.removeAttribute('id');
  return copy.innerHTML;
}

/** The document as one standalone HTML file: styles, pictures, formulas and diagrams inside, no script. */
export async function standaloneHtml() {
  const body = await completeDocument();
  inlined.clear();
  const [inner, css] = await Promise.all([documentBody(body), documentCss()]);
  const root = document.documentElement;
  const title = session.file()?.split('/').pop()?.replace(/\.md$/i, '') || 'Vesk';
  const scale = getComputedStyle(root).getPropertyValue('--text-scale').trim() || '1';
  return `<!doctype html>
<html lang="${escapeHtml(root.lang || 'zh-CN')}" data-skin="${escapeHtml(root.dataset.skin ?? 'paper')}">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data: https: http:; font-src data:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="Vesk">
<title>${escapeHtml(title)}</title>
<style>
${css}
:root { --text-scale: ${escapeHtml(scale)}; }
${FRAME_CSS}
</style>
</head>
<body>
<main class="doc">
${inner}
</main>
</body>
</html>
`;
}

/* ---------- where the file goes ---------- */

// The save dialog's proposal: beside the document, under its name.
function proposal(kind) {
  const folder = session.folder();
  const file = session.file();
  const parts = (file ?? '').split('/');
  const name = (parts.pop() || '未命名').replace(/\.md$/i, '') || '未命名';
  const dir = folder ? [folder.replace(/[\\/]+$/, ''), ...parts].join(sep) : '';
  return { title: KINDS[kind].title, folder: dir, name: `${name}.${KINDS[kind].ending}`, filters: [KINDS[kind].filter] };
}

/**
 * Exports the document as kind ("html" or "pdf") to target, or where the
 * save dialog chooses (default: beside the document, same name). Answers the
 * path written, null when the user cancelled; a failure is shown and thrown.
 */
export async function exportDocument(kind, target = null) {
  const started = performance.now();
  try {
    const path = target ?? await saveDialog(proposal(kind));
    if (typeof path !== 'string' || !path) return null;
    const folder = session.folder() ?? null;
    const written = kind === 'html'
      ? await exportHtml(folder, path, await standaloneHtml(), true)
      : await onPaper(async () => { await forPrint(); return exportPdf(folder, path, true); });
    lastExport = { kind, path: written, ms: Math.round(performance.now() - started) };
    return written;
  } catch (e) {
    alert(EXPORT_FAILED + errText(e));
    throw e;
  }
}

/** The engine's print dialog for the whole document; true when it printed. */
export async function printWhole() {
  try {
    return await onPaper(async () => { await forPrint(); return printDocument(); });
  } catch (e) {
    alert(PRINT_FAILED + errText(e));
    return false;
  }
}

// The print style sheet on the page and the document complete.
async function forPrint() {
  await ensureStyle('print.css');
  await completeDocument();
}

/** The last export: {kind, path, ms} (the time from the request to the written file). */
export let lastExport = null;

const errText = (e) => (typeof e === 'string' ? e : String(e?.message ?? e));

// Paper is white whatever the skin: a dark skin prints as the paper skin
// (its diagrams drawn light), then comes back.
async function onPaper(fn) {
  const root = document.documentElement;
  const skin = root.dataset.skin;
  if (skin !== 'night') return fn();
  root.dataset.skin = 'paper';
  try {
    return await fn();
  } finally {
    root.dataset.skin = skin;
  }
}

/* ---------- the menu ---------- */

export function setExportMenu(show) {
  const menu = $('export-menu');
  if (menu) menu.hidden = !show;
  $('export-btn')?.setAttribute('aria-expanded', show ? 'true' : 'false');
}

/** Ctrl+Shift+E: the menu opens with its first item focused (the arrows and Enter pick one), or closes. */
export function toggleExportMenu(e) {
  if (!e?.shiftKey) return;
  setExportMenu(!!$('export-menu')?.hidden);
}

export const exportPopup = {
  isOpen: () => $('export-menu')?.hidden === false,
  owns: (t) => !!$('export-wrap')?.contains(t),
  close: () => setExportMenu(false),
};

export function initExport() {
  $('export-btn')?.addEventListener('click', () => setExportMenu(!!$('export-menu')?.hidden));
  bindMenu($('export-menu'), { opener: $('export-btn'), close: () => setExportMenu(false) });
  const item = (id, fn) => $(id)?.addEventListener('click', () => {
    setExportMenu(false);
    fn().catch(() => {});
  });
  item('export-html-btn', () => exportDocument('html'));
  item('export-pdf-btn', () => exportDocument('pdf'));
  item('print-btn', printWhole);
}
