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

let observer = null;

function measure(entries) {
  const boxes = [];
  for (const e of entries) {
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

/** Measures the blocks in els again (their content changed without changing its box). */
export function remeasure(els) {
  removed(els);
  added(els);
}

/** Measures the preview's code blocks and tables as they go on the page and whenever their size changes. */
export function watchWideBlocks() {
  watchBlocks({ added, removed });
  // A font that comes late widens code without resizing its box.
  globalThis.document?.fonts?.addEventListener?.('loadingdone', () => {
    const body = document.getElementById('preview-body');
    if (body) remeasure([body]);
  });
}
