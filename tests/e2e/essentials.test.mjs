// Making, renaming and trashing documents, pictures of the folder, links
// between documents and to headings, and highlighted code, in the real window.
// Screenshots go to $VESK_SHOTS (default: a temporary folder) for a look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { editorEdit, editorText, screenshot, sleep, startApp, tempHome, typeKeys, waitFor } from './harness.mjs';

const filler = Array.from({ length: 60 }, (_, i) => `段落 ${i + 1}：为了让标题不在第一屏。`).join('\n\n');
const GUIDE = `# 指南

[所有权](ch1/ownership.md) · [跳到作用域](#变量作用域) · [第二部分](ch1/ownership.md#part-two) · [外面](../outside.md) · [文本](notes.txt)

${filler}

## 变量作用域

作用域就是这里。

${filler}
`;
const OWNERSHIP = `# Ownership

![pic](img/dot.png) ![out](../../outside.png)

${filler}

## Part Two

\`\`\`rust
// 所有权转移
fn main() {
    let s = String::from("hello");
    let n: i32 = 42;
    println!("{} {}", s, n);
}
\`\`\`

${filler}
`;

let home, root, docs, shots;
before(() => {
  home = tempHome();
  root = mkdtempSync(join(tmpdir(), 'vesk-e2e-ess-'));
  docs = join(root, 'book');
  shots = process.env.VESK_SHOTS ?? join(root, 'shots');
  mkdirSync(join(docs, 'ch1/img'), { recursive: true });
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(docs, 'guide.md'), GUIDE);
  writeFileSync(join(docs, 'ch1/ownership.md'), OWNERSHIP);
  writeFileSync(join(docs, 'scratch.md'), '# 草稿纸\n');
  writeFileSync(join(docs, 'notes.txt'), 'not a document');
  execFileSync('convert', ['-size', '40x30', 'xc:#c03020', join(docs, 'ch1/img/dot.png')]);
  execFileSync('convert', ['-size', '50x50', 'xc:#2030c0', join(root, 'outside.png')]);
  writeFileSync(join(root, 'outside.md'), '# outside');
});
after(() => { home.remove(); rmSync(root, { recursive: true, force: true }); });

describe('workbench essentials', () => {
  let app;
  before(async () => { app = await startApp({ dataHome: home.dir, args: [join(docs, 'guide.md')] }); });
  after(async () => { await app?.close(); });

  const editorValue = () => editorText(app);
  const currentFile = () => app.script(`return document.getElementById('current-file').textContent`);
  const previewTop = () => app.script(`return document.getElementById('preview-pane').scrollTop`);
  // Clicks from a timer, so that a dialog it opens does not hold up the script call.
  const clickLater = (selector) => app.script(`setTimeout(() => document.querySelector(arguments[0]).click(), 0)`, selector);
  const link = (text) => `//div[@id='preview-body']//a[text()='${text}']`;
  async function dialog() {
    return waitFor(async () => {
      try {
        const d = app.driver.switchTo().alert();
        await d.getText();
        return d;
      } catch {
        return null;
      }
    }, { what: 'a dialog' });
  }
  // A real right click on a tree row. A listing that comes late (the folder
  // watch reports the last save) may redraw the tree between finding the row
  // and clicking it: then the row is found again.
  async function contextClickRow(path) {
    for (let attempt = 1; ; attempt++) {
      try {
        const row = await app.driver.findElement(By.css(`.tree-file[data-path="${path}"]`));
        await app.driver.actions().contextClick(row).perform();
        return;
      } catch (e) {
        if (e.name !== 'StaleElementReferenceError' || attempt === 5) throw e;
        await sleep(100);
      }
    }
  }
  async function openFromTree(path) {
    await app.script(`document.querySelector('.tree-file[data-path="' + arguments[0] + '"]').click()`, path);
    await waitFor(async () => (await currentFile()) === path, { what: `${path} to open` });
  }
  // Keys for the page itself, not the editor.
  async function pageKeys(...keys) {
    await app.script(`document.activeElement?.blur()`);
    await typeKeys(...keys);
  }

  test('links: to a heading, to another document, to a heading of another document; others are inert', async () => {
    await waitFor(async () => (await editorValue()) === GUIDE, { what: 'guide.md' });
    const heading = await app.script(`const h = document.querySelector('#preview-body h2');
      return h && { id: h.id, text: h.textContent };`);
    assert.deepEqual(heading, { id: 'doc-变量作用域', text: '变量作用域' });

    await app.driver.findElement(By.xpath(link('跳到作用域'))).click();
    await waitFor(async () => (await previewTop()) > 200, { what: 'the preview to scroll' });
    const offset = await app.script(`return document.querySelector('#preview-body h2').getBoundingClientRect().top -
      document.getElementById('preview-pane').getBoundingClientRect().top`);
    assert.ok(offset >= 0 && offset < 40, `heading ${offset}px below the stage's top`);

    for (const inert of ['外面', '文本']) {
      await app.driver.findElement(By.xpath(link(inert))).click();
      await sleep(300);
      assert.equal(await currentFile(), 'guide.md');
      assert.match(await app.script(`return location.href`), /^vesk:\/\/app\//);
    }

    await app.driver.findElement(By.xpath(link('所有权'))).click();
    await waitFor(async () => (await editorValue()) === OWNERSHIP, { what: 'ownership.md' });
    assert.equal(await previewTop(), 0);

    await openFromTree('guide.md');
    await app.driver.findElement(By.xpath(link('第二部分'))).click();
    await waitFor(async () => (await editorValue()) === OWNERSHIP, { what: 'ownership.md again' });
    await waitFor(async () => (await previewTop()) > 200, { what: 'Part Two in view' });
    assert.equal(await app.script(`return document.getElementById('doc-part-two') !== null`), true);
  });

  test('a relative picture of a subfolder document shows; one outside the folder is refused', async () => {
    const sizes = await waitFor(() => app.script(`const [pic, out] = ['pic', 'out'].map((a) =>
        document.querySelector('#preview-body img[alt="' + a + '"]'));
      return pic.complete && out.complete && pic.naturalWidth > 0 && { pic: pic.naturalWidth, out: out.naturalWidth,
        picSrc: pic.getAttribute('src'), outSrc: out.getAttribute('src') };`), { what: 'the pictures to load' });
    assert.equal(sizes.pic, 40);
    assert.equal(sizes.out, 0);
    const status = await app.asyncScript(`const done = arguments[arguments.length - 1];
      Promise.all([arguments[0], arguments[1]].map((u) => fetch(u).then((r) => r.status))).then(done);`,
    sizes.picSrc, sizes.outSrc);
    assert.deepEqual(status, [200, 404]);
    // Nor does the route answer a non-picture of the folder, or the page document.
    const other = await app.asyncScript(`const done = arguments[arguments.length - 1];
      const base = arguments[0].slice(0, arguments[0].lastIndexOf('/') + 1);
      Promise.all(['guide.md', 'notes.txt'].map((n) => fetch(base + n).then((r) => r.status))).then(done);`,
    sizes.picSrc);
    assert.deepEqual(other, [404, 404]);
  });

  test('code is highlighted from the skin tokens, in two skins', async () => {
    await app.script(`document.getElementById('doc-part-two').scrollIntoView()`);
    const colours = {};
    for (const skin of ['paper', 'night']) {
      colours[skin] = await waitFor(() => app.script(`
        document.querySelector('#settings-btn').click();
        document.querySelector('.swatch[data-theme="' + arguments[0] + '"]').click();
        document.querySelector('#settings-btn').click();
        const c = (sel) => { const e = document.querySelector('#preview-body pre ' + sel); return e && getComputedStyle(e).color; };
        return document.querySelector('.hl-keyword') && { keyword: c('.hl-keyword'), string: c('.hl-string'),
          comment: c('.hl-comment'), number: c('.hl-number'), plain: c('code') };`, skin), { what: `${skin} code` });
      await sleep(400);
      await screenshot(join(shots, `code-${skin}.png`));
    }
    for (const skin of ['paper', 'night']) {
      const { keyword, string, comment, plain } = colours[skin];
      assert.equal(new Set([keyword, string, comment, plain]).size, 4, `${skin}: ${JSON.stringify(colours[skin])}`);
    }
    assert.notEqual(colours.paper.keyword, colours.night.keyword);
    await app.script(`document.querySelector('#settings-btn').click();
      document.querySelector('.swatch[data-theme="paper"]').click(); document.querySelector('#settings-btn').click();`);
  });

  test('"新建文档" creates the document next to the open one; it appears in the tree and opens', async () => {
    await clickLater('#tree-new-btn');
    let d = await dialog();
    assert.match(await d.getText(), /新建文档/);
    await d.sendKeys('ch1/草稿');
    await d.accept();
    await waitFor(async () => (await currentFile()) === 'ch1/草稿.md', { what: 'the new document to open' });
    assert.equal(readFileSync(join(docs, 'ch1/草稿.md'), 'utf8'), '');
    assert.equal(await app.script(`return document.querySelector('.tree-file.active').dataset.path`), 'ch1/草稿.md');

    // The open menu offers it too; a name that is taken is refused and nothing changes.
    await app.script(`document.querySelector('#open-btn').click()`);
    await clickLater('#new-doc-btn');
    d = await dialog();
    await d.sendKeys('guide');
    await d.accept();
    d = await dialog();
    assert.equal(await d.getText(), '新建失败：文件已存在：guide.md');
    await d.accept();
    assert.equal(readFileSync(join(docs, 'guide.md'), 'utf8'), GUIDE);
    assert.equal(await currentFile(), 'ch1/草稿.md');
    await sleep(500);
    await screenshot(join(shots, 'created.png'));
  });

  test('rename (F2) keeps the open document, its edits, the tree, recent list and stored last document', async () => {
    await app.driver.findElement(By.css('#mode-split-btn')).click();
    await waitFor(() => editorEdit(app, '写了一半'), { what: 'the editor' });
    await waitFor(() => app.script(`return !!document.querySelector('.is-dirty')`), { what: 'dirty' });
    await pageKeys('F2');
    const d = await dialog();
    await d.sendKeys('ch2/定稿');
    await d.accept();
    await waitFor(async () => (await currentFile()) === 'ch2/定稿.md', { what: 'the new name' });
    assert.equal(existsSync(join(docs, 'ch1/草稿.md')), false);
    assert.equal(existsSync(join(docs, 'ch2/定稿.md')), true);
    assert.equal(await editorValue(), '写了一半');
    const after = await app.script(`return {
      active: [...document.querySelectorAll('.tree-file.active')].map((r) => r.dataset.path),
      recent: document.querySelector('#recent-list .item').textContent,
      last: JSON.parse(localStorage.getItem('vesk-last-file')).path,
      dirty: !!document.querySelector('.is-dirty') }`);
    assert.deepEqual(after, { active: ['ch2/定稿.md'], recent: 'ch2/定稿.md', last: 'ch2/定稿.md', dirty: true });
    await typeKeys('ctrl+s');
    await waitFor(() => readFileSync(join(docs, 'ch2/定稿.md'), 'utf8') === '写了一半', { what: 'saved under the new name' });
  });

  test('trash: a saved document goes at once; unsaved edits ask first and a refusal keeps everything', async () => {
    const trashed = join(home.dir, 'Trash/files');
    // Saved: the row's menu, one question naming the file.
    await contextClickRow('ch2/定稿.md');
    await waitFor(() => app.script(`return !document.getElementById('row-menu').hidden`), { what: 'the row menu' });
    await screenshot(join(shots, 'row-menu.png'));
    await app.script(`setTimeout(() => document.querySelectorAll('#row-menu .menu-item')[1].click(), 0)`);
    let d = await dialog();
    assert.equal(await d.getText(), '把“ch2\\定稿.md”移到回收站吗？');
    await d.accept();
    await waitFor(async () => (await currentFile()) === '未打开文档', { what: 'the document to close' });
    assert.equal(existsSync(join(docs, 'ch2/定稿.md')), false);
    assert.equal(readFileSync(join(trashed, '定稿.md'), 'utf8'), '写了一半');
    assert.equal(await editorValue(), '');
    assert.equal(await app.script(`return document.querySelector('.tree-file[data-path="ch2/定稿.md"]')`), null);
    assert.equal(await app.script(`return localStorage.getItem('vesk-last-file')`), null);

    // Unsaved: Delete asks to trash, then to drop the edits.
    await openFromTree('scratch.md');
    // A real click first: after the dialogs the window takes typing again.
    await app.driver.findElement(By.css('#editor .cm-content')).click();
    await typeKeys('x', 'y');
    await waitFor(() => app.script(`return !!document.querySelector('.is-dirty')`), { what: 'dirty' });
    await pageKeys('Delete');
    d = await dialog();
    assert.equal(await d.getText(), '把“scratch.md”移到回收站吗？');
    await d.accept();
    d = await dialog();
    assert.match(await d.getText(), /未保存的修改/);
    await d.dismiss();
    await sleep(300);
    assert.equal(existsSync(join(docs, 'scratch.md')), true);
    assert.equal(await currentFile(), 'scratch.md');
    assert.match(await editorValue(), /xy/);

    await pageKeys('Delete');
    await (await dialog()).accept();
    await (await dialog()).accept();
    await waitFor(async () => (await currentFile()) === '未打开文档', { what: 'scratch.md to close' });
    assert.equal(readFileSync(join(trashed, 'scratch.md'), 'utf8'), '# 草稿纸\n');
    assert.equal(await app.script(`return !!document.querySelector('.is-dirty')`), false);
    await sleep(500);
    await screenshot(join(shots, 'trashed.png'));
  });
});
