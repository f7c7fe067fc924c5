// The order of names shown to the user: numbers by value, Arabic digits and
// Chinese numerals alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chineseNumber, compareNames, comparePaths } from '../../../page/src/order.js';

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
  ];
  for (const [given, want] of cases) {
    const cmp = given.some((n) => n.includes('/')) ? comparePaths : compareNames;
    assert.deepEqual([...given].sort(cmp), want);
    assert.deepEqual([...given].reverse().sort(cmp), want);
  }
  assert.notEqual(compareNames('第2章', '第二章'), 0);
  assert.equal(compareNames('第2章', '第2章'), 0);
});
