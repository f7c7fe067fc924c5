// Small DOM helpers shared by every view.

/** The element with that id, or null. */
export const $ = (id) => document.getElementById(id);

/** A div with the given class; the text, when given, is set as plain text. */
export function el(cls, text) {
  const node = document.createElement('div');
  node.setAttribute('class', cls);
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// Lines of a message become text nodes separated by <br>, so a line break
// shows whatever the stylesheet says about white space.
export function setLines(node, text) {
  String(text).split('\n').forEach((line, i) => {
    if (i > 0) node.appendChild(document.createElement('br'));
    node.appendChild(document.createTextNode(line));
  });
}

/** True when target lies inside node. */
export const inside = (node, target) => !!node && node.contains(target);

/* ---------- names that cannot hide what they are ---------- */

// Characters that change how a name reads without showing themselves:
// controls (a line break in a name), direction marks and overrides
// (U+202E turns "x‮gnp.md" into what reads "xdm.png"), zero-width and other
// format characters, line and paragraph separators, invisible fillers.
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\u115F\u1160\u3164\uFFA0]/gu;
const PICTOGRAPH = /\p{Extended_Pictographic}/u;

// A joiner between two pictographs builds one emoji (👨‍👩‍👧): it stays.
function joinsEmoji(ch, at, s) {
  return ch === '\u200D' && PICTOGRAPH.test(s.slice(Math.max(0, at - 2), at)) && PICTOGRAPH.test(s.slice(at + 1, at + 3));
}

/** "U+202E" for a character. */
export const codePoint = (ch) => `U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;

/** The name as plain text (tooltips, messages), each hidden character written as "[U+202E]". */
export function visibleText(name) {
  return String(name ?? '').replace(HIDDEN, (ch, at, s) => (joinsEmoji(ch, at, s) ? ch : `[${codePoint(ch)}]`));
}

/**
 * The name as a span for the tree, the hits and the title bar: each hidden
 * character shows as a small marked box with its code ("U+202E"), and the
 * name is isolated from the text around it.
 */
export function nameNode(name) {
  const text = String(name ?? '');
  const span = document.createElement('span');
  span.className = 'shown-name';
  let last = 0;
  for (const m of text.matchAll(HIDDEN)) {
    if (joinsEmoji(m[0], m.index, text)) continue;
    if (m.index > last) span.append(text.slice(last, m.index));
    const mark = document.createElement('span');
    mark.className = 'hidden-char';
    mark.textContent = codePoint(m[0]);
    span.append(mark);
    last = m.index + m[0].length;
  }
  if (last < text.length) span.append(text.slice(last));
  return span;
}

/** A div of class cls showing name as nameNode does, with the plain form as its tooltip. */
export function nameEl(cls, name, tooltip = name) {
  const node = el(cls);
  node.append(nameNode(name));
  node.title = visibleText(tooltip);
  return node;
}
