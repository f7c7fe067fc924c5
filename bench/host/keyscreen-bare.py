#!/usr/bin/env python3
"""Key to screen, seen from the X server, for Vesk's editor beside the floors under it, all in one run:
  gtk_textview, webkit_textarea  the toolkit's and the engine's floors (keyscreen.py's own)
  vesk_edit, vesk_split          Vesk's editor, caret in the middle of the document
  cm_bare                        a CodeMirror view with no extension at all, over the whole page of the
                                 same window, holding the same document: the editor's own floor
  KEYSCREEN_PLAIN=1 adds the engine alone on the typed paragraph, no editor: plain_wrapped (an editable
                                 box as wide as the edit stage's text, wrapping as the editor does),
                                 plain_unwrapped (the same, a row per line), textarea_wrapped (a wrapping text
                                 area of that width with the same lines), textarea_paragraph (one
                                 holding the typed paragraph alone)
  KEYSCREEN_STEPS=1 adds Vesk's editor parts to the bare view one at a time (editorParts in
                                 editor-view.js): cm_wrapping, cm_wrapping_language (the Markdown parser
                                 without colours), cm_wrapping_markdown (with them), ... cm_all (every
                                 part, the bare page box), cm_all_stage (every part in a box laid out as
                                 the source stage lays out the editor)
  "name=css" arguments          add vesk_edit rows with that style injected into the page
  KEYSCREEN_ONLY=a,b,...         only these rows in Vesk's window
  KEYSCREEN_ROUNDS=N             runs the rows in Vesk's window N times, interleaved, and pools the keys
  KEYSCREEN_SHIFT=0              no *_shift_only rows (each takes 2 s a key, all misses when right)
  KEYSCREEN_BASE=path/to/vesk    the same rows for a second build ("base:" rows), the two builds taking
                                 turns in fresh windows, KEYSCREEN_ROUNDS (at least 2) windows each
Each key is timed from the XTest event to the first damage wider than a caret; with
TYPOMETER_RECTS=1 the damage rectangles per key are counted too (most common first).
  python3 bench/host/keyscreen-bare.py KEYSCREEN_DIR build/vesk [doc.md|-] [KEYS] ["name=css" ...]
KEYSCREEN_DIR holds keyscreen.py and its tools (typometer.c, floor_edit.c, textview.c); this script
takes its set-up (tools, document, WebDriver) and measures the rows above. Quote medians and p90
with their ratio to webkit_textarea from one run."""
import collections, json, os, re, subprocess, sys, time, urllib.error

if len(sys.argv) < 3:
    raise SystemExit(__doc__)
KS = os.path.realpath(sys.argv[1])
if os.environ.get("KEYSCREEN_WRAPPED") != "1":
    env = dict(os.environ, KEYSCREEN_WRAPPED="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1100x24", "dbus-run-session", "--",
                            sys.executable, os.path.realpath(__file__), *sys.argv[1:]], env)
RECTS = os.environ.get("TYPOMETER_RECTS") == "1"
VARIANTS = [tuple(a.split("=", 1)) for a in sys.argv[2:] if "=" in a]
# keyscreen.py finds its tools next to itself.
__file__ = os.path.join(KS, "keyscreen.py")
sys.argv = [__file__, *[a for a in sys.argv[2:] if "=" not in a]]
src = open(os.path.join(KS, "keyscreen.py")).read().split("out = {}")[0]
exec(compile(src, "keyscreen.py", "exec"))


def timed(wid, shift=False):
    if wid == "vesk":  # found again each time: under load the window seen at start was seen to go stale
        wid = window("--name", "Vesk")
    xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)
    env = dict(os.environ, TYPOMETER_RECTS="1") if RECTS else os.environ
    for attempt in range(3):
        r = subprocess.run([tools["typometer"], wid, KEYS, "180"] + (["shift"] if shift else []),
                           capture_output=True, text=True, env=env)
        if r.stdout.strip(): break
        # typometer lost its window (seen under load): once more after a pause
        print(f"typometer gave nothing (rc {r.returncode}): {r.stderr.strip()[-200:]}", file=sys.stderr)
        time.sleep(2)
        if not wid.isdigit() or xdo("getwindowname", wid) == []:
            wid = window("--name", "Vesk")
    res = json.loads(r.stdout)
    if RECTS:
        res["rects"] = collections.Counter(re.findall(r"rect (\d+x\d+)", r.stderr)).most_common()
    return res


# Every row types into the same line of the text: the first paragraph line of at least 60 characters
# from the middle on. Picked by what the view shows, it was a different line per window, and a line of
# three wrapped rows costs more per key than one of two.
PICK = """const pick = (doc) => {
  for (let n = Math.floor(doc.lines / 2); n <= doc.lines; n++) {
    const t = doc.line(n).text;
    if (t.length >= 60 && /^[^\\s#`>*+|\\d-]/.test(t) && !t.startsWith('int ')) return doc.line(n);
  }
  return doc.line(Math.floor(doc.lines / 2));
};
// The caret 3 characters into the line, the line in the middle of what scrolls it.
const place = (view) => {
  const at = pick(view.state.doc).from + 3;
  view.dispatch({ selection: { anchor: at }, effects: view.constructor.scrollIntoView(at, { y: 'center' }) });
  view.focus();
  return at;
};"""

CARET = """const done = arguments[arguments.length - 1];
import('./editor-view.js').then(({ viewOf }) => {
  """ + PICK + """
  const at = place(viewOf(document.querySelector('#edit-pane .cm-content')));
  requestAnimationFrame(() => requestAnimationFrame(() => done(String(at))));
}, (e) => done(String(e)));"""

# A view over the whole page with the loaded editor's classes and the named parts of Vesk's editor.
# layout "page": a plain scrolling box; "stage": the box and the editor's holder laid out as the
# source stage and #editor are.
OVERLAY = """const done = arguments[arguments.length - 1];
const [names, layout] = arguments;
import('./editor-view.js').then(({ viewOf, editorParts }) => {
  document.getElementById('bare')?.remove();
  window.benchView?.destroy();
  const ours = viewOf(document.querySelector('#editor .cm-editor'));
  const host = document.createElement('div');
  host.id = 'bare';
  host.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:99;font:13.5px monospace';
  let parent = host;
  if (layout === 'stage') {
    host.style.cssText += ';display:flex;flex-direction:column;align-items:center';
    parent = document.createElement('div');
    parent.style.cssText = 'display:flex;flex-direction:column;flex:1 0 auto;width:100%;min-height:120px;'
      + 'max-width:min(var(--doc-max), 100% - 2 * var(--doc-gap));font-family:var(--font-mono);'
      + 'font-size:calc(13.5px * var(--text-scale));line-height:1.85';
    host.append(parent);
  }
  document.body.append(host);
  const parts = editorParts(1000);
  const extensions = names.map((n) => parts[n]);
  const view = new ours.constructor({ state: ours.state.constructor.create({ doc: ours.state.doc.toString(), extensions }), parent });
  window.benchView = view;
  host.scrollTop = host.scrollHeight / 2;
  """ + PICK + """
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const at = place(view);
    requestAnimationFrame(() => requestAnimationFrame(() => done(String(at))));
  }));
}, (e) => done(String(e)));"""

# The same lines with no editor at all: the engine alone laying out and painting the typed paragraph.
# kind "wrapped": a contenteditable box as wide as the edit stage's text, wrapping as the editor does;
# "unwrapped": the same box with every line one row; "textarea": a wrapping text area of that width.
PLAIN = """const done = arguments[arguments.length - 1];
const [kind] = arguments;
import('./editor-view.js').then(({ viewOf }) => {
  document.getElementById('bare')?.remove();
  const ours = viewOf(document.querySelector('#editor .cm-editor'));
  const cs = getComputedStyle(ours.contentDOM);
  const width = ours.contentDOM.getBoundingClientRect().width;
  """ + PICK + """
  const line = pick(ours.state.doc);
  const lines = [];
  for (let n = Math.max(1, line.number - 100); n <= Math.min(ours.state.doc.lines, line.number + 100); n++) lines.push(ours.state.doc.line(n).text);
  const at = lines.indexOf(line.text);
  const host = document.createElement('div');
  host.id = 'bare';
  host.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:99;display:flex;justify-content:center';
  const font = `font-family:${cs.fontFamily};font-size:${cs.fontSize};line-height:${cs.lineHeight};`;
  const wrap = kind === 'unwrapped' ? 'white-space:pre;' : 'white-space:pre-wrap;overflow-wrap:anywhere;word-break:normal;';
  let box, caret;
  if (kind === 'textarea1') { lines.splice(0, lines.length, line.text); }
  const first = kind === 'textarea1' ? 0 : at;
  if (kind.startsWith('textarea')) {
    box = document.createElement('textarea');
    box.style.cssText = `${font}width:${width}px;height:100%;border:0;outline:0;resize:none;padding:0;${wrap}`;
    box.value = lines.join('\\n');
    host.append(box);
    document.body.append(host);
    const pos = lines.slice(0, first).reduce((a, l) => a + l.length + 1, 0) + 3;
    box.focus({ preventScroll: true });
    box.setSelectionRange(pos, pos);
    box.blur(); box.focus();
  } else {
    box = document.createElement('div');
    box.contentEditable = 'true';
    box.style.cssText = `${font}width:${width}px;outline:0;${wrap}`;
    for (const t of lines) { const d = document.createElement('div'); d.textContent = t || '\\n'; box.append(d); }
    host.append(box);
    document.body.append(host);
    const target = box.children[at];
    host.scrollTop = target.offsetTop - host.clientHeight / 2;
    box.focus({ preventScroll: true });
    const r = document.createRange(); r.setStart(target.firstChild, 3); r.collapse(true);
    getSelection().removeAllRanges(); getSelection().addRange(r);
  }
  requestAnimationFrame(() => requestAnimationFrame(() => done(String(line.from + 3))));
}, (e) => done(String(e)));"""

ALL = ["history", "drawSelection", "wrapping", "settings", "markdown", "colours", "search", "keys", "look", "attributes", "listener"]
ROWS = [("vesk_edit", "page", "edit"), ("vesk_split", "page", "split"), ("cm_bare", [], "page")]
if os.environ.get("KEYSCREEN_STEPS") == "1":
    ROWS += [("cm_wrapping", ["wrapping"], "page"),
             ("cm_wrapping_language", ["wrapping", "markdown"], "page"),
             ("cm_wrapping_markdown", ["wrapping", "markdown", "colours"], "page"),
             ("cm_wrapping_markdown_sel", ["wrapping", "markdown", "colours", "drawSelection"], "page"),
             ("cm_all_but_look", [n for n in ALL if n != "look"], "page"),
             ("cm_all", ALL, "page"),
             ("cm_all_stage", ALL, "stage")]
if os.environ.get("KEYSCREEN_PLAIN") == "1":
    ROWS += [("plain_wrapped", "plain", "wrapped"), ("plain_unwrapped", "plain", "unwrapped"),
             ("textarea_wrapped", "plain", "textarea"), ("textarea_paragraph", "plain", "textarea1")]
ROWS += [(f"vesk_edit+{name}", "page", "edit", css) for name, css in VARIANTS]
if os.environ.get("KEYSCREEN_ONLY"):
    ROWS = [r for r in ROWS if r[0] in os.environ["KEYSCREEN_ONLY"].split(",")]
ROUNDS = int(os.environ.get("KEYSCREEN_ROUNDS", "1"))
SHIFT = os.environ.get("KEYSCREEN_SHIFT") != "0"


def pool(runs):
    s = sorted(x for r in runs for x in r.get("samples", []))
    res = {"n": len(s), "misses": sum(r["misses"] for r in runs)}
    if s:
        res.update(median_ms=s[len(s) // 2], p90_ms=s[len(s) * 9 // 10], max_ms=s[-1])
    if RECTS:
        c = collections.Counter()
        for r in runs:
            c.update(dict(r["rects"]))
        res["rects"] = c.most_common(5)
    return res


out = {}
p = subprocess.Popen([tools["textview"], doc]); w = window("--name", "floor-textview"); time.sleep(1.5)
out["gtk_textview"] = timed(w); p.terminate(); p.wait()
runs = collections.defaultdict(list)


def measure_floor():
    p = subprocess.Popen([tools["floor_edit"]]); w = window("--name", "floor-edit"); time.sleep(2.5)
    runs["webkit_textarea"].append(timed(w))
    if "webkit_textarea_shift_only" not in runs and SHIFT: runs["webkit_textarea_shift_only"].append(timed(w, shift=True))
    p.terminate(); p.wait()


measure_floor()


def measure_app(binary, prefix, rounds, first):
    """Starts Vesk from binary, measures the rows in its window rounds times, closes it."""
    wd = WebDriver(binary, [doc])
    for _ in range(100):
        try:  # the page may still be loading
            if wd.js("return document.querySelector('#current-file')?.textContent === 'doc.md' && !!document.querySelector('#editor[data-ready]')"): break
        except urllib.error.HTTPError:
            pass
        time.sleep(0.3)
    wd.req("POST", f"/session/{wd.sid}/window/rect", {"width": 1400, "height": 950}); time.sleep(0.5)
    w = "vesk"
    for _ in range(20):
        try:
            wd.js("const st = document.createElement('style'); st.textContent = '.cm-cursorLayer { animation: none !important; }'; document.head.append(st);")
            break
        except urllib.error.HTTPError:
            time.sleep(1)
    for rnd, (name, what, how, *css) in ((r, row) for r in range(rounds) for row in ROWS):
        name = prefix + name
        first_here = first and rnd == 0
        if what == "page":
            wd.req("POST", f"/session/{wd.sid}/execute/sync", {"args": [css[0] if css else ""], "script":
                   "document.getElementById('bare')?.remove(); window.benchView?.destroy(); window.benchView = null;"
                   "document.getElementById('bench-style')?.remove(); const st = document.createElement('style');"
                   "st.id = 'bench-style'; st.textContent = arguments[0]; document.head.append(st);"})
            wd.js(f"document.getElementById('mode-{how}-btn').click()"); time.sleep(2)
            wd.js("const p = document.getElementById('edit-pane'); p.scrollTop = p.scrollHeight / 2;"); time.sleep(1)
            print(name, "caret at", wd.req("POST", f"/session/{wd.sid}/execute/async", {"script": CARET, "args": []}),
                  file=sys.stderr)
            time.sleep(0.8)
            runs[name].append(timed(w))
            if how == "edit" and first_here and SHIFT: runs[prefix + "vesk_edit_shift_only"].append(timed(w, shift=True))
        elif what == "plain":
            wd.js("document.getElementById('mode-edit-btn').click()"); time.sleep(1)
            wd.js("window.benchView?.destroy(); window.benchView = null;")
            try:
                print(name, "caret at", wd.req("POST", f"/session/{wd.sid}/execute/async", {"script": PLAIN, "args": [how]}),
                      file=sys.stderr)
            except urllib.error.HTTPError as e:
                raise SystemExit(f"{name}: {e.read()[:400]}")
            time.sleep(1.5)
            runs[name].append(timed(w))
        else:
            wd.js("document.getElementById('mode-edit-btn').click()"); time.sleep(1)
            print(name, "caret at", wd.req("POST", f"/session/{wd.sid}/execute/async", {"script": OVERLAY, "args": [what, how]}),
                  file=sys.stderr)
            time.sleep(1.5)
            runs[name].append(timed(w))
            if name == prefix + "cm_bare" and first_here and SHIFT: runs[prefix + "cm_bare_shift_only"].append(timed(w, shift=True))
    # One window per user, and the typed text would hold the window open behind its unsaved-edits
    # question: the next start would hand its file to this one. So this window ends for good.
    pids = subprocess.run(["pgrep", "-P", str(wd.proc.pid)], capture_output=True, text=True).stdout.split()
    for pid in pids:
        subprocess.run(["kill", pid])
    wd.close()
    for _ in range(100):
        if not any(os.path.exists(f"/proc/{pid}") for pid in pids): break
        time.sleep(0.1)


# KEYSCREEN_BASE=path/to/other/vesk: the same rows for that build too, prefixed "base:"; the builds
# take turns, a fresh window each round (the first one alternating), so that both meet the same load.
BASE = os.environ.get("KEYSCREEN_BASE")
if BASE:
    for rnd in range(max(ROUNDS, 2)):
        apps = [(VESK, ""), (os.path.abspath(BASE), "base:")]
        for binary, prefix in (apps if rnd % 2 else apps[::-1]):
            measure_app(binary, prefix, 1, rnd < 2)
    measure_floor()  # the floor before and after, pooled
else:
    measure_app(VESK, "", ROUNDS, True)
out.update({k: pool(v) for k, v in runs.items()})
out = {"gtk_textview": out["gtk_textview"], **{k: v for k, v in out.items() if k != "gtk_textview"}}
for k, v in out.items():
    line = f"{k:27} median {v.get('median_ms', '-'):>6} p90 {v.get('p90_ms', '-'):>6} max {v.get('max_ms', '-'):>6} n {v['n']} misses {v['misses']}"
    print(line + (f" rects {v['rects']}" if RECTS else ""))
f = out["webkit_textarea"]
names = [p + r[0] for p in ("", "base:") for r in ROWS if p + r[0] in out]
for m in names:
    if f.get("median_ms") and out[m].get("median_ms"):
        print(f"{m} / webkit_textarea: median {out[m]['median_ms'] / f['median_ms']:.2f}x"
              f" p90 {out[m]['p90_ms'] / f['p90_ms']:.2f}x")
b = out.get("cm_bare", {})
for m in [n for n in names if n != "cm_bare"]:
    if b.get("median_ms") and out[m].get("median_ms"):
        print(f"{m} / cm_bare: median {out[m]['median_ms'] / b['median_ms']:.2f}x p90 {out[m]['p90_ms'] / b['p90_ms']:.2f}x")
