// The source editor's view, built on CodeMirror 6. Bundled on its own and
// loaded after the first paint; it imports no page module, so the page's
// state lives once, in the main bundle. editor.js is its only user.
import { EditorState } from '@codemirror/state';
import { EditorView, ViewPlugin, keymap, drawSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentMore, indentLess, isolateHistory } from '@codemirror/commands';
import {
  HighlightStyle, Language, syntaxHighlighting, ensureSyntaxTree, syntaxTree, syntaxTreeAvailable,
} from '@codemirror/language';
import { markdownLanguage, insertNewlineContinueMarkup, deleteMarkupBackward } from '@codemirror/lang-markdown';
import { search, searchKeymap, openSearchPanel, closeSearchPanel, searchPanelOpen } from '@codemirror/search';
import { Tag, tags as t } from '@lezer/highlight';

const PHRASES = {
  Find: '查找',
  Replace: '替换为',
  next: '下一个',
  previous: '上一个',
  all: '全选匹配',
  'match case': '区分大小写',
  regexp: '正则表达式',
  'by word': '整词',
  replace: '替换',
  'replace all': '全部替换',
  close: '关闭',
  'current match': '当前匹配',
  'on line': '位于第几行：',
  'replaced $ matches': '已替换 $ 处',
  'replaced match on line $': '已替换第 $ 行的匹配',
  'Go to line': '跳到行',
  go: '跳转',
};

// Everything from the skin tokens, so all four skins follow without code.
const look = EditorView.theme({
  '&': { color: 'var(--ink)', backgroundColor: 'transparent', fontSize: 'calc(13.5px * var(--text-scale, 1))', flex: '1 0 auto' },
  '&.cm-focused': { outline: 'none' },
  // The stage scrolls, never the editor: its height follows the text, and the
  // content stretches over the whole box so a click anywhere lands in it.
  '.cm-scroller': {
    fontFamily: 'var(--font-mono)',
    lineHeight: '1.85',
    height: 'auto',
    overflow: 'visible',
    alignItems: 'stretch !important',
    flex: '1 0 auto',
  },
  '.cm-content': { padding: 'var(--sp-8) 0 var(--sp-12)', caretColor: 'var(--ink)' },
  '.cm-line': { padding: '0' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--ink)', borderLeftWidth: '1.5px' },
  '.cm-selectionBackground, &.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-content ::selection': {
    backgroundColor: 'var(--sel) !important',
  },
  '.cm-searchMatch': { backgroundColor: 'var(--accent-soft)', borderRadius: '2px' },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'var(--sel)', outline: '1px solid var(--accent)' },
  // The find bar stays over the text as it scrolls: a solid ground and a
  // border keep the two apart.
  '.cm-panels': { backgroundColor: 'var(--card)', color: 'var(--ink)' },
  '.cm-panels.cm-panels-top': { borderBottom: '1px solid var(--line-strong)', boxShadow: '0 4px 12px rgba(0, 0, 0, 0.06)' },
  '.cm-panel.cm-search': { padding: '6px 28px 6px 8px', fontFamily: 'var(--font-ui, inherit)', fontSize: '12.5px' },
  '.cm-panel.cm-search input, .cm-panel.cm-search button, .cm-panel.cm-search label': { fontSize: '12.5px' },
  '.cm-panel.cm-search label': { color: 'var(--ink-soft)', whiteSpace: 'nowrap' },
  '.cm-textfield': {
    border: '1px solid var(--line-strong)', borderRadius: '4px', background: 'var(--paper)', color: 'var(--ink)',
    padding: '2px 6px',
  },
  '.cm-textfield::placeholder': { color: 'var(--ink-faint)', opacity: '1' },
  '.cm-textfield:focus': { borderColor: 'var(--accent)', outline: 'none' },
  '.cm-button': {
    backgroundImage: 'none', background: 'var(--card)', border: '1px solid var(--line-strong)', borderRadius: '4px',
    color: 'var(--ink)', padding: '2px 8px',
  },
  '.cm-button:hover': { background: 'var(--hover)' },
  '.cm-button:focus-visible, .cm-panel.cm-search input[type=checkbox]:focus-visible, .cm-panel.cm-search [name=close]:focus-visible': {
    outline: '2px solid var(--accent)', outlineOffset: '1px',
  },
  '.cm-panel.cm-search input[type=checkbox]': { accentColor: 'var(--accent)' },
  '.cm-panel.cm-search [name=close]': { color: 'var(--ink-soft)' },
});

// Math spans, "$…$" and "$$…$$", marked as the preview reads them: no math
// when the opening dollar is followed by a space, or the closing one is
// preceded by a space or followed by a digit, or a backtick comes first;
// "\$" is the escape's.
const mathTag = Tag.define();
const isBlank = (c) => c === 32 || c === 9 || c === 10 || c === -1;
const mathSyntax = {
  defineNodes: [{ name: 'InlineMath', style: mathTag }],
  parseInline: [{
    name: 'InlineMath',
    parse(cx, next, pos) {
      if (next !== 36) return -1;
      const open = cx.char(pos + 1) === 36 ? 2 : 1;
      if (isBlank(cx.char(pos + open))) return -1;
      const mark = open === 2 ? '$$' : '$';
      const text = cx.slice(pos, cx.end);
      let at = open;
      for (;;) {
        at = text.indexOf(mark, at);
        if (at < 0) return -1;
        if (text.charCodeAt(at - 1) !== 92) break;
        at += 1;
      }
      const after = text.charCodeAt(at + open);
      if (at === open || isBlank(text.charCodeAt(at - 1)) || (after >= 48 && after <= 57) || text.slice(open, at).includes('`')) return -1;
      return cx.addElement(cx.elt('InlineMath', pos, pos + at + open));
    },
    before: 'InlineCode',
  }],
};
const markdownWithMath = new Language(markdownLanguage.data, markdownLanguage.parser.configure([mathSyntax]), [], 'markdown');

// The language parses in the background only up to a little past the view,
// and without requestIdleCallback (WebKitGTK has none) in slices of 100 ms
// half a second apart: after a load or a jump far down, the keys of the next
// seconds each re-parse up to the view and wait behind those slices. This
// parses the text in a short slice after each frame while the editor is in
// sight, so a key finds the tree done and re-parses only around its change,
// and neither the editor's frames nor a load's render wait for the parse.
const PARSE_SLICE = 8;
const PARSE_AHEAD = 2000000;

const parseAhead = ViewPlugin.fromClass(class {
  constructor(view) {
    this.view = view;
    this.timer = 0;
    this.gone = false;
    this.schedule();
  }

  update(u) {
    if (u.docChanged || u.viewportChanged || u.geometryChanged) this.schedule();
  }

  target() {
    const { state, viewport } = this.view;
    return Math.min(state.doc.length, viewport.to + PARSE_AHEAD);
  }

  schedule() {
    if (this.timer || !this.view.inView || syntaxTreeAvailable(this.view.state, this.target())) return;
    this.timer = requestAnimationFrame(() => {
      this.timer = setTimeout(() => this.slice(), 0);
    });
  }

  slice() {
    this.timer = 0;
    const { view } = this;
    if (this.gone || !view.inView) return;
    const shown = syntaxTree(view.state);
    const tree = ensureSyntaxTree(view.state, this.target(), PARSE_SLICE);
    // The view takes the new tree (and its colours) once it is whole, or
    // once it reaches past what the view shows.
    if (tree ? tree !== shown : shown.length < view.viewport.to && syntaxTreeAvailable(view.state, view.viewport.to)) {
      view.dispatch({});
    }
    if (!tree) this.schedule();
  }

  destroy() {
    this.gone = true;
  }
});

// A typed key's own transaction would re-parse the text around it (a few ms,
// most of a key's handling here) and colour the whole view again before its
// line reaches the screen. While the text is parsed to its end, a key's
// transaction instead hands the language the parse state moved past the
// change, unparsed: the view keeps its colours, moved with the text, and the
// re-parse follows in parseAhead's slice after the key's frame. The two
// hooks are CodeMirror's own (the parse state's field, and the effect its
// background parser uses to hand a new one over); without them keys parse
// as before.
const { state: languageField, setState: setLanguageState } = Language;
const deferrable = !!(languageField && setLanguageState);
// A tree of the text's own type and no length stands for "parse pending":
// the highlighter then maps its colours instead of dropping them.
const pending = new WeakSet();

function pendingParse(tr) {
  if (!deferrable || !tr.docChanged || !(tr.isUserEvent('input.type') || tr.isUserEvent('delete'))) return null;
  const field = tr.startState.field(languageField, false);
  const cx = field?.context;
  if (!cx || !(pending.has(field.tree) || (cx.treeLen >= tr.startState.doc.length && field.tree === cx.tree))) return null;
  // The parse state reads only the document of the state it belongs to.
  const next = new field.constructor(cx.changes(tr.changes, { doc: tr.newDoc }));
  next.tree = new field.tree.constructor(field.tree.type, [], [], 0);
  pending.add(next.tree);
  return { effects: setLanguageState.of(next) };
}

/** True while a key's re-parse waits for the frame after it. */
function parsePending(state) {
  return deferrable && pending.has(state.field(languageField, false)?.tree);
}

// Commands that read the tree at the caret bring it up to date first.
function settleParse(view) {
  if (!parsePending(view.state)) return;
  ensureSyntaxTree(view.state, view.viewport.to, 200);
  view.dispatch({});
}

const withTree = (command) => (view) => {
  settleParse(view);
  return command(view);
};

// Markup is deleted as a whole only when just markup and blanks stand
// before the caret: other Backspaces need no tree.
const MARKUP_BEFORE = /^[\s>*+\-\d.)]*$/;
function deleteMarkup(view) {
  const { state } = view;
  const sel = state.selection.main;
  const line = state.doc.lineAt(sel.head);
  if (state.selection.ranges.length === 1 && !MARKUP_BEFORE.test(line.text.slice(0, sel.head - line.from))) return false;
  return withTree(deleteMarkupBackward)(view);
}

// An empty list item or quote line: Enter ends the list there (a nested
// item moves out one level) rather than opening a blank line above it.
const EMPTY_ITEM = /^(\s*)(?:[-*+]|\d+[.)])(?: \[[ xX]\])?\s*$|^\s*>\s*$/;

function endEmptyItem(view) {
  const { state } = view;
  const sel = state.selection.main;
  if (state.selection.ranges.length > 1 || !sel.empty) return false;
  const line = state.doc.lineAt(sel.head);
  const m = EMPTY_ITEM.exec(line.text);
  if (!m || sel.head !== line.to) return false;
  if (m[1]) return indentLess(view);
  view.dispatch({ changes: { from: line.from, to: line.to }, scrollIntoView: true, userEvent: 'delete' });
  return true;
}

// Quiet Markdown colours: structure shows, the text stays the text. One
// font size and weight for every line keeps the line heights equal.
const markdownColours = HighlightStyle.define([
  { tag: t.heading, color: 'var(--accent)', fontWeight: '600' },
  { tag: t.strong, fontWeight: '600' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  // Colour alone: a background on code text would stop at each line's end
  // and leave fenced blocks ragged.
  { tag: t.monospace, color: 'var(--ink-soft)' },
  { tag: [t.link, t.url], color: 'var(--accent)', textDecoration: 'underline', textDecorationColor: 'var(--ink-faint)' },
  { tag: t.quote, color: 'var(--ink-soft)' },
  { tag: [t.processingInstruction, t.contentSeparator, t.meta, t.labelName], color: 'var(--ink-faint)' },
  { tag: t.list, color: 'var(--ink)' },
  { tag: mathTag, color: 'var(--accent)' },
]);

// The Markdown colours of one line of tens of thousands of characters take
// seconds at each change, and a wrapped line is drawn whole: a text with
// such a line is edited without colours, and past the length the preview
// shows as plain text unwrapped too (the view then draws only the part of
// the line in sight; a wrapped 200 KB line held a frame for 100s of ms).
const COLOURED_LINE_MAX = 10000;
const WRAPPED_LINE_MAX = 20000;

function longestLine(text) {
  let most = 0;
  for (let at = 0; at < text.length;) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    if (end - at > most) most = end - at;
    at = end + 1;
  }
  return most;
}

// Focus that comes by Tab or a script's focus() finds no page caret in the
// text; WebKit then puts one at the text's start and scrolls the stage up
// to it (the view keeps its own caret, so the first key scrolls back).
// A page caret at the view's own, set before that, keeps the stage still.
const keepPlaceOnFocus = EditorView.domEventHandlers({
  focus(_event, view) {
    const sel = view.root.getSelection();
    if (!sel || (sel.rangeCount && view.contentDOM.contains(sel.anchorNode))) return false;
    const { node, offset } = view.domAtPos(view.state.selection.main.head);
    sel.collapse(node, offset);
    return false;
  },
});

/** The view an element of the editor belongs to (for tests and benchmarks), or null. */
export function viewOf(node) {
  return node ? EditorView.findFromDOM(node) : null;
}

/** True when the view's text has been parsed to its end (for tests and benchmarks). */
export function parsedWhole(view) {
  return syntaxTreeAvailable(view.state, view.state.doc.length);
}

/**
 * The editor's extensions by name, for a text whose longest line is longest
 * characters: createEditor uses them all, benchmarks add them one by one.
 * onEdit(update) runs after every change of the text by the user,
 * onGeometry() whenever line heights were measured anew.
 */
export function editorParts(longest, { onEdit, onGeometry } = {}) {
  // Ctrl+F belongs to the folder search; find in the document is Ctrl+H (keys.js).
  const searchKeys = searchKeymap.filter((b) => b.key !== 'Mod-f');
  return {
    history: history(),
    drawSelection: drawSelection(),
    wrapping: longest <= WRAPPED_LINE_MAX ? EditorView.lineWrapping : [],
    settings: [EditorState.tabSize.of(2), EditorState.phrases.of(PHRASES)],
    // The language alone: its keymap and embedded HTML languages would add
    // behaviour the editor never had and double the code to load.
    markdown: longest <= COLOURED_LINE_MAX
      ? [markdownWithMath, parseAhead, EditorState.transactionExtender.of(pendingParse)] : [],
    colours: longest <= COLOURED_LINE_MAX ? syntaxHighlighting(markdownColours) : [],
    search: search({ top: true }),
    // Lists go on, and end, the way a writer expects; Tab indents. Escape
    // then Tab still leaves the editor (the view's own tab-focus rule).
    keys: keymap.of([
      { key: 'Enter', run: (v) => endEmptyItem(v) || withTree(insertNewlineContinueMarkup)(v) },
      { key: 'Backspace', run: deleteMarkup },
      { key: 'Tab', run: indentMore, shift: indentLess },
      ...defaultKeymap, ...historyKeymap, ...searchKeys,
    ]),
    look,
    attributes: EditorView.contentAttributes.of({ spellcheck: 'false', 'aria-label': '源文本' }),
    focus: keepPlaceOnFocus,
    listener: EditorView.updateListener.of((u) => {
      if (u.docChanged) onEdit?.(u);
      if (u.geometryChanged || u.heightChanged) onGeometry?.();
    }),
  };
}

/**
 * An editor in parent showing text. onEdit(update) runs after every change
 * of the text by the user, onGeometry() whenever line heights were measured
 * anew. Returns the handle editor.js works through.
 */
export function createEditor(parent, { text, onEdit, onGeometry }) {
  const extensions = (longest) => Object.values(editorParts(longest, { onEdit, onGeometry }));
  const fresh = (doc) => EditorState.create({ doc, extensions: extensions(longestLine(doc)) });
  const view = new EditorView({ state: fresh(text), parent });

  // The text of one document state is built once, however often it is asked for.
  let textDoc = null;
  let textCache = '';

  return {
    view,
    getText() {
      if (view.state.doc !== textDoc) {
        textDoc = view.state.doc;
        textCache = textDoc.toString();
      }
      return textCache;
    },
    /** A new document: new state, so undo never reaches into the previous one. */
    setText(next) {
      view.setState(fresh(next));
    },
    focus: () => view.focus(),
    /** Measures now (layout or visibility changed). */
    measure() {
      view.measure();
    },
    /** Pixel top of the text inside its box, page coordinates. */
    documentTop: () => view.documentTop,
    lineCount: () => view.state.doc.lines,
    /** Top and height, in document pixels, of 0-based line i. */
    lineBox(i) {
      const b = view.lineBlockAt(view.state.doc.line(i + 1).from);
      return { top: b.top, height: b.height };
    },
    /** 0-based line and its box at document height h. */
    lineAtHeight(h) {
      const b = view.lineBlockAtHeight(h);
      return { line: view.state.doc.lineAt(b.from).number - 1, top: b.top, height: b.height };
    },
    contentHeight: () => view.contentHeight,
    /** Inserts text at offset at (null: over the selection) as one undoable step; the caret goes after it. */
    insert(text, at = null) {
      const { from, to } = at === null ? view.state.selection.main : { from: at, to: at };
      view.dispatch({
        changes: { from, to, insert: text },
        selection: { anchor: from + text.length },
        userEvent: 'input.paste',
        scrollIntoView: true,
      });
    },
    /** Replaces ranges [{from, to, insert}] of the text together, as one undo step of its own. */
    replace(changes) {
      view.dispatch({ changes, userEvent: 'input.replace', annotations: isolateHistory.of('full') });
    },
    /** The text offset under a point of the window, or null. */
    posAt: (point) => view.posAtCoords(point),
    /**
     * Selects from..to of 0-based line i (UTF-16 offsets in the line) and
     * brings the line to `margin` pixels below the top of what scrolls it.
     */
    selectInLine(i, from, to, margin) {
      const line = view.state.doc.line(Math.min(Math.max(i + 1, 1), view.state.doc.lines));
      const a = Math.min(line.from + from, line.to);
      const b = Math.min(line.from + to, line.to);
      view.dispatch({
        selection: { anchor: a, head: b },
        effects: EditorView.scrollIntoView(a, { y: 'start', yMargin: margin }),
      });
    },
    /** Opens find and replace, or puts the focus back into its field. */
    openFind: () => openSearchPanel(view),
    closeFind: () => closeSearchPanel(view),
    findOpen: () => searchPanelOpen(view.state),
  };
}
