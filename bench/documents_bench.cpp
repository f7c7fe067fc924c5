// In-process timings of the document service on the generated corpora
// (bench/make_corpus.py), and of the search's line matching against the
// plain approach of lower-casing every line. Corpus folders come from
// VESK_BENCH_TREE and VESK_BENCH_TEXT (default bench/corpus/{tree,text}).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "documents/search.hpp"
#include "documents/text.hpp"
#include "documents/walk.hpp"
#include "platform/platform.hpp"

namespace {

std::string corpus(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v ? v : std::string(VESK_SOURCE_DIR "/bench/corpus/") + fallback;
}

void BM_ListTree(benchmark::State& state) {
  const std::string root = corpus("VESK_BENCH_TREE", "tree");
  std::size_t n = 0;
  for (auto _ : state) {
    auto r = vesk::documents::listMarkdownFiles(root);
    if (!r)
      state.SkipWithError(r.detail().c_str());
    else
      n = r->size();
  }
  state.counters["files"] = static_cast<double>(n);
}
BENCHMARK(BM_ListTree)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state, const char* query) {
  const std::string root = corpus("VESK_BENCH_TEXT", "text");
  std::size_t n = 0;
  for (auto _ : state) {
    auto r = vesk::documents::searchMarkdownFiles(root, query);
    if (!r)
      state.SkipWithError(r.detail().c_str());
    else
      n = r->size();
  }
  state.counters["hits"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(BM_Search, none_ascii, "xylophone")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, none_cjk, "鲸落星河")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, few_ascii_k, "Kubernetes")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, few_cjk, "量子纠缠")->Unit(benchmark::kMillisecond);

// The parts of a search: the walk, and reading every file.
void BM_WalkText(benchmark::State& state) {
  const std::string root = corpus("VESK_BENCH_TEXT", "text");
  for (auto _ : state) benchmark::DoNotOptimize(vesk::documents::walkMarkdown(root));
}
BENCHMARK(BM_WalkText)->Unit(benchmark::kMillisecond);

void BM_ReadAllText(benchmark::State& state) {
  const std::string root = corpus("VESK_BENCH_TEXT", "text");
  auto files = vesk::documents::walkMarkdown(root);
  std::size_t bytes = 0;
  vesk::platform::ReadBuffer buf;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& f : files->files) {
      if (buf.load((root + "/" + f.path).c_str())) bytes += buf.view().size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_ReadAllText)->Unit(benchmark::kMillisecond);

// Matching alone, on 4 MB of mixed text held in memory.
std::string mixedText() {
  static const std::string text = [] {
    const char* words[] = {"我们", "文档", "笔记",   "搜索", "结果", "，", "。", "“",    "”",   "Linux",
                           "the",  "file", "README", "JSON", "note", " ",  " ",  "数据", "接口"};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < (4u << 20)) {
      for (int i = 0; i < 40; ++i) s += words[rng() % std::size(words)];
      s += '\n';
    }
    return s;
  }();
  return text;
}

void BM_MatchFast(benchmark::State& state, const char* query) {
  const std::string text = mixedText();
  const vesk::documents::Needle needle(query);
  for (auto _ : state) benchmark::DoNotOptimize(needle.firstLineIn(text));
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK_CAPTURE(BM_MatchFast, ascii, "xylophone")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchFast, ascii_k, "kubernetes")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchFast, cjk, "鲸落星河")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchFast, greek, "σοφία")->Unit(benchmark::kMillisecond);

// The plain approach: every line through ICU's full lower-casing.
void BM_MatchLowerEveryLine(benchmark::State& state, const char* query) {
  const std::string text = mixedText();
  const std::string needle = vesk::text::lowerFull(query);
  for (auto _ : state) {
    std::size_t pos = 0;
    bool found = false;
    while (!found && pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      found = vesk::text::lowerFull(std::string_view(text).substr(pos, end - pos)).find(needle) != std::string::npos;
      pos = end + 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK_CAPTURE(BM_MatchLowerEveryLine, ascii, "xylophone")->Unit(benchmark::kMillisecond);

void BM_ValidateUtf8(benchmark::State& state) {
  const std::string text = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(vesk::text::isValidUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ValidateUtf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
