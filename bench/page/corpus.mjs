// The benchmarks' generated corpus.

/** About 10,000 lines: headings, wrapping paragraphs (Chinese and Latin), lists, code, tables, quotes. */
export function mixedDoc(lines = 10000) {
  const out = [];
  for (let i = 0; out.length < lines; i++) {
    switch (i % 7) {
      case 0: out.push(`## 第 ${i} 节 Section ${i}`, ''); break;
      case 1: out.push(`${'这是一段会折成好几行的中文正文，夹着 some English words 和数字 12345。'.repeat(4)}${i}`, ''); break;
      case 2: out.push('```js', ...Array.from({ length: 20 }, (_, k) => `const v${k} = compute(${k}, ${i}); // 注释 ${k}`), '```', ''); break;
      case 3: out.push('- 列表一 **粗体**', '- 列表二 `code`', '  - 子项 [链接](https://example.com)', '- 列表三', ''); break;
      case 4: out.push('| 列 | 值 | 说明 |', '| --- | --- | --- |', ...Array.from({ length: 8 }, (_, k) => `| r${k} | ${k * i} | 说明文字 ${k} |`), ''); break;
      case 5: out.push(`> 引用 ${i}：适合放提示。`, '> 第二行', ''); break;
      default: out.push(`Short line ${i} with *emphasis*.`, `Another line ${i}.`, ''); break;
    }
  }
  return out.slice(0, lines).join('\n');
}

/**
 * A very long document: 24,750 lines, 1.15 MB (UTF-8), the same mix as
 * mixedDoc with its Chinese paragraphs half as long again.
 */
export function longDoc(lines = 24750) {
  const out = [];
  const para = '这是一段会折成好几行的中文正文，夹着 some English words 和数字 12345。';
  for (let i = 0; out.length < lines; i++) {
    switch (i % 7) {
      case 0: out.push(`## 第 ${i} 节 Section ${i}`, ''); break;
      case 1: out.push(`${para.repeat(8)}${i}`, ''); break;
      case 2: out.push('```js', ...Array.from({ length: 20 }, (_, k) => `const v${k} = compute(${k}, ${i}); // 注释 ${k}`), '```', ''); break;
      case 3: out.push('- 列表一 **粗体**', '- 列表二 `code`', '  - 子项 [链接](https://example.com)', '- 列表三', ''); break;
      case 4: out.push('| 列 | 值 | 说明 |', '| --- | --- | --- |', ...Array.from({ length: 8 }, (_, k) => `| r${k} | ${k * i} | 说明文字 ${k} |`), ''); break;
      case 5: out.push(`> 引用 ${i}：适合放提示。${para}`, '> 第二行', ''); break;
      default: out.push(`Short line ${i} with *emphasis* and a link to www.example.com/${i}.`, `Another line ${i} of the note, which goes on a little longer.`, ''); break;
    }
  }
  return out.slice(0, lines).join('\n');
}
