// Builds the served page into one folder: the document, three stylesheets,
// the bundled page script, the editor's view and the renderer. Usage: node scripts/build-page.mjs [outDir]
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'build', 'page'));
mkdirSync(join(out, 'vendor'), { recursive: true });

// The version the page shows is the project's, from CMakeLists.txt.
const version = readFileSync(join(root, 'CMakeLists.txt'), 'utf8').match(/^project\(vesk VERSION ([0-9.]+)/m)?.[1];
if (!version) throw new Error('no project version in CMakeLists.txt');
writeFileSync(join(out, 'index.html'),
  readFileSync(join(root, 'page', 'index.html'), 'utf8').replaceAll('@VESK_VERSION@', version));
for (const name of ['tokens.css', 'components.css', 'styles.css']) {
  copyFileSync(join(root, 'page', name), join(out, name));
}

// The renderer is served as its own classic script, straight from the pinned package.
const mdPkg = JSON.parse(readFileSync(join(root, 'node_modules/markdown-it/package.json'), 'utf8'));
if (mdPkg.version !== '14.1.0') throw new Error(`markdown-it ${mdPkg.version} installed, 14.1.0 expected`);
copyFileSync(join(root, 'node_modules/markdown-it/dist/markdown-it.min.js'),
  join(out, 'vendor', 'markdown-it.min.js'));

const common = {
  bundle: true,
  format: 'esm',
  target: ['chrome110', 'safari16'],
  charset: 'utf8',
  legalComments: 'none',
  logLevel: 'warning',
};
// The page script, and the editor's view as a second file that the page
// script loads after its first paint (it imports no page module).
await build({
  ...common,
  entryPoints: [join(root, 'page/src/main.js')],
  outfile: join(out, 'main.js'),
  external: ['./editor-view.js'],
});
await build({
  ...common,
  entryPoints: [join(root, 'page/src/editor-view.js')],
  outfile: join(out, 'editor-view.js'),
  minify: true,
});
// Code highlighting is its own module, fetched only when a document needs it.
await build({
  entryPoints: [join(root, 'page/src/code-highlight.js')],
  outfile: join(out, 'code-highlight.js'),
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['chrome110', 'safari16'],
  charset: 'utf8',
  legalComments: 'none',
  logLevel: 'warning',
});
// The chunks of the Markdown extensions, math and diagrams, each fetched
// only when a document needs it.
copyFileSync(join(root, 'page', 'extensions.css'), join(out, 'extensions.css'));
// The print style sheet, fetched before the first print or PDF.
copyFileSync(join(root, 'page', 'print.css'), join(out, 'print.css'));
for (const name of ['md-extensions.js', 'math.js', 'diagrams.js']) {
  await build({ ...common, entryPoints: [join(root, 'page/src', name)], outfile: join(out, name), minify: true });
}
// KaTeX's style sheet and fonts, served from the page's own origin; the
// engines here all read WOFF2, so the older formats are left out.
const katexDist = join(root, 'node_modules/katex/dist');
mkdirSync(join(out, 'katex', 'fonts'), { recursive: true });
writeFileSync(join(out, 'katex', 'katex.css'), readFileSync(join(katexDist, 'katex.min.css'), 'utf8')
  .replace(/,url\(fonts\/[^)]+\.(?:woff|ttf)\) format\("(?:woff|truetype)"\)/g, ''));
for (const font of readdirSync(join(katexDist, 'fonts')).filter((f) => f.endsWith('.woff2'))) {
  copyFileSync(join(katexDist, 'fonts', font), join(out, 'katex', 'fonts', font));
}
writeFileSync(join(out, '.stamp'), new Date().toISOString());
