// Links follow a rename, in the real window: renaming a document that three
// others link to offers to mend their links; accepting rewrites them on disk
// and a link to the new name then opens it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { editorText, screenshot, sleep, startApp, tempHome, typeKeys, waitFor } from './harness.mjs';

const FILES = {
  '首页.md': '# 首页\n\n[第一章](notes/第一章.md) · [小节](notes/第一章.md#小节)\n\n`[代码](notes/第一章.md)`\n',
  'notes/第一章.md': '# 第一章\n\n[回首页](../首页.md) · [附录](附录.md)\n\n## 小节\n',
  'notes/附录.md': '# 附录\n\n[见第一章](第一章.md)\n',
  'others/引用.md': '# 引用\n\n[ch1]: <../notes/第一章.md>\n\n参见 [第一章][ch1]。\n',
};

let home, root, docs, shots;
before(() => {
  home = tempHome();
  root = mkdtempSync(join(tmpdir(), 'vesk-e2e-relink-'));
  docs = join(root, 'book');
  shots = process.env.VESK_SHOTS ?? join(root, 'shots');
  mkdirSync(shots, { recursive: true });
  for (const [rel, text] of Object.entries(FILES)) {
    mkdirSync(join(docs, rel, '..'), { recursive: true });
    writeFileSync(join(docs, rel), text);
  }
});
after(() => { home.remove(); rmSync(root, { recursive: true, force: true }); });

describe('links follow a rename', () => {
  let app;
  before(async () => { app = await startApp({ dataHome: home.dir, args: [join(docs, '首页.md')] }); });
  after(async () => { await app?.close(); });

  const currentFile = () => app.script(`return document.getElementById('current-file').textContent`);
  const disk = (rel) => readFileSync(join(docs, rel), 'utf8');
  async function dialog() {
    return waitFor(async () => {
      try {
        const d = app.driver.switchTo().alert();
        await d.getText();
        return d;
      } catch {
        return null;
      }
    }, { what: 'a dialog', timeout: 20000 });
  }

  test('renaming a document updates the links of three others and its own', async () => {
    // The chapter, through the home page's link.
    await app.driver.findElement(By.css('#mode-preview-btn')).click();
    await waitFor(() => app.script(`return !!document.querySelector('#preview-body a')`), { what: 'the preview' });
    await app.driver.findElement(By.xpath(`//div[@id='preview-body']//a[text()='第一章']`)).click();
    await waitFor(async () => (await editorText(app)) === FILES['notes/第一章.md'], { what: 'the chapter' });
    await app.script(`document.activeElement?.blur()`);
    await typeKeys('F2');
    let d = await dialog();
    await d.sendKeys('卷一/第1章');
    await d.accept();
    // The question may come before the name shows, and no script runs while it is open.
    d = await dialog();
    assert.equal(await d.getText(), '更新 4 个文档里的 5 处链接？');
    await d.accept();
    await waitFor(async () => (await currentFile()) === '卷一/第1章.md', { what: 'the new name' });
    await waitFor(() => app.script(`return document.getElementById('st-note')?.textContent`)
      .then((t) => t === '已更新 4 个文档里的 5 处链接'), { what: 'the note' });
    await screenshot(join(shots, 'relinked.png'));

    assert.equal(disk('首页.md'),
      '# 首页\n\n[第一章](卷一/第1章.md) · [小节](卷一/第1章.md#小节)\n\n`[代码](notes/第一章.md)`\n');
    assert.equal(disk('notes/附录.md'), '# 附录\n\n[见第一章](../卷一/第1章.md)\n');
    assert.equal(disk('others/引用.md'), '# 引用\n\n[ch1]: <../卷一/第1章.md>\n\n参见 [第一章][ch1]。\n');
    // The open document, saved before: mended in the editor and saved again.
    const own = '# 第一章\n\n[回首页](../首页.md) · [附录](../notes/附录.md)\n\n## 小节\n';
    await waitFor(() => disk('卷一/第1章.md') === own, { what: 'the renamed document saved' });
    assert.equal(await editorText(app), own);
    assert.equal(await app.script(`return !!document.querySelector('.is-dirty')`), false);

    // The mended links lead to the document under its new name.
    await app.script(`document.querySelector('.tree-file[data-path="首页.md"]').click()`);
    await waitFor(async () => (await currentFile()) === '首页.md', { what: '首页.md' });
    await waitFor(() => app.script(`return !!document.querySelector('#preview-body a')`), { what: 'the preview' });
    await app.driver.findElement(By.xpath(`//div[@id='preview-body']//a[text()='第一章']`)).click();
    await waitFor(async () => (await currentFile()) === '卷一/第1章.md', { what: 'the link to open the chapter' });
    await sleep(300);
    await screenshot(join(shots, 'relinked-followed.png'));
  });
});
