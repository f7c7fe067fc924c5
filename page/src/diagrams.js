// Diagrams in the preview, their own chunk with mermaid, fetched the first
// time a document has a mermaid fence: the renderer writes the fence as a
// .diagram element holding its source, drawn here as it nears the view.
// Drawings are kept by source and skin, so a diagram is drawn again only
// when its fence's text changes or the skin turns dark or light.
import mermaid from 'mermaid';

const DIAGRAM = '.diagram';
const CACHE_MAX = 200;
const cache = new Map();
let watch = null;
let invalidatePreviewAnchors = () => {};
let theme = null;
let serial = 0;
// Drawing is asynchronous and mermaid draws one at a time.
let queue = Promise.resolve();

/**
 * {svg} of a diagram's source, or {error}. Strict: no script, no click
 * handlers and no HTML inside labels.
 */
export async function draw(source, dark) {
  const want = dark ? 'dark' : 'neutral';
  if (theme !== want) {
    theme = want;
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: want,
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      fontFamily: 'inherit',
    });
  }
  const id = `vesk-diagram-${++serial}`;
  try {
    const { svg } = await mermaid.render(id, source);
    return { svg };
  } catch (e) {
    // A failed render may leave its scratch element behind.
    document.getElementById(`d${id}`)?.remove();
    return { error: String(e?.message ?? e) };
  }
}

const isDark = () => document.documentElement.dataset.skin === 'night';

function diagramsIn(els) {
  return els.flatMap((el) => (el.matches(DIAGRAM) ? [el] : [...el.querySelectorAll(DIAGRAM)]));
}

function sourceOf(el) {
  return el.querySelector('pre.diagram-src')?.textContent ?? '';
}

function show(el, out) {
  if (out.svg !== undefined) {
    el.classList.remove('diagram-error');
    el.innerHTML = out.svg;
  } else {
    el.classList.add('diagram-error');
    const src = document.createElement('pre');
    src.className = 'diagram-src';
    src.textContent = el.dataset.source;
    const msg = document.createElement('div');
    msg.className = 'diagram-message';
    msg.textContent = out.error;
    el.replaceChildren(src, msg);
  }
  invalidatePreviewAnchors();
}

function drawElement(el) {
  el.dataset.source ??= sourceOf(el);
  const dark = isDark();
  const key = `${dark ? 'D' : 'L'}${el.dataset.source}`;
  el.dataset.drawn = dark ? 'dark' : 'light';
  const hit = cache.get(key);
  if (hit) {
    show(el, hit);
    return;
  }
  queue = queue.then(async () => {
    if (!el.isConnected || el.dataset.drawn !== (dark ? 'dark' : 'light')) return;
    const out = await draw(el.dataset.source, dark);
    if (cache.size >= CACHE_MAX) cache.delete(cache.keys().next().value);
    cache.set(key, out);
    if (el.isConnected && el.dataset.drawn === (dark ? 'dark' : 'light')) show(el, out);
  });
}

function observe(els) {
  watch ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      watch.unobserve(e.target);
      drawElement(e.target);
    }
  }, { root: document.getElementById('preview-pane'), rootMargin: '800px 0px' });
  for (const el of els) watch.observe(el);
}

function added(els) {
  const found = diagramsIn(els);
  if (found.length && typeof IntersectionObserver === 'function') observe(found);
}

function removed(els) {
  if (watch) for (const el of diagramsIn(els)) watch.unobserve(el);
}

// A skin between light and dark draws the diagrams on the page again, as they near the view.
function skinChanged() {
  const want = isDark() ? 'dark' : 'light';
  const body = document.getElementById('preview-body');
  if (!body) return;
  const stale = [...body.querySelectorAll(`${DIAGRAM}[data-drawn]`)].filter((el) => el.dataset.drawn !== want);
  for (const el of stale) delete el.dataset.drawn;
  observe(stale);
}

/** Starts drawing: the preview's blocks from now on, and those on the page. */
export function start({ watchBlocks, invalidate, body }) {
  invalidatePreviewAnchors = invalidate;
  watchBlocks({ added, removed });
  added([...body.children]);
  new MutationObserver(skinChanged).observe(document.documentElement, { attributes: true, attributeFilter: ['data-skin'] });
}
