// Pure rules of pictures put into a document and of a search hit's landing:
// the picture's name and Markdown, dropped files' paths, and where the query
// stands in a line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pictureName, pictureMarkdown, pictureEnding, fileUriPath } from '../../../page/src/pictures.js';
import { matchRanges } from '../../../page/src/landing.js';

test('a picture is named after its document and the moment, with its type\'s ending', () => {
  const when = new Date(2026, 0, 5, 7, 8, 9);
  const cases = [
    ['notes.md', 'png', 'notes-20260105-070809.png'],
    ['sub/深 处/读书笔记.markdown', 'jpg', '读书笔记-20260105-070809.jpg'],
    ['README.MD', 'svg', 'README-20260105-070809.svg'],
    ['a.b.md', 'webp', 'a.b-20260105-070809.webp'],
    ['my notes.md', 'gif', 'my notes-20260105-070809.gif'],
    ['.md', 'png', 'picture-20260105-070809.png'],
  ];
  for (const [doc, ending, name] of cases) assert.equal(pictureName(doc, ending, when), name, doc);
  assert.equal(pictureName('x.md', 'png', new Date(2026, 11, 31, 23, 59, 58)), 'x-20261231-235958.png');
});

test('the ending comes from a picture\'s own name, else from its type', () => {
  const cases = [
    ['image.png', 'image/png', 'png'],
    ['Photo.JPEG', 'image/jpeg', 'jpeg'],
    ['clipboard', 'image/jpeg', 'jpg'],
    ['drawing.svg', '', 'svg'],
    ['anim.avif', 'image/avif', 'avif'],
    ['scan.bmp', 'image/bmp', 'bmp'],
    ['icon.ico', 'image/x-icon', ''],
    ['notes.txt', 'text/plain', ''],
    ['movie.mp4', 'video/mp4', ''],
    ['', 'image/tiff', ''],
  ];
  for (const [name, type, ending] of cases) assert.equal(pictureEnding(name, type), ending, `${name} ${type}`);
});

test('a path with blanks or brackets is written in the pointed form', () => {
  assert.equal(pictureMarkdown('assets/a.png'), '![](assets/a.png)');
  assert.equal(pictureMarkdown('assets/a b.png'), '![](<assets/a b.png>)');
  assert.equal(pictureMarkdown('../图/x(1).png'), '![](<../图/x(1).png>)');
  assert.equal(pictureMarkdown('assets/a<b>.png'), '![](<assets/a\\<b\\>.png>)');
});

test('file addresses of a drop become paths in the platform\'s form', () => {
  assert.equal(fileUriPath('file:///home/u/%E5%9B%BE%20a.png', '/'), '/home/u/图 a.png');
  assert.equal(fileUriPath('file:///C:/Users/u/a%20b.png', '\\'), 'C:\\Users\\u\\a b.png');
  assert.equal(fileUriPath('file://localhost/tmp/a.png', '/'), '/tmp/a.png');
  assert.equal(fileUriPath('https://example.com/a.png', '/'), null);
  assert.equal(fileUriPath('file://server/share/a.png', '/'), null);
  assert.equal(fileUriPath('not a uri', '/'), null);
});

test('the query\'s matches in a line, case-insensitive, left to right', () => {
  assert.deepEqual(matchRanges('Foo bar FOO', 'foo'), [[0, 3], [8, 11]]);
  assert.deepEqual(matchRanges('所有权与借用，所有权', ' 所有权 '), [[0, 3], [7, 10]]);
  assert.deepEqual(matchRanges('aaaa', 'aa'), [[0, 2], [2, 4]]);
  assert.deepEqual(matchRanges('nothing here', 'x'), []);
  assert.deepEqual(matchRanges('anything', '   '), []);
  // A letter that lengthens when lower-cased: matched as written, offsets stay right.
  assert.deepEqual(matchRanges('İstanbul needle', 'needle'), [[9, 15]]);
});
