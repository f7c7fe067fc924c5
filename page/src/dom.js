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
