// Code blocks and tables scroll sideways in their own frame, but in the live
// preview a scrolling box is a layer of its own, and the thousand of them in
// a long document made the layout of every render about twice as long. So
// each one is measured after a frame's layout, and the ones that fit the
// column get data-fits, which lets them overflow visibly (styles.css): there
// is nothing to scroll. Until measured, and when wider, a block scrolls as
// before; export and print never see the difference.
import { watchBlocks } from './preview-blocks.js';

// Observed: the content, whose size follows both the column and the text
// (a table grows past its wrapper, code follows the text size); the frame
// around it changes with the mark, and observing it would notify again.
const CONTENT = 'pre > code, .table-scroll > table';

// Content is observed until its first measure only: a few thousand standing
// observations would be looked at in every frame, each key's too. A new
// width or text size of the column measures all of it again.
let observer = null;
const seen = { width: -1, font: '' };

function measure(entries) {
  const boxes = [];
  for (const e of entries) {
    observer.unobserve(e.target);
    const box = e.target.parentElement;
    if (box && e.target.isConnected) boxes.push(box);
  }
  // All read before any is written: a write would make the next read lay
  // the page out again.
  const fits = boxes.map((box) => box.clientWidth > 0 && box.scrollWidth <= box.clientWidth);
  boxes.forEach((box, i) => box.toggleAttribute('data-fits', fits[i]));
}

const contentIn = (els) => els.flatMap((el) => (el.matches(CONTENT) ? [el] : [...el.querySelectorAll(CONTENT)]));

function added(els) {
  if (typeof ResizeObserver !== 'function') return;
  observer ??= new ResizeObserver(measure);
  for (const c of contentIn(els)) observer.observe(c);
}

function removed(els) {
  if (observer) for (const c of contentIn(els)) observer.unobserve(c);
}

function watchColumn(body) {
  new ResizeObserver(([e]) => {
    const font = getComputedStyle(body).fontSize;
    if (e.contentRect.width === seen.width && font === seen.font) return;
    seen.width = e.contentRect.width;
    seen.font = font;
    added([body]);
  }).observe(body);
}

/** Measures the blocks in els again (their content changed without changing its box). */
export function remeasure(els) {
  removed(els);
  added(els);
}

/** Measures the preview's code blocks and tables as they go on the page and whenever their size changes. */
export function watchWideBlocks() {
  watchBlocks({ added, removed });
  const body = globalThis.document?.getElementById('preview-body');
  if (body && typeof ResizeObserver === 'function') watchColumn(body);
  // A font that comes late widens code without resizing its box.
  globalThis.document?.fonts?.addEventListener?.('loadingdone', () => {
    const body = document.getElementById('preview-body');
    if (body) remeasure([body]);
  });
}
