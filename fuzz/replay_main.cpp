// Replays inputs through the channel fuzzer's entry point with its checks,
// for builds without libFuzzer: the files of the folders given, then a few
// inputs too large to keep as files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void feed(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& e : fs::directory_iterator(argv[i])) {
      std::ifstream in(e.path(), std::ios::binary);
      feed({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
      ++count;
    }
  }
  const std::string deep(200000, '[');
  feed(R"({"cmd":"set_dirty","args":{"dirty":)" + deep + std::string(200000, ']') + "}}");
  feed(R"({"cmd":"list_md_files","args":)" + std::string(200000, '{'));  // unterminated
  const std::string huge(2 << 20, 'x');
  feed(R"({"cmd":"search_md_files","args":{"folder":"x","query":")" + huge + "\"}}");
  feed(R"({"cmd":"write_md_file","args":{"folder":"x","path":"a.md","content":")" + huge + "\"}}");
  // Raw bytes: write_md_file with invalid UTF-8 everywhere. The NUL is part of
  // the input, so the prefix is built with its length.
  const std::string raw(
      "\x03\x00"
      "a.md\xff\xfe",
      8);
  feed(raw + huge);
  std::printf("replayed %zu inputs and 5 large ones\n", count);
  return 0;
}
