// Math in the preview, its own chunk with KaTeX, fetched the first time a
// document has math: the renderer writes each formula's TeX into a .math
// element, typeset here as it nears the view. Typeset formulas are kept by
// their source, and a block an edit left alone keeps its element, so an
// edit typesets only the formulas of the blocks it changed.
import katex from 'katex';

const MATH = '.math';
const CACHE_MAX = 4000;
const cache = new Map();
let watch = null;
let invalidatePreviewAnchors = () => {};
const pending = new Set();

function mathIn(els) {
  return els.flatMap((el) => (el.matches(MATH) ? [el] : [...el.querySelectorAll(MATH)]));
}

/** {html} of a formula, or {error} with KaTeX's message. */
export function typeset(tex, display) {
  try {
    return {
      html: katex.renderToString(tex, { displayMode: display, throwOnError: true, trust: false, strict: 'ignore', maxExpand: 1000 }),
    };
  } catch (e) {
    return { error: String(e?.message ?? e) };
  }
}

/** Typesets one .math element from the cache or KaTeX. */
function typesetElement(el) {
  if (el.dataset.typeset !== undefined) return;
  const display = el.classList.contains('math-display');
  const tex = el.textContent;
  const key = (display ? 'D' : 'I') + tex;
  let out = cache.get(key);
  if (!out) {
    out = typeset(tex, display);
    if (cache.size >= CACHE_MAX) cache.delete(cache.keys().next().value);
    cache.set(key, out);
  }
  if (out.html !== undefined) {
    el.innerHTML = out.html;
  } else {
    el.classList.add('math-error');
    el.title = out.error;
  }
  el.dataset.typeset = '';
}

// Typeset just before a frame's layout, like code colours; formulas change
// the height of their lines, so the split sync measures anew.
function typesetSoon(el) {
  if (!pending.size) {
    requestAnimationFrame(() => {
      for (const e of pending) if (e.isConnected) typesetElement(e);
      pending.clear();
      invalidatePreviewAnchors();
    });
  }
  pending.add(el);
}

function observe(els) {
  watch ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      watch.unobserve(e.target);
      for (const m of mathIn([e.target])) typesetSoon(m);
    }
  }, { root: document.getElementById('preview-pane'), rootMargin: '800px 0px' });
  for (const el of els) watch.observe(el);
}

// The preview's blocks are watched, not each formula: a long document has
// far fewer blocks than formulas.
function added(els) {
  const found = els.filter((el) => el.matches(MATH) || el.querySelector(MATH));
  if (found.length && typeof IntersectionObserver === 'function') observe(found);
}

function removed(els) {
  if (watch) for (const el of els) watch.unobserve(el);
}

/** Typesets every formula in body now, in view or not (export and print show them all). */
export function typesetAll(body) {
  for (const el of body.querySelectorAll(MATH)) typesetElement(el);
  invalidatePreviewAnchors();
}

/** Starts typesetting: the preview's blocks from now on, and those on the page. */
export function start({ watchBlocks, invalidate, body }) {
  invalidatePreviewAnchors = invalidate;
  watchBlocks({ added, removed });
  added([...body.children]);
}
