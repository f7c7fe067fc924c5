// Start-up and idle memory of the real window, run on demand:
//   dbus-run-session -- xvfb-run -a node bench/host/startup.mjs [runs]
// Start-up: from the process's start (its /proc start time) to the page's
// DOMContentLoaded. Memory: the UI process plus its web processes after 3 s
// idle, as RSS and PSS (PSS shares the common libraries out fairly).
import { readFileSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { sleep, startApp, tempHome } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 7);
const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const bootTime = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)/m)[1]);

const startEpochMs = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (bootTime + Number(fields[19]) / ticks) * 1000;
};
const children = (pid) => readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
  try { return readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid); } catch { return false; }
});
const memKiB = (pid, key) => {
  const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'));
  return m ? Number(m[1]) : 0;
};
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const n = s.length; return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2; };

const startup = [], rss = [], pss = [];
for (let i = 0; i < runs; ++i) {
  const home = tempHome();
  const app = await startApp({ dataHome: home.dir });
  const pid = Number(execFileSync('pgrep', ['-n', '-f', 'build/vesk --automation']).toString());
  const dcl = await app.script(`const n = performance.getEntriesByType('navigation')[0];
    return performance.timeOrigin + n.domContentLoadedEventStart;`);
  startup.push(dcl - startEpochMs(pid));
  await sleep(3000);
  const procs = [pid, ...children(pid)];
  rss.push(procs.reduce((s, p) => s + memKiB(p, 'Rss'), 0) / 1024);
  pss.push(procs.reduce((s, p) => s + memKiB(p, 'Pss'), 0) / 1024);
  await app.close();
  home.remove();
}
const f = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
console.log(`runs: ${runs}, cores: ${execFileSync('nproc').toString().trim()}`);
console.log(`start to DOMContentLoaded (ms): median ${median(startup).toFixed(0)}  [${f(startup)}] (10 ms clock ticks)`);
console.log(`idle RSS, UI + web processes (MiB): median ${median(rss).toFixed(0)}  [${f(rss)}]`);
console.log(`idle PSS, UI + web processes (MiB): median ${median(pss).toFixed(0)}  [${f(pss)}]`);
