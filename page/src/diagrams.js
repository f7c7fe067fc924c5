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

// Mermaid measures its labels as it lays a diagram out, a layout each time.
// On a board of its own, out of the page's flow and contained, such a
// layout covers the board alone, not a long preview beside it.
let board = null;
function drawingBoard() {
  if (!board?.isConnected) {
    board = document.createElement('div');
    board.setAttribute('aria-hidden', 'true');
    board.style.cssText = 'position: fixed; left: -20000px; top: 0; width: 1600px; height: 1600px; contain: strict; visibility: hidden; pointer-events: none;';
    document.body.append(board);
  }
  return board;
}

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
    const { svg } = await mermaid.render(id, source, drawingBoard());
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

// Drawing waits for a quiet moment: one diagram per idle period, none
// while the preview scrolls, nearest to the view first. Mermaid lays a
// diagram out on the main thread, so a frame that draws one is a long frame;
// a scroll that never meets one stays smooth.
const waiting = new Set();
let idleTask = null;
let lastScroll = 0;
const SCROLL_QUIET_MS = 150;
const idle = globalThis.requestIdleCallback
  ? (fn) => requestIdleCallback(fn, { timeout: 1000 })
  : (fn) => requestAnimationFrame(() => setTimeout(fn, 0));

// Until it is drawn, a diagram keeps about the height it will have: its
// last drawing's, else a guess from the number of lines of its source.
const heights = new Map();
function reserve(el) {
  const src = el.dataset.source ?? sourceOf(el);
  const known = heights.get(src);
  const lines = src.split('\n').filter((l) => l.trim()).length;
  el.style.minHeight = `${known ?? Math.min(640, 80 + lines * 44)}px`;
}

function pane() {
  return document.getElementById('preview-pane');
}

// A diagram that changes height above what the reader looks at would push
// it: the block at the top of the view is put back where it was. (Chromium
// anchors the scroll itself; then nothing moved and nothing is corrected.)
function keepView(el, change) {
  const p = pane();
  const body = document.getElementById('preview-body');
  const top = p?.getBoundingClientRect().top ?? 0;
  let anchor = null;
  for (const b of body?.children ?? []) {
    if (b.getBoundingClientRect().bottom > top) { anchor = b; break; }
  }
  if (!anchor || anchor === el || !(el.compareDocumentPosition(anchor) & Node.DOCUMENT_POSITION_FOLLOWING)) {
    change();
    return;
  }
  const before = anchor.getBoundingClientRect().top;
  change();
  const moved = anchor.getBoundingClientRect().top - before;
  if (moved) p.scrollTop += moved;
}

function settle(el, out, key) {
  keepView(el, () => {
    show(el, out);
    el.style.minHeight = '';
  });
  const h = el.getBoundingClientRect().height;
  if (out.svg !== undefined && h > 0) heights.set(key.slice(1), h);
}

function want(el) {
  return isDark() ? 'dark' : 'light';
}

/** Draws el now (through mermaid's one-at-a-time queue); resolves when it shows. */
function drawNow(el) {
  el.dataset.source ??= sourceOf(el);
  const mode = want(el);
  const key = `${mode === 'dark' ? 'D' : 'L'}${el.dataset.source}`;
  el.dataset.drawn = mode;
  waiting.delete(el);
  const hit = cache.get(key);
  if (hit) {
    settle(el, hit, key);
    return Promise.resolve();
  }
  queue = queue.then(async () => {
    if (!el.isConnected || el.dataset.drawn !== mode) return;
    const out = await draw(el.dataset.source, mode === 'dark');
    if (cache.size >= CACHE_MAX) cache.delete(cache.keys().next().value);
    cache.set(key, out);
    if (el.isConnected && el.dataset.drawn === mode) settle(el, out, key);
  });
  return queue;
}

function distance(el) {
  const p = pane()?.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  if (!p) return 0;
  if (r.bottom < p.top) return p.top - r.bottom;
  if (r.top > p.bottom) return r.top - p.bottom;
  return 0;
}

function drawNext() {
  idleTask = null;
  for (const el of waiting) if (!el.isConnected) waiting.delete(el);
  if (!waiting.size) return;
  const quiet = performance.now() - lastScroll;
  if (quiet < SCROLL_QUIET_MS) {
    idleTask = setTimeout(() => { idleTask = null; schedule(); }, SCROLL_CHECK_MS(quiet));
    return;
  }
  // A cached drawing costs nothing: all of those at once.
  let nearest = null;
  for (const el of waiting) {
    if (cache.has(`${want(el) === 'dark' ? 'D' : 'L'}${el.dataset.source ?? sourceOf(el)}`)) drawNow(el);
    else if (!nearest || distance(el) < distance(nearest)) nearest = el;
  }
  if (!nearest) return;
  drawNow(nearest).then(schedule);
}

const SCROLL_CHECK_MS = (quiet) => Math.max(16, SCROLL_QUIET_MS - quiet);

function schedule() {
  if (idleTask !== null || !waiting.size) return;
  idleTask = idle(drawNext);
}

function drawElement(el) {
  el.dataset.source ??= sourceOf(el);
  if (!el.dataset.drawn) reserve(el);
  waiting.add(el);
  schedule();
}

/** Draws every diagram in body that is not drawn for the current skin; resolves when all show. */
export async function drawAll(body) {
  const mode = isDark() ? 'dark' : 'light';
  const todo = [...body.querySelectorAll(DIAGRAM)].filter((el) => el.dataset.drawn !== mode || waiting.has(el));
  // All drawn first, then put in together: each one put in on its own would
  // have the whole (long) page styled and laid out again before the next.
  const drawn = [];
  for (const el of todo) {
    watch?.unobserve(el);
    waiting.delete(el);
    el.dataset.source ??= sourceOf(el);
    el.dataset.drawn = mode;
    const key = `${mode === 'dark' ? 'D' : 'L'}${el.dataset.source}`;
    let out = cache.get(key);
    if (!out) {
      queue = queue.then(() => draw(el.dataset.source, mode === 'dark'));
      out = await queue;
      if (cache.size >= CACHE_MAX) cache.delete(cache.keys().next().value);
      cache.set(key, out);
    }
    drawn.push([el, out]);
  }
  for (const [el, out] of drawn) {
    if (!el.isConnected || el.dataset.drawn !== mode) continue;
    show(el, out);
    el.style.minHeight = '';
  }
  await queue;
}

function observe(els) {
  watch ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      watch.unobserve(e.target);
      drawElement(e.target);
    }
  }, { root: pane(), rootMargin: '800px 0px' });
  for (const el of els) {
    if (!el.dataset.drawn) reserve(el);
    watch.observe(el);
  }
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
  pane()?.addEventListener('scroll', () => { lastScroll = performance.now(); }, { passive: true });
}
