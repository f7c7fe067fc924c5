// The order of names shown to the user: numbers by value, Arabic digits and
// Chinese numerals alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chineseNumber, compareNames, comparePaths, sortNames, sortPaths } from '../../../page/src/order.js';

test('runs of Chinese numerals have their value', () => {
  const cases = [['一', 1], ['十', 10], ['十二', 12], ['二十', 20], ['二十一', 21], ['一百', 100],
    ['一百零五', 105], ['三百二十', 320], ['两千', 2000], ['一千零一', 1001], ['二〇二四', 2024], ['零', 0]];
  assert.deepEqual(cases.map(([run]) => chineseNumber(run)), cases.map(([, v]) => v));
});

test('names sort by the value of their numbers', () => {
  const cases = [
    // shuffled -> in order
    [['第10章', '第1章', '第2章'], ['第1章', '第2章', '第10章']],
    [['第二章', '第三章', '第十章', '第一章'], ['第一章', '第二章', '第三章', '第十章']],
    [['第十一章', '第九章', '第一百章', '第二十章', '第两百章'], ['第九章', '第十一章', '第二十章', '第一百章', '第两百章']],
    [['v1.10.md', 'v1.9.md', 'v1.2.md'], ['v1.2.md', 'v1.9.md', 'v1.10.md']],
    [['第2节-3.md', '第2节-10.md', '第二节-1.md'], ['第二节-1.md', '第2节-3.md', '第2节-10.md']],
    [['卷二/第十章', '卷二/第三章', '卷十/第一章'], ['卷二/第三章', '卷二/第十章', '卷十/第一章']],
    // names alike in value still have one fixed order
    [['b', 'B', 'a'], ['a', 'b', 'B']],
    // a numeral run first, at the start as after a shared beginning
    [['大海', '百年', '二月', 'a', '3月', '(注)'], ['二月', '百年', '(注)', '3月', '大海', 'a']],
  ];
  for (const [given, want] of cases) {
    const cmp = given.some((n) => n.includes('/')) ? comparePaths : compareNames;
    assert.deepEqual([...given].sort(cmp), want);
    assert.deepEqual([...given].reverse().sort(cmp), want);
  }
  assert.notEqual(compareNames('第2章', '第二章'), 0);
  assert.equal(compareNames('第2章', '第2章'), 0);
});

test('sorting many names at once gives the order of the pairwise comparison', () => {
  // Case, digits with leading zeros, punctuation, Han, Chinese numerals, and
  // characters the keys leave to the collator (accents, a combining mark,
  // full width, a tab).
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const chars = [...'aAbBzZ00123456789 -_.,()[]~!#$%&\'+;=@^`{}章笔记日中文国人大小的是é\u0301Ｋ（）、\t一二十百两〇'];
  const word = () => Array.from({ length: 1 + Math.floor(next() * 8) }, () => chars[Math.floor(next() * chars.length)]).join('');
  for (let round = 0; round < 20; round++) {
    const names = Array.from({ length: 300 }, word);
    assert.deepEqual(sortNames(names), [...names].sort(compareNames));
    const paths = Array.from({ length: 300 }, () => Array.from({ length: 1 + Math.floor(next() * 3) }, () => names[Math.floor(next() * 40)]).join('/'));
    assert.deepEqual(sortPaths(paths), [...paths].sort(comparePaths));
  }
  const chapters = ['卷二/第十章', '卷二/第三章', '卷十/第一章', '第2节-10.md', '第二节-1.md', '第2节-3.md', 'v1.10.md', 'v1.9.md', 'B', 'b'];
  assert.deepEqual(sortPaths(chapters), [...chapters].sort(comparePaths));
  assert.deepEqual(sortNames(chapters), [...chapters].sort(compareNames));
});
