#!/usr/bin/env python3
"""Generates the document-service benchmark corpora.

  tree   100,000 entries: folders, .md and other files, some dot folders
         (files are empty; the listing opens none).
  text   20,000 Markdown files of mixed Chinese and English prose, about
         200 MB, a few large ones; "Kubernetes" and "量子纠缠" each appear in
         a few hundred files, at a random line.

Usage: make_corpus.py tree|text OUTDIR   (deterministic: fixed seeds)
"""
import os
import random
import sys

ZH_WORDS = ("我们 今天 文档 笔记 工作台 目录 文件 搜索 结果 编辑 预览 保存 标题 段落 列表 表格 代码 "
            "项目 会议 记录 需求 设计 实现 测试 发布 版本 用户 界面 数据 接口 服务 性能 内存 缓存 "
            "网络 安全 权限 配置 部署 日志 监控 问题 方案 讨论 总结 计划 进度 时间 成本 风险 质量 "
            "学习 阅读 写作 思考 方法 工具 习惯 效率 生活 旅行 城市 天气 早餐 咖啡 音乐 电影 历史").split()
ZH_PUNCT = ["，", "，", "，", "。", "、", "；", "：", "！", "？", "——", "…", "“", "”"]
EN_WORDS = ("the of and to in is that for it as with on be by this are from at or an have not which "
            "file folder search markdown editor preview save document note list table code project "
            "meeting design release version user interface data service performance memory cache "
            "network security config deploy log issue plan progress time cost risk quality reading "
            "writing tool habit life travel city weather coffee music history Linux Windows Python "
            "Rust JavaScript API JSON HTTP Git GitHub Docker SQL README TODO FIXME").split()


def sentence(rng):
    parts = []
    for _ in range(rng.randint(3, 9)):
        if rng.random() < 0.7:
            parts.append("".join(rng.choice(ZH_WORDS) for _ in range(rng.randint(1, 4))))
        else:
            parts.append(" ".join(rng.choice(EN_WORDS) for _ in range(rng.randint(1, 5))))
        parts.append(rng.choice(ZH_PUNCT) if rng.random() < 0.8 else " ")
    s = "".join(parts).rstrip("，、；： ")
    return s + rng.choice(["。", "。", "！", "？", "."])


def document(rng, target_bytes, marker):
    lines = ["# " + sentence(rng)[:30], ""]
    size = 0
    while size < target_bytes:
        kind = rng.random()
        if kind < 0.08:
            block = ["## " + sentence(rng)[:24], ""]
        elif kind < 0.2:
            block = ["- " + sentence(rng) for _ in range(rng.randint(2, 6))] + [""]
        elif kind < 0.25:
            block = ["```python"] + ["    value = compute(%d, 'text')  # %s" % (i, rng.choice(EN_WORDS))
                                    for i in range(rng.randint(2, 8))] + ["```", ""]
        elif kind < 0.28:
            block = ["| 名称 | Value | 说明 |", "|---|---|---|"] + [
                "| %s | %d | %s |" % (rng.choice(ZH_WORDS), rng.randint(1, 999), rng.choice(EN_WORDS))
                for _ in range(rng.randint(2, 5))] + [""]
        else:
            block = ["".join(sentence(rng) for _ in range(rng.randint(2, 6))), ""]
        for line in block:
            lines.append(line)
            size += len(line.encode()) + 1
    if marker:
        at = rng.randint(2, len(lines) - 1)
        lines.insert(at, sentence(rng) + " " + marker + " " + sentence(rng))
    return "\n".join(lines) + "\n"


def make_text(out):
    rng = random.Random(20261215)
    names = "notes docs 日记 projects 工作 archive 学习 reading drafts 2024 2025 misc".split()
    total = 0
    for i in range(20000):
        folder = os.path.join(out, rng.choice(names), rng.choice(names))
        os.makedirs(folder, exist_ok=True)
        r = rng.random()
        if i % 5000 == 17:
            size = 4_000_000            # a few large documents
        elif r < 0.1:
            size = rng.randint(200, 2000)
        else:
            size = int(rng.lognormvariate(9.05, 0.5))
        marker = None
        m = rng.random()
        if m < 0.015:
            marker = "Kubernetes"
        elif m < 0.03:
            marker = "量子纠缠"
        data = document(rng, size, marker).encode()
        total += len(data)
        with open(os.path.join(folder, "第%05d篇-%s.md" % (i, rng.choice(EN_WORDS))), "wb") as f:
            f.write(data)
    print("text corpus: 20000 files, %.1f MB" % (total / 1e6))


def make_tree(out):
    rng = random.Random(42)
    folders = [out]
    os.makedirs(out, exist_ok=True)
    entries = 0
    counts = {"dir": 0, "md": 0, "other": 0, "dot": 0}
    while entries < 100_000:
        parent = rng.choice(folders[-2000:]) if len(folders) > 1 else out
        r = rng.random()
        if r < 0.08:
            dot = rng.random() < 0.1
            name = (".cache%d" if dot else "dir%d") % entries
            path = os.path.join(parent, name)
            os.mkdir(path)
            if not dot:
                folders.append(path)
            counts["dot" if dot else "dir"] += 1
            if dot:  # a dot folder with a few files inside, never listed
                for k in range(5):
                    open(os.path.join(path, "hidden%d.md" % k), "w").close()
                    entries += 1
        elif r < 0.55:
            open(os.path.join(parent, "note%d.%s" % (entries, rng.choice(["md", "md", "MD", "md"]))), "w").close()
            counts["md"] += 1
        else:
            open(os.path.join(parent, "file%d.%s" % (entries, rng.choice(["txt", "png", "markdown", "json"]))), "w").close()
            counts["other"] += 1
        entries += 1
    print("tree corpus: %d entries %s" % (entries, counts))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "text"):
        sys.exit(__doc__)
    (make_tree if sys.argv[1] == "tree" else make_text)(sys.argv[2])
