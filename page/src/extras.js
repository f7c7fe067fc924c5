// The preview's heavy extras, each a chunk fetched after the page's load the
// first time one of its elements comes on the page: math (KaTeX) and
// diagrams (mermaid). The chunk then watches the preview's blocks itself.
import { watchBlocks } from './preview-blocks.js';
import { invalidatePreviewAnchors } from './scrollsync.js';

const CHUNKS = [
  { selector: '.math', script: './math.js', css: 'katex/katex.css' },
  { selector: '.diagram', script: './diagrams.js' },
];

function afterLoad() {
  return new Promise((ok) => {
    const go = () => setTimeout(ok, 0);
    if (document.readyState === 'complete') go();
    else globalThis.addEventListener('load', go, { once: true });
  });
}

function load(chunk) {
  chunk.loading = afterLoad().then(() => {
    if (chunk.css) {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = chunk.css;
      document.head.append(link);
    }
    return import(new URL(chunk.script, import.meta.url).href);
  }).then((m) => {
    const body = document.getElementById('preview-body');
    if (body) m.start({ watchBlocks, invalidate: invalidatePreviewAnchors, body });
  }).catch((e) => console.error(`vesk: ${chunk.script} unavailable:`, e));
}

function added(els) {
  for (const chunk of CHUNKS) {
    if (!chunk.loading && els.some((el) => el.matches(chunk.selector) || el.querySelector(chunk.selector))) load(chunk);
  }
}

export function initExtras() {
  watchBlocks({ added });
}
