// Writes the package's copyright file (machine-readable Debian format): Vesk
// itself, then every npm package whose code the page bundle carries, with its
// license text as the package ships it.
// Usage: node tools/copyright.mjs <source folder> <output file>
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [root, out] = process.argv.slice(2);
const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8'));

// A license text as a field's continuation lines.
const indent = (text) => text.replace(/\r\n?/g, '\n').trim().split('\n')
  .map((line) => (line.trim() === '' ? ' .' : ` ${line.replace(/\s+$/, '')}`)).join('\n');

// Licenses whose full text Debian ships in /usr/share/common-licenses: a
// package that carries one of them in full points there instead.
const COMMON = [
  [/TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION/, 'Apache-2.0'],
  [/Mozilla Public License,? Version 2\.0/i, 'MPL-2.0'],
  [/GNU GENERAL PUBLIC LICENSE\s+Version 3/, 'GPL-3'],
  [/GNU GENERAL PUBLIC LICENSE\s+Version 2/, 'GPL-2'],
  [/GNU LESSER GENERAL PUBLIC LICENSE\s+Version 3/, 'LGPL-3'],
  [/GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1/, 'LGPL-2.1'],
];

function shortened(text) {
  const found = COMMON.filter(([re]) => re.test(text)).map(([, name]) => name);
  if (found.length === 0) return text;
  return found.map((name) => `On Debian systems the full text of the ${name} license is in\n/usr/share/common-licenses/${name}.`)
    .join('\n\n');
}

function licenseText(dir) {
  const name = readdirSync(dir).find((f) => /^(licen[cs]e|copying)([-.][\w.-]*)?$/i.test(f));
  return name ? readFileSync(join(dir, name), 'utf8') : null;
}

const stanzas = [`Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vesk
Upstream-Contact: Vesk developers <dev@vesk.dev>

Files: *
Copyright: 2026 Vesk developers
License: proprietary
 All rights reserved.`];

for (const [path, meta] of Object.entries(lock.packages ?? {}).sort(([a], [b]) => a.localeCompare(b))) {
  // Only what ships: the page bundle's dependencies, not the build's tools.
  if (!path || meta.dev || meta.devOptional) continue;
  const name = path.replace(/^.*node_modules\//, '');
  // A few packages ship no license file (their package.json names the
  // license) or name none (their license file says which).
  const file = licenseText(join(root, path));
  const license = meta.license ?? (file && /^\s*(the )?mit license/i.test(file) ? 'MIT' : null);
  if (!license) throw new Error(`${name}: no license named in ${path}`);
  const text = file ? shortened(file) : `The package ships no license file; its package.json names the ${license} license.`;
  stanzas.push(`Files: ${path}/*
Comment: ${name} ${meta.version}, bundled into the program's page
Copyright: the ${name} authors, see the license text
License: ${license}
${indent(text)}`);
}
writeFileSync(out, `${stanzas.join('\n\n')}\n`);
