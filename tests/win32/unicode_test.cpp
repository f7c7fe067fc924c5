// Lower-casing, White_Space and ill-formed UTF-8 here must give exactly what
// ICU gives on Linux: the build wrote ICU's answers for strings that touch
// every table entry (and Greek final sigma in every context) into a file.
#include <gtest/gtest.h>

#include <fstream>

#include "documents/text.hpp"

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  if (h == "-") return out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

TEST(WinUnicode, AnswersAsIcuOnLinux) {
  std::ifstream golden(VESK_UNICODE_GOLDEN, std::ios::binary);
  ASSERT_TRUE(golden) << VESK_UNICODE_GOLDEN;
  std::string kind, in, expected;
  std::size_t lines = 0, wrong = 0;
  while (golden >> kind >> in >> expected) {
    ++lines;
    const std::string input = unhex(in);
    std::string got;
    if (kind == "L")
      got = vesk::text::lowerFull(input);
    else if (kind == "T")
      got = std::string(vesk::text::trimWhiteSpace(input));
    else
      got = vesk::text::toUtf8Lossy(input);
    if (got != unhex(expected) && ++wrong <= 10) ADD_FAILURE() << kind << " " << in << " expected " << expected;
  }
  EXPECT_GT(lines, 40000u);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
