// Fails when the page's modules import each other in a circle. Reads the
// import graph from esbuild's metafile of the page bundle.
// Usage: node scripts/check-imports.mjs [entry…]
import { build } from 'esbuild';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const entries = process.argv.length > 2 ? process.argv.slice(2) : [join(root, 'page/src/main.js')];

/** Circles of a graph {node: [node…]}, each as a list of nodes, the first repeated at the end. */
export function findCycles(graph) {
  const cycles = [];
  const color = new Map(); // absent white, 1 on the path, 2 done
  const path = [];
  const visit = (n) => {
    color.set(n, 1);
    path.push(n);
    for (const m of graph[n] ?? []) {
      if (color.get(m) === 1) cycles.push([...path.slice(path.indexOf(m)), m]);
      else if (!color.has(m)) visit(m);
    }
    path.pop();
    color.set(n, 2);
  };
  for (const n of Object.keys(graph)) if (!color.has(n)) visit(n);
  return cycles;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const result = await build({
    entryPoints: entries, bundle: true, write: false, metafile: true, format: 'esm',
    outdir: join(root, 'build', 'import-check'), splitting: true, logLevel: 'error',
  });
  const graph = {};
  for (const [file, info] of Object.entries(result.metafile.inputs)) {
    if (file.includes('node_modules/')) continue;
    graph[file] = info.imports.map((i) => i.path).filter((p) => !p.includes('node_modules/'));
  }
  const cycles = findCycles(graph);
  if (cycles.length) {
    for (const c of cycles) console.error(`import circle: ${c.join(' -> ')}`);
    process.exit(1);
  }
  console.log(`page imports: ${Object.keys(graph).length} modules, no circle`);
}
