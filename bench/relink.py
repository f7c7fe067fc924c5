#!/usr/bin/env python3
"""Rename-and-update on the 50,000-document folder.

The folder is make_corpus.py's "tree" corpus (copied into bench/corpus/relink
on first use); LINKED of its documents get a link to one target document.
Each round renames the target through vesk-cmd and back, and times, for each
direction, rename_md_file, find_md_links and update_md_links (the commands
the page sends; in the window the last two run on the host's workers).

Usage: bench/relink.py [BUILD_DIR] [ROUNDS]      (default build, 5)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
LINKED = 300
CMD = os.path.join(HERE, "..", BUILD, "vesk-cmd")
FOLDER = os.path.join(HERE, "corpus", "relink")


class Vesk:
    def __init__(self):
        self.proc = subprocess.Popen([CMD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, cmd, **args):
        start = time.perf_counter()
        self.proc.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        took = time.perf_counter() - start
        if "err" in answer:
            raise SystemExit("%s: %s" % (cmd, answer["err"]))
        return answer["ok"], took


def prepare(vesk):
    if not os.path.isdir(FOLDER):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "tree", FOLDER + ".tmp"], check=True)
        os.rename(FOLDER + ".tmp", FOLDER)
    paths, _ = vesk.call("list_md_files", folder=FOLDER)
    target = next(p for p in paths if p.endswith(".md") and not p.startswith("renamed-"))
    step = max(1, len(paths) // LINKED)
    linked = [p for p in paths[::step] if p != target][:LINKED]
    for p in linked:
        rel = os.path.relpath(target, os.path.dirname(p) or ".")
        with open(os.path.join(FOLDER, p), "w", encoding="utf-8") as f:
            f.write("# %s\n\n见 [目标](%s#小节) 与 `[代码](%s)`。\n" % (os.path.basename(p), rel, rel))
    return paths, target


def main():
    vesk = Vesk()
    paths, target = prepare(vesk)
    renamed = os.path.join(os.path.dirname(target), "renamed-" + os.path.basename(target)).lstrip("/")
    times = {"rename": [], "find": [], "update": []}
    for _ in range(ROUNDS):
        for src, dst in ((target, renamed), (renamed, target)):
            _, t = vesk.call("rename_md_file", folder=FOLDER, **{"from": src, "to": dst})
            times["rename"].append(t)
            found, t = vesk.call("find_md_links", folder=FOLDER, **{"from": src, "to": dst})
            times["find"].append(t)
            docs = [{"path": d["path"], "version": d["version"]} for d in found]
            done, t = vesk.call("update_md_links", folder=FOLDER, documents=docs, **{"from": src, "to": dst})
            times["update"].append(t)
            assert len(done["updated"]) == len(found) == LINKED, (len(found), done["changed"], done["failed"])
    print("folder: %d documents, %d of them link to %s; %d renames" % (len(paths), LINKED, target, 2 * ROUNDS))
    for k, v in times.items():
        print("  %-7s median %.1f ms (min %.1f, max %.1f)" % (k, statistics.median(v) * 1e3, min(v) * 1e3, max(v) * 1e3))
    total = [a + b + c for a, b, c in zip(times["rename"], times["find"], times["update"])]
    print("  total   median %.1f ms" % (statistics.median(total) * 1e3))


if __name__ == "__main__":
    main()
