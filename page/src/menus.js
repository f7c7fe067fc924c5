// The keyboard of the page's menus: showing one moves the focus to its first
// item, the arrow keys, Home and End walk its items, Escape closes it and
// gives the focus back to the control that opened it, Tab closes it and
// moves on from there. Whoever shows or hides a menu keeps doing so through
// its hidden attribute; this module only follows.

const itemsOf = (box) => [...box.querySelectorAll('[role="menuitem"]')].filter((b) => !b.disabled && !b.hidden);

/**
 * Makes box a keyboard menu. opener: the button that opens it (it also
 * opens the menu with ArrowDown / ArrowUp), or null for a menu opened at
 * the pointer, whose focus goes back where it was. close(): hides it.
 */
export function bindMenu(box, { opener = null, close }) {
  if (!box) return;
  let cameFrom = null;
  const giveBack = () => {
    const to = opener ?? cameFrom;
    cameFrom = null;
    if (to?.isConnected) to.focus({ preventScroll: true });
  };
  new MutationObserver(() => {
    if (!box.hidden) {
      const at = document.activeElement;
      if (!box.contains(at)) cameFrom = at && at !== document.body ? at : null;
      if (!box.contains(document.activeElement)) itemsOf(box)[0]?.focus({ preventScroll: true });
    } else if (box.contains(document.activeElement)) {
      // An item chosen, or closed from inside: the focus must not fall to the page.
      giveBack();
    }
  }).observe(box, { attributes: true, attributeFilter: ['hidden'] });

  box.addEventListener('keydown', (e) => {
    if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
    const items = itemsOf(box);
    const at = items.indexOf(document.activeElement);
    let next = null;
    if (e.key === 'ArrowDown') next = items[(at + 1) % items.length];
    else if (e.key === 'ArrowUp') next = items[(at - 1 + items.length) % items.length];
    else if (e.key === 'Home') next = items[0];
    else if (e.key === 'End') next = items[items.length - 1];
    else if (e.key === 'Escape') {
      e.preventDefault();
      // Only this menu closes; the page's own Escape (search, other popups) stays out of it.
      e.stopPropagation();
      close();
      giveBack();
      return;
    } else if (e.key === 'Tab') {
      // Tab goes on from the opener, as if the menu had not been there.
      close();
      giveBack();
      return;
    }
    if (next) {
      e.preventDefault();
      next.focus();
    }
  });

  opener?.addEventListener('keydown', (e) => {
    if ((e.key !== 'ArrowDown' && e.key !== 'ArrowUp') || e.ctrlKey || e.metaKey || e.altKey) return;
    e.preventDefault();
    if (box.hidden) opener.click();
    const items = itemsOf(box);
    (e.key === 'ArrowUp' ? items[items.length - 1] : items[0])?.focus();
  });
}
