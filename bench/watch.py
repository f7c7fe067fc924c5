#!/usr/bin/env python3
"""Cost of watching the open folder, through vesk-cmd on the 100,000-entry
tree corpus: start-up of watch_folder beside one list_md_files walk (the walk
the page does anyway), memory added, kernel watches, CPU while idle for a
minute, and the delay from an outside write to the host's event.
Usage: bench/watch.py [BUILD_DIR] [IDLE_SECONDS]   (default build, 60)
"""
import json, os, select, statistics, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else "build"
idle = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
corpus = os.path.join(root, "bench", "corpus", "tree")
if not os.path.isdir(corpus):
    subprocess.run([sys.executable, os.path.join(root, "bench", "make_corpus.py"), "tree", corpus], check=True)

state = tempfile.mkdtemp(prefix="vesk-bench-state-")
proc = subprocess.Popen([os.path.join(root, build, "vesk-cmd")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        env={**os.environ, "XDG_STATE_HOME": state}, bufsize=0)
lines = []


pending = b""


def read_line(timeout):
    global pending
    end = time.monotonic() + timeout
    while b"\n" not in pending:
        left = end - time.monotonic()
        if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
            return None
        pending += os.read(proc.stdout.fileno(), 1 << 20)
    line, pending = pending.split(b"\n", 1)
    return json.loads(line)


def call(cmd, **args):
    proc.stdin.write((json.dumps({"cmd": cmd, "args": args}) + "\n").encode())
    while True:
        msg = read_line(120)
        if "event" not in msg:
            return msg
        lines.append(msg)


def status(key):
    with open(f"/proc/{proc.pid}/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])


def cpu_ticks():
    with open(f"/proc/{proc.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def watches():
    n = 0
    for fd in os.listdir(f"/proc/{proc.pid}/fdinfo"):
        with open(f"/proc/{proc.pid}/fdinfo/{fd}") as f:
            n += sum(1 for line in f if line.startswith("inotify wd:"))
    return n


def timed(cmd, **args):
    t = time.perf_counter()
    out = call(cmd, **args)
    return time.perf_counter() - t, out


dirs = sum(len(d) for _, d, _ in os.walk(corpus)) + 1
entries = sum(len(d) + len(f) for _, d, f in os.walk(corpus))
call("list_md_files", folder=corpus)  # warm the cache
rss0 = status("VmRSS")
walks, starts = [], []
for _ in range(7):
    walks.append(timed("list_md_files", folder=corpus)[0])
    call("watch_folder", folder=None)
    dt, out = timed("watch_folder", folder=corpus)
    assert out == {"ok": True}, out
    starts.append(dt)
rss1 = status("VmRSS")
print(f"corpus: {entries} entries, {dirs} folders")
print(f"watch_folder start: median {statistics.median(starts)*1000:.1f} ms; "
      f"list_md_files walk: median {statistics.median(walks)*1000:.1f} ms; "
      f"ratio watch/walk {statistics.median(starts)/statistics.median(walks):.2f}")
print(f"kernel watches: {watches()}; RSS {rss0} kB -> {rss1} kB (+{rss1-rss0} kB)")

t0 = cpu_ticks()
time.sleep(idle)
ticks = cpu_ticks() - t0
print(f"idle {idle:.0f} s: {ticks} CPU ticks ({ticks * 1000 // os.sysconf('SC_CLK_TCK')} ms), "
      f"{len(lines)} events")

delays = []
target = os.path.join(corpus, sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d))
                                     and not d.startswith("."))[0])
for i in range(9):
    lines.clear()
    p = os.path.join(target, f"bench-new-{i}.md")
    t = time.perf_counter()
    with open(p, "w") as f:
        f.write("x")
    msg = read_line(5)
    delays.append(time.perf_counter() - t)
    assert msg and msg.get("event") == "folder-changed", msg
    os.unlink(p)
    while read_line(1.5):  # the removal's event
        pass
print(f"outside write -> folder-changed: median {statistics.median(delays)*1000:.0f} ms "
      f"(quiet time 150 ms by design)")
proc.stdin.close()
proc.wait()
