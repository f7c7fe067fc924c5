// A list that keeps only the rows near its scroll area's view in the page,
// however many items it holds: the document tree and the search hits. Rows
// are kept by key while they stay near the view, so a row that has the focus
// or the pointer is the same element before and after a scroll.
//
// Keyboard: the list is one tab stop (roving tabindex). Up/Down, Home/End,
// PageUp/PageDown move; Enter and Space activate; printable keys jump to the
// next row whose label starts with what was typed. The row that holds the
// tab stop is always drawn, even when scrolled far away, so the focus never
// falls out of the page.

const TYPEAHEAD_PAUSE = 700;   // ms after which typed letters start a new name

export class VirtualList {
  /**
   * scroller: the element that scrolls. opts: role and ariaLabel of the list;
   * pitch: row height in px (a number, or item -> number); key: item -> unique
   * text; create: item -> new row element; paint(row, item, index): sets what
   * depends on state (called for new rows and on refresh); label: item ->
   * text for typeahead; activate(item, index, event); onKey(event, index) ->
   * true when it handled a key first.
   */
  constructor(scroller, opts) {
    this.scroller = scroller;
    this.opts = opts;
    this.items = [];
    this.offsets = null;       // prefix sums when rows differ in height
    this.rows = new Map();     // key -> drawn row
    this.current = null;       // key of the row that holds the tab stop
    this.typed = '';
    this.typedAt = 0;
    this.host = document.createElement('div');
    this.host.className = 'vlist';
    if (opts.role) this.host.setAttribute('role', opts.role);
    if (opts.ariaLabel) this.host.setAttribute('aria-label', opts.ariaLabel);
    this.onScroll = () => this.render();
    scroller.addEventListener('scroll', this.onScroll, { passive: true });
    this.resizer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.render()) : null;
    this.resizer?.observe(scroller);
    this.host.addEventListener('keydown', (e) => this.onKeyDown(e));
    // Focus given by a click (or by the page) moves the tab stop with it.
    this.host.addEventListener('focusin', (e) => {
      const row = e.target instanceof Element ? e.target.closest('[data-vkey]') : null;
      if (row && row.parentNode === this.host && row.dataset.vkey !== this.current) this.setCurrent(row.dataset.vkey);
    });
    this.host.addEventListener('click', (e) => {
      const row = e.target instanceof Element ? e.target.closest('[data-vkey]') : null;
      const at = row ? this.indexOf(row.dataset.vkey) : -1;
      if (at >= 0) opts.activate?.(this.items[at], at, e);
    });
  }

  /** Stops following the scroll area; the list's rows stay as they are. */
  detach() {
    this.scroller.removeEventListener('scroll', this.onScroll);
    this.resizer?.disconnect();
    this.detached = true;
  }

  get length() {
    return this.items.length;
  }

  /** Replaces the items; rows of keys still present are kept, the tab stop too. */
  setItems(items) {
    // A row that had the focus and is gone hands it to the row now in its place.
    const was = this.currentIndex();
    const hadFocus = this.hasFocus();
    this.items = items;
    this.index = null;
    const { pitch } = this.opts;
    if (typeof pitch === 'function') {
      const offsets = new Float64Array(items.length + 1);
      for (let i = 0; i < items.length; i++) offsets[i + 1] = offsets[i] + pitch(items[i]);
      this.offsets = offsets;
    } else {
      this.offsets = null;
    }
    this.host.style.height = `${this.top(items.length)}px`;
    if (this.current != null && this.indexOf(this.current) < 0) {
      this.current = items.length ? this.opts.key(items[Math.min(was, items.length - 1)]) : null;
    }
    this.render({ repaint: true });
    if (hadFocus && !this.hasFocus()) this.focus();
  }

  /** Index of the item with that key, or -1. */
  indexOf(key) {
    if (!this.index) {
      this.index = new Map();
      this.items.forEach((item, i) => this.index.set(this.opts.key(item), i));
    }
    return this.index.get(key) ?? -1;
  }

  /** The drawn row of that key, or null. */
  rowOf(key) {
    return this.rows.get(key) ?? null;
  }

  /** Index of the row that holds the tab stop (the first row when none was chosen). */
  currentIndex() {
    const at = this.current == null ? -1 : this.indexOf(this.current);
    return at >= 0 ? at : this.items.length ? 0 : -1;
  }

  // Offset of row i from the list's top.
  top(i) {
    return this.offsets ? this.offsets[i] : i * this.opts.pitch;
  }

  // First row whose bottom lies below y.
  rowAt(y) {
    const n = this.items.length;
    if (!this.offsets) return Math.min(n - 1, Math.max(0, Math.floor(y / this.opts.pitch)));
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.offsets[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return Math.max(0, lo);
  }

  // The part of the list inside the scroll area's view, in list pixels.
  view() {
    const outer = this.scroller.getBoundingClientRect();
    const inner = this.host.getBoundingClientRect();
    const from = outer.top - inner.top;
    return { from, to: from + this.scroller.clientHeight };
  }

  /** Draws the rows in view plus a margin of half a view each side; repaint: paint kept rows too. */
  render({ repaint = false } = {}) {
    // Not on the page (the area shows something else): nothing to measure.
    if (this.detached || !this.host.isConnected) return;
    const n = this.items.length;
    const wanted = [];
    if (n > 0) {
      const { from, to } = this.view();
      let first = this.rowAt(Math.max(0, from));
      let last = this.rowAt(Math.max(0, to - 1));
      const margin = Math.max(2, Math.ceil((last - first + 1) / 2));
      first = Math.max(0, first - margin);
      last = Math.min(n - 1, last + margin);
      const stop = this.currentIndex();
      if (stop >= 0 && stop < first) wanted.push(stop);
      for (let i = first; i <= last; i++) wanted.push(i);
      if (stop > last) wanted.push(stop);
    }
    const keep = new Map();
    for (const i of wanted) keep.set(this.opts.key(this.items[i]), i);
    for (const [k, row] of this.rows) {
      if (!keep.has(k)) {
        row.remove();
        this.rows.delete(k);
      }
    }
    const stopKey = this.currentIndex() >= 0 ? this.opts.key(this.items[this.currentIndex()]) : null;
    let next = this.host.firstChild;
    for (const [k, i] of keep) {
      const item = this.items[i];
      let row = this.rows.get(k);
      const fresh = !row;
      if (fresh) {
        row = this.opts.create(item, i);
        row.dataset.vkey = k;
        this.rows.set(k, row);
      }
      if (fresh || repaint) this.opts.paint?.(row, item, i);
      const y = `${this.top(i)}px`;
      if (row.style.top !== y) row.style.top = y;
      // A div's tabIndex reads -1 even without the attribute, which it needs to take focus.
      const tab = k === stopKey ? '0' : '-1';
      if (row.getAttribute('tabindex') !== tab) row.setAttribute('tabindex', tab);
      if (row === next) next = next.nextSibling;
      else this.host.insertBefore(row, next);
    }
  }

  /** Paints every drawn row again (a state they show has changed). */
  refresh() {
    this.render({ repaint: true });
  }

  setCurrent(key) {
    this.current = key;
    this.render();
  }

  /** Scrolls the least needed to show row i whole. */
  reveal(i) {
    if (i < 0 || i >= this.items.length) return;
    const { from, to } = this.view();
    const y0 = this.top(i);
    const y1 = this.top(i + 1);
    if (y0 < from) this.scroller.scrollTop -= from - y0;
    else if (y1 > to) this.scroller.scrollTop += y1 - to;
    this.render();
  }

  /** Moves the tab stop to row i, shows it and focuses it (unless told otherwise). */
  moveTo(i, { focus = true, reveal = true } = {}) {
    if (i < 0 || i >= this.items.length) return;
    this.current = this.opts.key(this.items[i]);
    if (reveal) this.reveal(i);
    else this.render();
    if (focus) this.rows.get(this.current)?.focus({ preventScroll: true });
  }

  /** Focuses the row that holds the tab stop. */
  focus() {
    this.moveTo(this.currentIndex());
  }

  /** True when a row of this list has the focus. */
  hasFocus() {
    return this.host.contains(document.activeElement);
  }

  // Rows a page up or down moves: the view's height in rows, at least one.
  pageRows(at) {
    const h = this.scroller.clientHeight;
    const pitch = Math.max(1, this.top(at + 1) - this.top(at));
    return Math.max(1, Math.floor(h / pitch) - 1);
  }

  onKeyDown(e) {
    if (e.defaultPrevented || e.target?.parentNode !== this.host) return;
    const at = this.currentIndex();
    if (this.opts.onKey?.(e, at)) {
      e.preventDefault();
      return;
    }
    // Anything with Ctrl, Alt or Command belongs to the page's key table.
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const last = this.items.length - 1;
    const go = {
      ArrowDown: () => Math.min(last, at + 1),
      ArrowUp: () => Math.max(0, at - 1),
      Home: () => 0,
      End: () => last,
      PageDown: () => Math.min(last, at + this.pageRows(at)),
      PageUp: () => Math.max(0, at - this.pageRows(at)),
    }[e.key];
    if (go) {
      e.preventDefault();
      this.moveTo(go());
      return;
    }
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (at >= 0) this.opts.activate?.(this.items[at], at, e);
      return;
    }
    if ([...e.key].length === 1) {
      const to = this.typeahead(e.key, at);
      if (to >= 0) this.moveTo(to);
      e.preventDefault();
    }
  }

  // The next row after `at` (the row itself while a name is being typed on)
  // whose label starts with the letters typed so far, without case.
  typeahead(ch, at) {
    const now = Date.now();
    const again = now - this.typedAt < TYPEAHEAD_PAUSE;
    this.typed = (again ? this.typed : '') + ch.toLocaleLowerCase();
    this.typedAt = now;
    const n = this.items.length;
    const label = this.opts.label ?? (() => '');
    // One letter repeated cycles through the names starting with it.
    const same = [...this.typed].every((c) => c === this.typed[0]);
    const find = (prefix, start) => {
      for (let k = 0; k < n; k++) {
        const i = (start + k) % n;
        if (String(label(this.items[i])).toLocaleLowerCase().startsWith(prefix)) return i;
      }
      return -1;
    };
    const byWord = find(this.typed, this.typed.length > 1 ? at : at + 1);
    if (byWord >= 0) return byWord;
    return same ? find(this.typed[0], at + 1) : -1;
  }
}
