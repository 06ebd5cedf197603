// The benchmark figures README.md records, read from the file when the test
// runs, so that the README and the checks cannot drift apart.
#pragma once

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace ferolin::testing {

struct ReadmeFigures {
  std::string sliceSignature;  // 16 hex digits, empty if not found
  std::string fullSignature;   // of `--full 13 12`
  std::int64_t fullSquares = -1;
};

inline ReadmeFigures ReadReadmeFigures() {
  std::ifstream in(FEROLIN_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  ReadmeFigures f;
  std::smatch m;
  // The slice's signature stands alone on an indented line.
  if (std::regex_search(readme, m, std::regex(R"(\n[ ]{4}signature ([0-9a-f]{16})\n)")))
    f.sliceSignature = m[1];
  if (std::regex_search(
          readme, m,
          std::regex(
              R"(`--full 13 12` must keep ([0-9,]+) squares\s+with signature `([0-9a-f]{16})`)"))) {
    std::string digits;
    for (char c : m[1].str())
      if (c != ',') digits += c;
    f.fullSquares = std::stoll(digits);
    f.fullSignature = m[2];
  }
  return f;
}

}  // namespace ferolin::testing
