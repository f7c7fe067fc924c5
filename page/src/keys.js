// The page's keyboard table and the close-popups rule. main.js hands in what
// each key does and which floating things there are; nothing here knows the
// features behind them.
//
// Keys, tried in order, on the whole document (whatever has the focus):
//   Ctrl+S save · Ctrl+B sidebar · Ctrl+F folder search · Ctrl+H find in the document · Ctrl+P quick open
//   Ctrl+Shift+E the export menu
//   Escape: `escapeFirst` when it acts, else every popup closes.
//   F2 · Delete (`plain`): only when no text field has the focus.
// "Ctrl" is Ctrl or Command; other modifiers are not looked at.

const table = {
  ctrl: {},                  // lower-case letter -> action
  plain: {},                 // lower-case key name without modifiers -> action
  escapeFirst: () => false,  // the search box's own Escape; true when it acted
  popups: [],                // {isOpen(), owns(target), close()}
};

/** Closes every popup. */
export function closePopups() {
  for (const p of table.popups) p.close();
}

// Typing keys belong to the field that has the focus.
function isTextField(t) {
  return !!t && (t.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(t.tagName));
}

function onKeyDown(e) {
  const key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
  if (e.ctrlKey || e.metaKey) {
    const action = Object.hasOwn(table.ctrl, key) ? table.ctrl[key] : null;
    if (action) {
      e.preventDefault();
      action(e);
      return;
    }
  }
  const plain = !e.ctrlKey && !e.metaKey && !e.altKey && Object.hasOwn(table.plain, key) ? table.plain[key] : null;
  if (plain && !isTextField(e.target)) {
    e.preventDefault();
    plain(e);
    return;
  }
  if (key === 'escape') {
    // Escape inside an input method cancels the composition, nothing more.
    if (e.isComposing) return;
    if (table.escapeFirst()) return;
    closePopups();
  }
}

// Capture phase: a handler below that stops the event cannot keep a popup open.
function onPointerDown(e) {
  for (const p of table.popups) {
    if (p.isOpen() && !p.owns(e.target)) p.close();
  }
}

/** Installs the table: {ctrl: {s, b, f, …}, escapeFirst, popups}. */
export function initKeys(given) {
  Object.assign(table, given);
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('pointerdown', onPointerDown, true);
}
