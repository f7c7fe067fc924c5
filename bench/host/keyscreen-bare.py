#!/usr/bin/env python3
"""Key to screen, seen from the X server, for Vesk's editor beside the floors under it, all in one run:
  gtk_textview, webkit_textarea  the toolkit's and the engine's floors (keyscreen.py's own)
  vesk_edit, vesk_split          Vesk's editor, caret in the middle of the document
  cm_bare                        a CodeMirror view with no extension at all, over the whole page of the
                                 same window, holding the same document: the editor's own floor
Each key is timed from the XTest event to the first damage wider than a caret; with
TYPOMETER_RECTS=1 the damage rectangles per key are counted too (most common first).
  python3 bench/host/keyscreen-bare.py KEYSCREEN_DIR build/vesk [doc.md|-] [KEYS]
KEYSCREEN_DIR holds keyscreen.py and its tools (typometer.c, floor_edit.c, textview.c); this script
takes its set-up (tools, document, WebDriver) and measures the rows above. Quote medians and p90
with their ratio to webkit_textarea from one run."""
import collections, json, os, re, subprocess, sys, time

if len(sys.argv) < 3:
    raise SystemExit(__doc__)
KS = os.path.realpath(sys.argv[1])
if os.environ.get("KEYSCREEN_WRAPPED") != "1":
    env = dict(os.environ, KEYSCREEN_WRAPPED="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1100x24", "dbus-run-session", "--",
                            sys.executable, os.path.realpath(__file__), *sys.argv[1:]], env)
RECTS = os.environ.get("TYPOMETER_RECTS") == "1"
# keyscreen.py finds its tools next to itself.
__file__ = os.path.join(KS, "keyscreen.py")
sys.argv = [__file__, *sys.argv[2:]]
src = open(os.path.join(KS, "keyscreen.py")).read().split("out = {}")[0]
exec(compile(src, "keyscreen.py", "exec"))


def timed(wid, shift=False):
    xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)
    env = dict(os.environ, TYPOMETER_RECTS="1") if RECTS else os.environ
    r = subprocess.run([tools["typometer"], wid, KEYS, "180"] + (["shift"] if shift else []),
                       capture_output=True, text=True, env=env)
    res = json.loads(r.stdout)
    if RECTS:
        res["rects"] = collections.Counter(re.findall(r"rect (\d+x\d+)", r.stderr)).most_common(3)
    return res


CARET = """const pane = document.getElementById('edit-pane').getBoundingClientRect();
const l = [...document.querySelectorAll('#edit-pane .cm-line')].find(l => { const r = l.getBoundingClientRect();
  return r.top > pane.top + pane.height / 3 && r.bottom < pane.bottom - 40 && l.textContent.length > 10; });
document.querySelector('#edit-pane .cm-content').focus();
const t = document.createTreeWalker(l, NodeFilter.SHOW_TEXT).nextNode();
const r = document.createRange(); r.setStart(t, Math.min(3, t.length)); r.collapse(true);
getSelection().removeAllRanges(); getSelection().addRange(r);"""

# The bare view: the classes of the loaded editor, no extension, over the whole page.
BARE = """const done = arguments[arguments.length - 1];
import('./editor-view.js').then(({ viewOf }) => {
  const ours = viewOf(document.querySelector('#editor .cm-editor'));
  const host = document.createElement('div');
  host.id = 'bare';
  host.style.cssText = 'position:fixed;inset:0;overflow:auto;background:#fff;z-index:99;font:13.5px monospace';
  document.body.append(host);
  const view = new ours.constructor({ state: ours.state.constructor.create({ doc: ours.state.doc.toString() }), parent: host });
  host.scrollTop = host.scrollHeight / 2;
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const box = host.getBoundingClientRect();
    const pos = view.posAtCoords({ x: box.left + 60, y: box.top + box.height / 2 });
    view.focus();
    view.dispatch({ selection: { anchor: pos } });
    done(String(pos));
  }));
}, (e) => done(String(e)));"""

out = {}
p = subprocess.Popen([tools["textview"], doc]); w = window("--name", "floor-textview"); time.sleep(1.5)
out["gtk_textview"] = timed(w); p.terminate(); p.wait()
p = subprocess.Popen([tools["floor_edit"]]); w = window("--name", "floor-edit"); time.sleep(2.5)
out["webkit_textarea"] = timed(w); out["webkit_textarea_shift_only"] = timed(w, shift=True); p.terminate(); p.wait()
wd = WebDriver(VESK, [doc])
for _ in range(100):
    if wd.js("return document.querySelector('#current-file')?.textContent === 'doc.md' && !!document.querySelector('#editor[data-ready]')"): break
    time.sleep(0.3)
wd.req("POST", f"/session/{wd.sid}/window/rect", {"width": 1400, "height": 950}); time.sleep(0.5)
w = window("--name", "Vesk")
wd.js("const st = document.createElement('style'); st.textContent = '.cm-cursorLayer { animation: none !important; }'; document.head.append(st);")
for mode in ("edit", "split"):
    wd.js(f"document.getElementById('mode-{mode}-btn').click()"); time.sleep(2)
    wd.js("const p = document.getElementById('edit-pane'); p.scrollTop = p.scrollHeight / 2;"); time.sleep(1)
    wd.js(CARET); time.sleep(0.8)
    out[f"vesk_{mode}"] = timed(w)
    if mode == "edit": out["vesk_edit_shift_only"] = timed(w, shift=True)
wd.js("document.getElementById('mode-edit-btn').click()"); time.sleep(1)
wd.req("POST", f"/session/{wd.sid}/execute/async", {"script": BARE, "args": []}); time.sleep(1.5)
out["cm_bare"] = timed(w)
out["cm_bare_shift_only"] = timed(w, shift=True)
wd.close()
for k, v in out.items():
    line = f"{k:27} median {v.get('median_ms', '-'):>6} p90 {v.get('p90_ms', '-'):>6} max {v.get('max_ms', '-'):>6} n {v['n']} misses {v['misses']}"
    print(line + (f" rects {v['rects']}" if RECTS else ""))
f = out["webkit_textarea"]
for m in ("vesk_edit", "vesk_split", "cm_bare"):
    if f.get("median_ms") and out[m].get("median_ms"):
        print(f"{m} / webkit_textarea: median {out[m]['median_ms'] / f['median_ms']:.2f}x"
              f" p90 {out[m]['p90_ms'] / f['p90_ms']:.2f}x")
b = out["cm_bare"]
for m in ("vesk_edit", "vesk_split"):
    if b.get("median_ms") and out[m].get("median_ms"):
        print(f"{m} / cm_bare: median {out[m]['median_ms'] / b['median_ms']:.2f}x p90 {out[m]['p90_ms'] / b['p90_ms']:.2f}x")
