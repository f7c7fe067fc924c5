// Start-up with a big folder against a folder of ten files, in the real
// window, measured from outside: from the launch of `vesk DOC` (DOC inside the
// folder, so the folder is listed and shown as the tree) until DOC's picture,
// a block of one colour, is on screen (firstpaint.c polls the X screen), then
// the web process's memory after 4 s idle. The two folders take turns, one
// window at a time; the first round is a warm-up. Run on demand:
//   python3 bench/make_corpus.py tree /tmp/tree-corpus
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1000x24" \
//     node bench/host/bigfolder.mjs /tmp/tree-corpus [rounds] [vesk-binary]
// FLOOR_BENCH names the folder holding firstpaint.c (default ../shared/bench
// beside the repository). The listing's cost on its own (vesk-cmd, with the
// process start) and its answer's size are printed too.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const corpus = process.argv[2];
if (!corpus || !existsSync(corpus)) throw new Error('usage: bigfolder.mjs CORPUS [rounds] [vesk]');
const rounds = Number(process.argv[3] ?? 5);
const vesk = resolve(process.argv[4] ?? join(ROOT, 'build', 'vesk'));
const floorDir = process.env.FLOOR_BENCH
  ?? [join(ROOT, '../shared/bench'), join(ROOT, '../../shared/bench')].find((d) => existsSync(join(d, 'firstpaint.c')));
if (!floorDir) throw new Error('firstpaint.c not found: set FLOOR_BENCH');

const work = mkdtempSync(join(tmpdir(), 'vesk-bigfolder-'));
const firstpaint = join(work, 'firstpaint');
execFileSync('cc', ['-O2', '-o', firstpaint, join(floorDir, 'firstpaint.c'), '-lX11']);

// The start-up document: a heading, some text and a picture of one colour.
const COLOUR = '17c3a5';
const DOC = 'vesk-bench-start.md';
const PIC = 'vesk-bench-start.png';
const text = `# 起始文档\n\n${'一段正文，用来占一点地方。'.repeat(20)}\n\n![块](${PIC})\n`;
const small = join(work, 'small');
mkdirSync(small);
for (let i = 1; i <= 9; i++) writeFileSync(join(small, `note${i}.md`), `# ${i}\n`);
const placed = [];
for (const dir of [small, corpus]) {
  writeFileSync(join(dir, DOC), text);
  execFileSync('convert', ['-size', '320x200', `xc:#${COLOUR}`, join(dir, PIC)]);
  placed.push(join(dir, DOC), join(dir, PIC));
}

const children = () => {
  const kids = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const f = readFileSync(`/proc/${d}/stat`, 'utf8').split(') ');
      const ppid = Number(f[1].split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push({ pid: Number(d), name: f[0].split(' (')[1] });
    } catch { /* gone */ }
  }
  return kids;
};
const memKiB = (pid, key) => {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
};
// The web process(es) under pid, and the whole tree: PSS and RSS in MiB.
function memory(pid) {
  const kids = children();
  const all = [];
  const todo = [{ pid, name: 'vesk' }];
  while (todo.length) {
    const p = todo.pop();
    all.push(p);
    todo.push(...(kids.get(p.pid) ?? []));
  }
  const web = all.filter((p) => /WebKitWebProces/.test(p.name));
  const sum = (ps, key) => ps.reduce((s, p) => s + memKiB(p.pid, key), 0) / 1024;
  return { webPss: sum(web, 'Pss'), webRss: sum(web, 'Rss'), treePss: sum(all, 'Pss') };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n === 0 ? NaN : n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

const folders = { small, big: corpus };
const res = Object.fromEntries(Object.keys(folders).map((k) => [k, { paint: [], webPss: [], webRss: [], treePss: [] }]));
try {
  for (let r = 0; r <= rounds; r++) {
    for (const [name, dir] of Object.entries(folders)) {
      const home = mkdtempSync(join(tmpdir(), 'vesk-bigfolder-home-'));
      const env = { ...process.env, XDG_DATA_HOME: join(home, 'd'), XDG_STATE_HOME: join(home, 's'), XDG_CONFIG_HOME: join(home, 'c') };
      const out = spawnSync(firstpaint, [COLOUR, '300', '60000', '--', vesk, join(dir, DOC)], { env, encoding: 'utf8' }).stdout;
      const kv = Object.fromEntries(out.trim().split(/\s+/).map((x) => x.split('=')));
      const pid = Number(kv.pid);
      await sleep(4000);
      const mem = memory(pid);
      try { process.kill(-pid, 'SIGTERM'); } catch { /* gone */ }
      await sleep(1500);
      try { process.kill(-pid, 'SIGKILL'); } catch { /* gone */ }
      // Until the whole group is gone: a window still on screen would pass
      // for the next start's picture.
      for (let t = 0; t < 100; t++) {
        try { process.kill(-pid, 0); } catch { break; }
        await sleep(100);
      }
      rmSync(home, { recursive: true, force: true });
      if (r === 0) continue;
      res[name].paint.push(Number(kv.paint_ms));
      for (const k of ['webPss', 'webRss', 'treePss']) res[name][k].push(mem[k]);
      console.error(`round ${r} ${name}: paint ${kv.paint_ms} ms, web PSS ${mem.webPss.toFixed(1)} MiB`);
    }
  }

  // The listing alone, through the same dispatcher: time and size of its answer.
  const listing = {};
  for (const [name, dir] of Object.entries(folders)) {
    const times = [];
    let answer = '';
    for (let i = 0; i < 5; i++) {
      const t0 = process.hrtime.bigint();
      answer = spawnSync(join(dirname(vesk), 'vesk-cmd'), [], {
        input: `${JSON.stringify({ cmd: 'list_md_files', args: { folder: dir, withSkipped: true } })}\n`,
        encoding: 'utf8', maxBuffer: 1 << 28,
      }).stdout;
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    listing[name] = { ms: median(times), bytes: Buffer.byteLength(answer), paths: JSON.parse(answer).ok.paths.length };
  }

  const f = (xs, d = 0) => xs.map((x) => x.toFixed(d)).join(' ');
  console.log(`rounds: ${rounds}, cores: ${execFileSync('nproc').toString().trim()}, load: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
  for (const [name, v] of Object.entries(res)) {
    console.log(`${name.padEnd(5)} document on screen ${median(v.paint).toFixed(0)} ms [${f(v.paint)}]  `
      + `web PSS ${median(v.webPss).toFixed(1)} MiB [${f(v.webPss, 1)}]  web RSS ${median(v.webRss).toFixed(1)} MiB  `
      + `all PSS ${median(v.treePss).toFixed(1)} MiB  · listing ${listing[name].paths} paths, `
      + `${(listing[name].bytes / 1024).toFixed(0)} KiB, vesk-cmd ${listing[name].ms.toFixed(0)} ms`);
  }
  const ratio = (k) => (median(res.big[k]) / median(res.small[k])).toFixed(2);
  console.log(`big/small: document on screen ${ratio('paint')}x, web PSS ${ratio('webPss')}x, web RSS ${ratio('webRss')}x`);
} finally {
  for (const p of placed) rmSync(p, { force: true });
  rmSync(work, { recursive: true, force: true });
}
