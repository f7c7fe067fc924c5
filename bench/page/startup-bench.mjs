// Page start-up in Chromium, two built pages side by side in one run (for
// example the page before and after a change), runs interleaved:
//   node bench/page/startup-bench.mjs <pageDirA> <pageDirB> [runs]
// Per run, from navigation start: DOMContentLoaded, the first landing (the
// welcome sample rendered into the preview) and the load event; the script
// bytes fetched before the load event. Prints medians and B/A ratios. On a
// shared machine the spread is wide: compare ratios of one run only.
import { launchBrowser, servePage } from '../../tests/page/harness.mjs';

const [dirA, dirB, runsArg] = process.argv.slice(2);
if (!dirA || !dirB) throw new Error('usage: startup-bench.mjs <pageDirA> <pageDirB> [runs]');
const runs = Number(runsArg ?? 21);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const n = s.length; return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2; };

const servers = [await servePage(dirA), await servePage(dirB)];
const browser = await launchBrowser();
const results = [[], []];
for (let i = 0; i < runs * 2; ++i) {
  const which = Math.floor(i / 2) % 2 ? 1 - (i % 2) : i % 2; // A B B A …: no side always goes first
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    new MutationObserver((_, obs) => {
      const body = document.getElementById('preview-body');
      if (body && body.childElementCount > 0) {
        window.__landed = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(servers[which].url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.__landed !== undefined);
  results[which].push(await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const scripts = performance.getEntriesByType('resource').filter((r) => r.initiatorType === 'script'
      && r.responseEnd <= nav.loadEventStart);
    return { dcl: nav.domContentLoadedEventEnd, landed: window.__landed, load: nav.loadEventStart,
      scriptKiB: scripts.reduce((s, r) => s + r.decodedBodySize, 0) / 1024 };
  }));
  await context.close();
}
await browser.close();
servers.forEach((s) => s.close());

console.log(`runs: ${runs} each, interleaved A B B A`);
for (const key of ['dcl', 'landed', 'load', 'scriptKiB']) {
  const [a, b] = results.map((r) => median(r.map((x) => x[key])));
  console.log(`${key.padEnd(9)} A ${a.toFixed(1).padStart(8)}  B ${b.toFixed(1).padStart(8)}  B/A ${(b / a).toFixed(3)}`);
}
